#pragma once

// The loaded modules as the system functions look them up (GetModuleHandle, GetProcAddress).
// EmulatedProcess keeps them; the system functions know them only through this, as the
// process owns its system functions.

#include <cstdint>
#include <string>

class ModuleDirectory {
public:
    // The module of a handle as GetModuleHandle gives it, by file name (case ignored); 0 if none.
    virtual std::uint32_t moduleHandle(const std::string& name) const = 0;
    virtual std::uint32_t procAddress(std::uint32_t handle, const std::string& symbol) const = 0;
    virtual std::uint32_t procAddressByOrdinal(std::uint32_t handle,
                                               std::uint16_t ordinal) const = 0;

protected:
    ~ModuleDirectory() = default;
};
