/*
 * Backs the idle clock with the system's millisecond tick count and Sleep, shared through one
 * static instance.
 */
#include "IdleClock.h"

#include <windows.h>

namespace {

class SystemClock final : public IdleClock {
public:
    std::uint32_t now() override { return GetTickCount(); }
    void sleep(std::uint32_t milliseconds) override { Sleep(milliseconds); }
};

} // namespace

IdleClock& systemClock() {
    static SystemClock clock;
    return clock;
}
