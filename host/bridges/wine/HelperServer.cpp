/*
 * Ties the shared plug-in server to the helper's Windows side: whole reads and writes on the
 * standard handles, the audio file mapped by its name, counts of the DLL's watched imports while
 * its audio path runs, and the process's working set.
 */
#include "HelperServer.h"

#include "ImportWatch.h"
#include "WholeTransfers.h"

#include <psapi.h>

namespace {
// Between start and stop, ImportWatch counts into this object's vector; describe turns those
// counts into text.
class ImportCounts : public PluginServer::AudioPathWatch {
public:
    void start() override { ImportWatch::countInto(&counts); }
    void stop() override { ImportWatch::countInto(nullptr); }
    std::string describe() override { return ImportWatch::describe(counts); }

private:
    std::vector<unsigned long> counts{ImportWatch::emptyCounts()};
};
} // namespace

HelperServer::HelperServer(HANDLE input, HANDLE output, Entry entry)
    : PluginServer(std::move(entry)), in(input), out(output) {}

// The timeout is not used: the read waits until every byte has arrived or the pipe fails.
bool HelperServer::read(void* bytes, std::size_t size, double) {
    return readWhole(in, bytes, size);
}

bool HelperServer::write(const void* bytes, std::size_t size) {
    return writeWhole(out, bytes, size);
}

void* HelperServer::mapShared(const std::string& path, std::size_t) {
    HANDLE file =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    // Sizes of zero map the whole file as it stands, so the file must already have its length when
    // its name arrives.
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    CloseHandle(file);
    if (mapping == nullptr) return nullptr;
    // The view keeps the mapping alive after its handle is closed.
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    CloseHandle(mapping);
    return view;
}

void HelperServer::unmapShared(void* view, std::size_t) { UnmapViewOfFile(view); }

std::unique_ptr<PluginServer::AudioPathWatch> HelperServer::watchAudioPath(PluginRecord*) {
    return std::make_unique<ImportCounts>();
}

std::int64_t HelperServer::workingSet() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    // A failed query answers 0.
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return std::int64_t(counters.WorkingSetSize);
}
