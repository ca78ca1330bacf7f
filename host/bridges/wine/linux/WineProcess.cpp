/*
 * Starts a Windows program under the Wine loader as a forked child whose standard input and output
 * are pipes held by this object. The constructor builds the arguments and the environment before
 * fork, so the child only rewires descriptors and execs. send never lets SIGPIPE reach the
 * process, and receive puts one deadline on the whole read. ending reaps the child and keeps its
 * status, so kill and later calls know it is gone; the destructor closes the pipes, waits, then
 * kills.
 */
#include "WineProcess.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
using Clock = std::chrono::steady_clock;

bool executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

// An empty entry, as in "/bin::/usr/bin", is skipped rather than read as the current directory,
// and start runs one past the last colon so that a trailing entry is still tried.
std::string onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string list = path ? path : "";
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string candidate = list.substr(start, end - start) + "/" + name;
        if (end > start && executable(candidate)) return candidate;
        start = end + 1;
    }
    return "";
}

// Whether the caller's locale reads text as UTF-8, as the first of the variables set says.
bool utf8Locale() {
    // Only the first of the three that is set and non-empty decides: LC_ALL=C together with
    // LANG=en_US.UTF-8 gives false, since LC_ALL comes first.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        std::string text = value;
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        return text.find("utf-8") != std::string::npos || text.find("utf8") != std::string::npos;
    }
    return false;
}

// The caller's environment with Wine kept quiet unless the caller chose otherwise, then the
// extra variables over it. Wine turns file names and arguments into Windows text through the
// locale's character set, and under another than UTF-8 (LC_ALL=C) a path with letters beyond
// ASCII names a file that is not there: such a locale gives way to C.UTF-8.
std::vector<std::string> programEnvironment(const WineProcess::Environment& extra) {
    WineProcess::Environment settings = {{"WINEDEBUG", "-all"},
                                         {"WINEDLLOVERRIDES", "mscoree,mshtml="}};
    for (auto& [name, value] : settings)
        if (const char* own = std::getenv(name.c_str())) value = own;
    if (!utf8Locale()) settings.emplace_back("LC_ALL", "C.UTF-8");
    settings.insert(settings.end(), extra.begin(), extra.end());
    std::vector<std::string> entries;
    // Caller entries whose name is among the settings are dropped here and added back below with
    // the chosen value, so each such name appears once.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& setting : settings)
            replaced = replaced || setting.first == name;
        if (!replaced) entries.push_back(text);
    }
    for (const auto& [name, value] : settings) {
        auto later = std::find_if(entries.begin(), entries.end(), [&](const std::string& e) {
            return e.compare(0, name.size() + 1, name + "=") == 0;
        });
        // With extra {A=1} then {A=2}, the first pass pushes A=1 and the second erases it and
        // pushes A=2: the later value wins.
        if (later != entries.end()) entries.erase(later); // an extra variable given twice
        entries.push_back(name + "=" + value);
    }
    return entries;
}

// The pointers point into the strings' own storage, so they stay valid only while `texts` lives
// unchanged; the trailing null ends the list as execve needs.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> list;
    for (auto& text : texts)
        list.push_back(text.data());
    list.push_back(nullptr);
    return list;
}

// In the child between fork and exec: only calls that are safe there.
[[noreturn]] void becomeProgram(int input, int output, char** argv, char** envp) {
    // dup2's copies on 0 and 1 do not carry the O_CLOEXEC flag of the pipe ends, so they survive
    // the exec; standard error stays shared with this process.
    dup2(input, STDIN_FILENO);
    dup2(output, STDOUT_FILENO);
    // Nothing else of this process stays open in the program, or it would hold our pipes.
    for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd)
        close(fd);
    signal(SIGPIPE, SIG_DFL);
    // execve does not search PATH, so argv[0] must be the loader's full path, as loader() gives
    // it; on failure only write and _exit run.
    execve(argv[0], argv, envp);
    const char message[] = "cannot start the Wine loader\n";
    ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
    (void)ignored;
    _exit(127);
}

std::string describe(int status) {
    if (WIFSIGNALED(status)) return std::string("was ended by ") + strsignal(WTERMSIG(status));
    return "exited with status " + std::to_string(WEXITSTATUS(status));
}
} // namespace

std::string WineProcess::loader() {
    const std::string debian = "/usr/lib/wine/wine64";
    if (executable(debian)) return debian;
    std::string found = onPath("wine64");
    if (found.empty())
        throw std::runtime_error("Wine is not installed (no 64-bit loader " + debian +
                                 " and no wine64 on PATH); install Debian's wine64 package");
    return found;
}

WineProcess::WineProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const Environment& extra) {
    std::vector<std::string> argumentTexts = {loader(), program};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environmentTexts = programEnvironment(extra);
    std::vector<char*> argv = pointers(argumentTexts);
    std::vector<char*> envp = pointers(environmentTexts);

    int toProgram[2];
    int fromProgram[2];
    if (pipe2(toProgram, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    if (pipe2(fromProgram, O_CLOEXEC) != 0) {
        close(toProgram[0]);
        close(toProgram[1]);
        throw std::runtime_error("cannot make a pipe");
    }
    // Everything execve needs was built above, so the child allocates nothing between fork and
    // exec.
    child = fork();
    if (child == 0) becomeProgram(toProgram[0], fromProgram[1], argv.data(), envp.data());
    // With the child's ends closed here, the program's exit shows as end of output to this
    // process.
    close(toProgram[0]);
    close(fromProgram[1]);
    inputFd = toProgram[1];
    outputFd = fromProgram[0];
    if (child < 0) {
        close(inputFd);
        close(outputFd);
        throw std::runtime_error("cannot start a process for " + program);
    }
}

WineProcess::~WineProcess() {
    // Closing the input first gives the program end of input; if it has not ended within one
    // second it is killed and reaped for up to five more.
    close(inputFd);
    close(outputFd);
    // A program that ends when its input closes has a moment for it.
    if (ending(1.0).empty()) {
        kill();
        ending(5.0);
    }
}

bool WineProcess::send(const void* bytes, std::size_t size) {
    // SIGPIPE is held back on this thread while writing, and one the write raised is taken
    // before it is let through again.
    sigset_t pipeSignal;
    sigset_t previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const char* data = static_cast<const char*>(bytes);
    bool broken = false;
    while (size > 0) {
        ssize_t written = write(inputFd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            broken = true;
            break;
        }
        data += written;
        size -= std::size_t(written);
    }
    // A write that failed with EPIPE leaves SIGPIPE pending on this thread while it is blocked;
    // sigtimedwait with a zero timeout takes each pending one, so unmasking below delivers
    // nothing.
    if (broken) {
        timespec none{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &none) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return !broken;
}

bool WineProcess::receive(void* bytes, std::size_t size, double seconds) {
    lastTimedOut = false;
    // One deadline covers the whole read: each poll waits only the time left, truncated to
    // milliseconds and clamped at zero, so once it has passed, a poll with nothing ready returns 0
    // and the call times out.
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    char* data = static_cast<char*>(bytes);
    while (size > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd entry{outputFd, POLLIN, 0};
        int ready = poll(&entry, 1, int(std::max<long>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            lastTimedOut = true;
            return false;
        }
        ssize_t got = read(outputFd, data, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        data += got;
        size -= std::size_t(got);
    }
    return true;
}

bool WineProcess::endsBeforeOutput(double seconds) {
    pollfd entry{outputFd, POLLIN, 0};
    int ready = 0;
    do
        ready = poll(&entry, 1, int(seconds * 1000.0));
    while (ready < 0 && errno == EINTR);
    int waiting = 0;
    // Readable with no bytes waiting means the write end was closed; a timeout gives ready 0 and
    // so false, as does any waiting byte.
    return ready > 0 && ioctl(outputFd, FIONREAD, &waiting) == 0 && waiting == 0;
}

std::string WineProcess::ending(double seconds) {
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!reaped) {
        pid_t got = waitpid(child, &status, WNOHANG);
        // ECHILD means the child can no longer be waited for, so it counts as reaped with the
        // status last stored; with seconds 0, one waitpid is made and a running child gives "".
        if (got == child || (got < 0 && errno == ECHILD)) {
            reaped = true;
            break;
        }
        if (Clock::now() >= deadline) return "";
        usleep(10000);
    }
    return describe(status);
}

void WineProcess::kill() {
    // Once the child is reaped its pid may belong to another process, so no signal is sent.
    if (!reaped) ::kill(child, SIGKILL);
}

std::string WineProcess::windowsPath(const std::string& path) {
    // For example /home/u/../x/a.dll becomes Z:\home\x\a.dll; a relative path is first made
    // absolute against the current directory.
    std::string windows = "Z:" + std::filesystem::absolute(path).lexically_normal().string();
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
}
