#include "EmulatorServer.h"

#include "BridgeQueries.h"
#include "ChildProcess.h"
#include "EmulatedPlugin.h"
#include "Opcodes.h"
#include "Payloads.h"

#include <cstdio>
#include <mutex>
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

EmulatorServer::EmulatorServer()
    : PluginServer([this](HostCallback host) { return served->createInstance(host); }),
      windowSystem(
          [this](const MessageHeader& request, const std::vector<char>& payload, Message& answer) {
              return ask(request, payload.data(), payload.size(), answer);
          }) {}

void EmulatorServer::run(EmulatedPlugin& plugin, int requests, int answers) {
    served = &plugin;
    // Standard error is nobody's under Wine: the faults go to the bridge, which tells the host.
    plugin.listenForFaults([this](const std::string& text) { fault(text); });
    in = requests;
    out = answers;
    PluginServer::run();
}

bool EmulatorServer::answerRouteRequest(const MessageHeader& request, std::vector<char>& payload) {
    if (request.kind == MessageKind::Procedure) {
        callProcedure(request, payload);
        return true;
    }
    if (request.kind == MessageKind::EmulatedMethod) {
        callMethod(request, payload);
        return true;
    }
    return false;
}

// Runs emulated code for the bridge while the DLL still serves; a fault stops the DLL. False
// when the code did not run.
bool EmulatorServer::runForBridge(const std::function<void(Emulator&)>& run) {
    std::lock_guard<RecursiveSpinLock> hold(served->lock());
    if (!served->serving()) return false;
    try {
        run(served->process().emulator());
        return true;
    } catch (const EmulationError& error) {
        served->stop(error);
        return false;
    }
}

void EmulatorServer::callProcedure(const MessageHeader& request, const std::vector<char>& payload) {
    ProcedureCall call;
    if (!call.read(payload)) return reply(0);
    std::int32_t answer = 0;
    // A message's parameters reach the DLL cut to its 32 bits, as Windows gives them to 32-bit
    // code; the bridge gives them back whole when the DLL passes them on.
    const bool ran = runForBridge([&](Emulator& cpu) {
        answer = std::int32_t(
            cpu.call(std::uint32_t(request.value),
                     {std::uint32_t(call.window), call.message, std::uint32_t(call.wordParameter),
                      std::uint32_t(call.longParameter)}));
    });
    // A procedure that did not run says so, and the window gets the system's own handling: a
    // window that never validates its paint would get nothing but paint messages.
    static const char notRun = 1;
    reply(answer, 0.0f, &notRun, ran ? 0 : 1);
}

// A method of the DLL's COM object, for the bridge's native proxy of it. One that did not run
// answers E_UNEXPECTED with nothing written.
void EmulatorServer::callMethod(const MessageHeader& request, const std::vector<char>& payload) {
    constexpr std::uint32_t Unexpected = 0x8000FFFFu;
    std::vector<char> written;
    std::uint32_t answer = Unexpected;
    if (!runForBridge([&](Emulator& cpu) {
            answer = windowSystem.callMethod(cpu, std::uint32_t(request.value),
                                             std::uint32_t(request.index), payload, written);
        }))
        written.clear();
    reply(std::int32_t(answer), 0.0f, written.data(), written.size());
}

bool EmulatorServer::read(void* bytes, std::size_t size, double) {
    return readExactly(in, bytes, size);
}

bool EmulatorServer::write(const void* bytes, std::size_t size) {
    return writeAll(out, bytes, size);
}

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
