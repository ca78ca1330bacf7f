#include "EmulatorServer.h"

#include "BridgeQueries.h"
#include "Opcodes.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// An emulated instance counts its own calls; the host's query reads them.
class EmulatedCounts : public PluginServer::AudioPathWatch {
public:
    explicit EmulatedCounts(PluginRecord* record) : record(record) {}
    std::string describe() override {
        char text[4096] = {};
        record->dispatchProc(record, OpVendorCall, AudioPathCallsQuery, sizeof text, text, 0.0f);
        return text;
    }

private:
    PluginRecord* record;
};
} // namespace

EmulatorServer::EmulatorServer(int requests, int answers, Entry entry)
    : PluginServer(std::move(entry)), in(requests), out(answers) {}

bool EmulatorServer::read(void* bytes, std::size_t size, double) {
    char* data = static_cast<char*>(bytes);
    while (size > 0) {
        ssize_t got = ::read(in, data, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        data += got;
        size -= std::size_t(got);
    }
    return true;
}

bool EmulatorServer::write(const void* bytes, std::size_t size) {
    const char* data = static_cast<const char*>(bytes);
    while (size > 0) {
        ssize_t written = ::write(out, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

void* EmulatorServer::mapShared(const std::string& path, std::size_t bytes) {
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return nullptr;
    // A file shorter than its layout would end this process with SIGBUS at its first sample.
    struct stat status {};
    void* view =
        fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && std::uint64_t(status.st_size) >= bytes
            ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
            : MAP_FAILED;
    close(fd);
    // Windows keeps a mapped file from being deleted, so the bridge cannot remove it once it is
    // mapped there: it goes now, and the two mappings keep its memory.
    unlink(path.c_str());
    return view == MAP_FAILED ? nullptr : view;
}

void EmulatorServer::unmapShared(void* view, std::size_t bytes) { munmap(view, bytes); }

std::unique_ptr<PluginServer::AudioPathWatch> EmulatorServer::watchAudioPath(PluginRecord* record) {
    return std::make_unique<EmulatedCounts>(record);
}

std::int64_t EmulatorServer::workingSet() {
    long pages = 0;
    long resident = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    int read = std::fscanf(statm, "%ld %ld", &pages, &resident);
    std::fclose(statm);
    return read == 2 ? std::int64_t(resident) * sysconf(_SC_PAGESIZE) : 0;
}
