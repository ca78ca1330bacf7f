#pragma once

// What the emulated DLL holds of the host's process by token: native COM objects, each with one
// reference of the DLL's, and the global blocks of dropped data, which the DLL sees as handles.
// A token names nothing once it is forgotten, and its number is used again.

#include <ole2.h>

#include <cstdint>
#include <vector>

class ObjectTokens {
public:
    // Takes over one reference to `native`.
    std::uint32_t hold(IUnknown* native);
    // The object a token names; null for any other value.
    IUnknown* object(std::uint32_t token) const;
    // Ends a token; with `release`, its reference too.
    void forget(std::uint32_t token, bool release);

    std::uint32_t holdBlock(HGLOBAL block);
    HGLOBAL block(std::uint32_t token) const;
    void forgetBlock(std::uint32_t token);

private:
    std::vector<IUnknown*> objects; // by token from 1, a forgotten one null
    std::vector<HGLOBAL> blocks;    // by token, a forgotten one null
};
