/*
 * While the object lives, descriptor 2 points at an unnamed temporary file, or at /dev/null when
 * none can be made. The destructor restores the saved descriptor, and lastLine reads back the
 * final line written there.
 */
#include "StandardErrorToLog.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

StandardErrorToLog::StandardErrorToLog() {
    const std::string folder = std::filesystem::temp_directory_path().string();
    log = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (log < 0) log = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (log < 0) throw std::runtime_error("cannot open a log for what libraries say");
    std::fflush(stderr);
    saved = fcntl(2, F_DUPFD_CLOEXEC, 3);
    dup2(log, 2);
}

StandardErrorToLog::~StandardErrorToLog() {
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(log);
}

std::string StandardErrorToLog::lastLine() const {
    std::string text;
    char buffer[4096];
    off_t at = 0;
    for (ssize_t got; (got = pread(log, buffer, sizeof buffer, at)) > 0; at += got)
        text.append(buffer, std::size_t(got));
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    // With no newline left, find_last_of gives npos, and npos + 1 is 0, so the whole text is
    // returned.
    return text.substr(text.find_last_of('\n') + 1);
}
