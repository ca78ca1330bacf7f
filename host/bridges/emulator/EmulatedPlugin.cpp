/*
 * Keeps one emulated process per DLL, calls its exported main with a host-callback trampoline to
 * make instances, and routes the DLL's host-callback calls back to the matching instance.
 * Instances are kept in a map keyed by the emulated record address that main returned, so the
 * record passed as the callback's first argument finds its instance. All entry into the emulator
 * here runs under callLock. An EmulationError stops the plug-in for good, while other exceptions
 * are only reported. Faults are printed once each and can be forwarded to a listener.
 */
#include "EmulatedPlugin.h"

#include "EmulatedInstance.h"

#include <cstdio>
#include <cstring>
#include <mutex>

// The map and its mutex are function statics, so every caller shares one plug-in per path string
// for the rest of the process. A second call with the same string returns the same object without
// loading again.
EmulatedPlugin& EmulatedPlugin::forFile(const std::string& dll) {
    static std::mutex guard;
    static std::map<std::string, std::unique_ptr<EmulatedPlugin>> loaded;
    std::lock_guard<std::mutex> hold(guard);
    std::unique_ptr<EmulatedPlugin>& plugin = loaded[dll];
    if (!plugin) plugin = std::make_unique<EmulatedPlugin>(dll);
    return *plugin;
}

EmulatedPlugin::EmulatedPlugin(const std::string& dll, std::uint64_t instructionLimit,
                               WindowSystem* windows)
    : emulated(instructionLimit, windows) {
    const EmulatedModule& module = emulated.load(dll);
    mainAddress = module.exportAddress("main");
    if (mainAddress == 0) throw std::runtime_error(dll + " exports no main");
    // Zero popped bytes: the native returns with a plain ret, so the emulated caller removes the
    // six arguments itself.
    hostTrampoline = emulated.emulator().addNative(
        "the host callback", [this](NativeCall& call) { answerHost(call); }, 0);
}

EmulatedPlugin::~EmulatedPlugin() = default;

void EmulatedPlugin::forget(std::uint32_t record) { instances.erase(record); }

void EmulatedDll::report(const std::exception& error) {
    std::fprintf(stderr, "32-bit DLL emulation: %s\n", error.what());
}

// Only the first fault is printed and forwarded. Later faults return at once, so the listener
// hears of a stop once.
void EmulatedPlugin::stop(const EmulationError& fault) {
    if (stopped) return;
    stopped = true;
    std::fprintf(stderr,
                 "32-bit DLL emulation: %s; from now on every call answers 0 and processing "
                 "plays silence\n",
                 fault.what());
    if (faultListener) faultListener(std::string("faulted and was stopped: ") + fault.what());
}

void EmulatedPlugin::noteFault(const std::string& fault) {
    // The set's insert fails for a text already told, so each distinct fault text reaches standard
    // error and the listener only once.
    if (!faultsTold.insert(fault).second) return;
    std::fprintf(stderr, "32-bit DLL emulation: the plug-in %s\n", fault.c_str());
    if (faultListener) faultListener(fault);
}

std::string EmulatedPlugin::faults() const {
    std::string lines;
    for (const std::string& fault : faultsTold)
        lines += fault + "\n";
    return lines;
}

PluginRecord* EmulatedPlugin::createInstance(HostCallback host) {
    // The lock is recursive, so a host callback that re-enters the plug-in on the same thread
    // during main does not deadlock.
    std::lock_guard<RecursiveSpinLock> hold(callLock);
    if (stopped) return nullptr;
    try {
        // Set before main runs, because main may call the host callback before any record exists;
        // answerHost uses it then.
        creatingHost = host;
        const std::uint32_t record = emulated.emulator().call(mainAddress, {hostTrampoline});
        creatingHost = nullptr;
        // A zero record from main means it made no instance.
        if (record == 0) return nullptr;
        auto instance = std::make_unique<EmulatedInstance>(*this, record, host);
        PluginRecord* native = instance->record();
        instances[record] = std::move(instance);
        return native;
    } catch (const EmulationError& fault) {
        creatingHost = nullptr;
        stop(fault);
    } catch (const std::exception& error) {
        creatingHost = nullptr;
        report(error);
    }
    return nullptr;
}

void EmulatedPlugin::answerHost(NativeCall& call) {
    const std::uint32_t record = call.argument(0);
    const auto opcode = std::int32_t(call.argument(1));
    const auto index = std::int32_t(call.argument(2));
    const auto value = std::int32_t(call.argument(3));
    const std::uint32_t ptr = call.argument(4);
    // The sixth argument arrives as a 32-bit stack word; its bits are copied into a float
    // unchanged rather than converted as a number.
    float opt;
    const std::uint32_t optBits = call.argument(5);
    std::memcpy(&opt, &optBits, 4);
    // A request for a known record goes to that instance's request, and its answer is truncated to
    // the 32 bits the emulated caller reads.
    auto instance = instances.find(record);
    if (instance != instances.end()) {
        call.answer(std::uint32_t(instance->second->request(opcode, index, value, ptr, opt)));
        return;
    }
    // Before main returns there is no record to show the host: it is asked with none, as
    // main's own version query is.
    if (creatingHost != nullptr)
        call.answer(std::uint32_t(creatingHost(nullptr, opcode, index, value, nullptr, opt)));
}
