#pragma once

// Where an emulated DLL's window-system imports go when a real window system serves them (the
// x86 bridge's, carried out by Wine in the host's process): each call of a function in the
// table of window calls, with its arguments on the emulated stack.

#include <cstddef>

class NativeCall;

class WindowSystem {
public:
    virtual ~WindowSystem() = default;
    // Carries out entry `index` of windowCalls() and answers it in `call`; throws EmulationError
    // when it cannot.
    virtual void carryOut(std::size_t index, NativeCall& call) = 0;
};
