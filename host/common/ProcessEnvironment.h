#pragma once

// The process-wide settings a plug-in must leave as it found them: the floating-point control
// state (rounding, exception masks, flush-to-zero and denormals-are-zero) and the C and C++
// locales. Exception status flags are not part of it: arithmetic raises them legitimately.

#include <cstdint>
#include <string>

struct ProcessEnvironment {
    std::uint32_t vectorControl{0}; // MXCSR without its status bits
    std::uint32_t x87Control{0};
    int rounding{0};
    std::string cLocale;
    std::string cppLocale;

    static ProcessEnvironment capture();
    // The floating-point control state alone, the locales left empty: cheap enough for every
    // call, and it touches no heap.
    static ProcessEnvironment captureControl();
    bool operator==(const ProcessEnvironment& other) const;
    bool operator!=(const ProcessEnvironment& other) const { return !(*this == other); }
    // Names what differs from `before`, for a failure report.
    std::string differencesFrom(const ProcessEnvironment& before) const;
};
