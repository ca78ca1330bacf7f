/*
 * Backs the idle clock with the monotonic clock in milliseconds, truncated to 32 bits so that it
 * wraps, and with nanosleep for waiting.
 */
#include "IdleClock.h"

#include <ctime>

namespace {

class SystemClock final : public IdleClock {
public:
    std::uint32_t now() override {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return std::uint32_t(std::uint64_t(t.tv_sec) * 1000u + std::uint64_t(t.tv_nsec) / 1000000u);
    }
    void sleep(std::uint32_t milliseconds) override {
        timespec t{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
        nanosleep(&t, nullptr);
    }
};

} // namespace

IdleClock& systemClock() {
    static SystemClock clock;
    return clock;
}
