/*
 * Adapts the serving loop to the helper's Windows handles. Each request is read whole from the
 * input handle and each answer written whole to the output. The audio-path watch counts the DLL's
 * imported calls made on the serving thread between its start and stop. Memory use is reported as
 * the process's working set.
 */
#include "HelperServer.h"

#include "ImportWatch.h"
#include "WholeTransfers.h"

#include <psapi.h>

namespace {
// One set of counts per watched instance; start points only the calling thread at them, so calls
// made by the DLL on other threads are not counted.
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

// The time limit is not used here; the call returns once the whole size has arrived or readWhole
// fails.
bool HelperServer::read(void* bytes, std::size_t size, double) {
    return readWhole(in, bytes, size);
}

bool HelperServer::write(const void* bytes, std::size_t size) {
    return writeWhole(out, bytes, size);
}

std::unique_ptr<PluginServer::AudioPathWatch> HelperServer::watchAudioPath(PluginRecord*) {
    return std::make_unique<ImportCounts>();
}

std::int64_t HelperServer::workingSet() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    // Zero stands for an unknown working set when the query fails.
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return std::int64_t(counters.WorkingSetSize);
}
