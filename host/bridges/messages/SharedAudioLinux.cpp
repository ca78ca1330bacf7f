#include "SharedAudio.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::atomic<unsigned> filesMade{0};
}

SharedAudio::~SharedAudio() { release(); }

void SharedAudio::release() {
    if (base) munmap(base, shape.bytes());
    base = nullptr;
    unlinkFile();
}

void SharedAudio::unlinkFile() {
    if (!filePath.empty()) unlink(filePath.c_str());
    filePath.clear();
}

void SharedAudio::create(std::size_t channels, std::size_t frames) {
    release();
    shape = {channels, frames};
    filePath = std::string(Folder) + "/tessaly-wine-" + std::to_string(getpid()) + "-" +
               std::to_string(filesMade++);
    int fd = open(filePath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        filePath.clear();
        failed(errno);
    }
    // Every page is taken now: a file that only has its size would take them as they are first
    // touched, and a full folder would then end both processes with SIGBUS.
    int reserved = posix_fallocate(fd, 0, off_t(shape.bytes()));
    void* view = reserved == 0
                     ? mmap(nullptr, shape.bytes(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                     : MAP_FAILED;
    if (reserved == 0 && view == MAP_FAILED) reserved = errno;
    close(fd);
    if (view == MAP_FAILED) {
        unlinkFile();
        failed(reserved);
    }
    base = view;
}

void SharedAudio::failed(int error) const {
    std::string reason = error == ENOSPC ? "no space left" : std::strerror(error);
    throw std::runtime_error("cannot create shared audio: " + reason + " in " + Folder + " (" +
                             std::to_string(shape.bytes()) + " bytes wanted)");
}

void* SharedAudio::mapServed(const std::string& path, std::size_t bytes) {
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return nullptr;
    struct stat status {};
    void* view =
        fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && std::uint64_t(status.st_size) >= bytes
            ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
            : MAP_FAILED;
    close(fd);
    // Windows keeps a mapped file from being deleted, so a bridge there cannot remove it once it
    // is mapped: it goes now, and the two mappings keep its memory.
    unlink(path.c_str());
    return view == MAP_FAILED ? nullptr : view;
}

void SharedAudio::unmapServed(void* view, std::size_t bytes) { munmap(view, bytes); }
