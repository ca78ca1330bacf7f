#pragma once

// What an emulated instance needs of the DLL it belongs to: the process it runs in, the lock
// that serialises its calls, whether it still serves, and where its faults go. EmulatedPlugin
// is the DLL; the instance knows it only through this, so that the two do not depend on each
// other.

#include "EmulatedProcess.h"
#include "RecursiveSpinLock.h"

#include <cstdint>
#include <exception>
#include <string>

class EmulatedDll {
public:
    virtual EmulatedProcess& process() = 0;
    virtual RecursiveSpinLock& lock() = 0;
    // False once a fault in the DLL's code stopped it: no emulated call runs after that.
    virtual bool serving() const = 0;
    virtual void stop(const EmulationError& fault) = 0;
    // A fault the bridge found in the DLL's use of a buffer (a write into a guard zone), told
    // once each; faults() lists them, one per line.
    virtual void noteFault(const std::string& fault) = 0;
    virtual std::string faults() const = 0;
    // The instance whose emulated record is `record` has closed.
    virtual void forget(std::uint32_t record) = 0;

    // Reports a call the bridge refused; the call then answers as a plug-in without the feature.
    static void report(const std::exception& error);

protected:
    ~EmulatedDll() = default;
};
