/*
 * Lists the seven control ports in parameter order, each with its top value, unit and toggle flag.
 * It finds the port value that maps back exactly to a normalised value by searching the floats
 * around the scaled value.
 */
#include "ControlPort.h"

#include <cmath>
#include <lv2/units/units.h>

const std::array<ControlPort, ParamCount> ControlPorts{{
    {"attack", "Attack", 500.0, LV2_UNITS__ms, false},
    {"hold", "Hold", 3.0, LV2_UNITS__s, false},
    {"release", "Release", 3.0, LV2_UNITS__s, false},
    {"hold_mode", "Hold Mode", 1.0, nullptr, true},
    {"note_to_attack", "Note To Attack", 127.0, nullptr, false},
    {"note_to_release", "Note To Release", 127.0, nullptr, false},
    {"velocity_to_vca", "Velocity To VCA", 127.0, nullptr, false},
}};

std::optional<float> ControlPort::portValueFor(float value) const {
    // A few floats either side cover every rounding of the two conversions.
    constexpr int Reach = 4;
    // For a value of 0.3 and 500 units per value, this gives about 150. When dividing that by 500
    // does not round back to exactly 0.3f, the loop tries the floats one step below and above it,
    // then two, up to four.
    const float scaled = float(double(value) * unitsPerValue);
    float below = scaled;
    float above = scaled;
    for (int step = 0; step <= Reach; ++step) {
        if (normalised(below) == value) return below;
        if (normalised(above) == value) return above;
        below = std::nextafter(below, -INFINITY);
        above = std::nextafter(above, INFINITY);
    }
    return std::nullopt;
}
