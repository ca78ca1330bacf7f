#pragma once

// One 32-bit plug-in DLL running in an emulated process, and the instances its main made. Each
// instance gets a native record whose entry points carry every call into the emulator, with the
// call's buffers copied into emulated memory and back. Calls from any thread are serialised.

#include "EmulatedDll.h"
#include "EmulatedProcess.h"
#include "PluginRecord.h"
#include "RecursiveSpinLock.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

class EmulatedInstance;

class EmulatedPlugin final : public EmulatedDll {
public:
    // The plug-in of a DLL file, loaded on first use and kept for the life of the process.
    static EmulatedPlugin& forFile(const std::string& dll);

    // `windows`, when given, carries out the DLL's window-system calls, and the DLL's editor is
    // offered.
    explicit EmulatedPlugin(const std::string& dll,
                            std::uint64_t instructionLimit = Emulator::DefaultInstructionLimit,
                            WindowSystem* windows = nullptr);
    ~EmulatedPlugin();

    // Calls the DLL's main; null when it makes no instance. Reports errors on standard error.
    PluginRecord* createInstance(HostCallback host);

    EmulatedProcess& process() override { return emulated; }
    RecursiveSpinLock& lock() override { return callLock; }
    void forget(std::uint32_t record) override;
    bool serving() const override { return !stopped; }
    // A fault leaves the emulated process as it stood mid-call (a lock held, a heap half
    // changed), so the DLL is stopped for good, as a crash ends a DLL in its own process; the
    // host is told once. Main makes no instance from then on.
    void stop(const EmulationError& fault) override;
    void noteFault(const std::string& fault) override;
    std::string faults() const override;
    // Each fault is also handed to `listener` as it is first told, a stop among them, so that
    // a server can pass it on to its host.
    void listenForFaults(std::function<void(const std::string&)> listener) {
        faultListener = std::move(listener);
    }

private:
    void answerHost(NativeCall& call);

    EmulatedProcess emulated;
    std::uint32_t mainAddress{0};
    std::uint32_t hostTrampoline{0};
    std::map<std::uint32_t, std::unique_ptr<EmulatedInstance>> instances; // by emulated record
    HostCallback creatingHost{nullptr}; // answers requests made while main runs
    RecursiveSpinLock callLock;
    bool stopped{false};
    std::set<std::string> faultsTold;
    std::function<void(const std::string&)> faultListener;
};
