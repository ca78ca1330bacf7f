#pragma once

// Where the editor's throttled idle reads the time and waits: the system's millisecond tick count
// and Sleep, or a clock that a test drives.

#include <cstdint>

class IdleClock {
public:
    virtual std::uint32_t now() = 0; // milliseconds, wrapping
    virtual void sleep(std::uint32_t milliseconds) = 0;

protected:
    ~IdleClock() = default;
};

IdleClock& systemClock();
