/*
 * Creates, sizes and maps the file under /dev/shm that holds one instance's audio, and removes it
 * again; create first releases any earlier file, and a failed create leaves neither a file nor a
 * mapping.
 */
#include "SharedAudio.h"

#include <atomic>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {
// Together with the pid, this counter keeps each name distinct, and O_EXCL refuses a name that
// already exists.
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

bool SharedAudio::create(std::size_t channels, std::size_t frames) {
    release();
    shape = {channels, frames};
    filePath =
        "/dev/shm/tessaly-wine-" + std::to_string(getpid()) + "-" + std::to_string(filesMade++);
    int fd = open(filePath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        filePath.clear();
        return false;
    }
    bool sized = ftruncate(fd, off_t(shape.bytes())) == 0;
    void* view = sized ? mmap(nullptr, shape.bytes(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                       : MAP_FAILED;
    close(fd);
    if (view == MAP_FAILED) {
        unlinkFile();
        return false;
    }
    base = view;
    return true;
}
