#pragma once

// The gate's seven parameters as LV2 control ports, and where every port sits in the plug-in's
// port list. A control port shows its parameter in the unit of the parameter's value text:
// attack in milliseconds (0 to 500), hold and release in seconds (0 to 3), the three amounts on
// the 0 to 127 scale, Hold Mode as a toggle (0 or 1). The gate's normalised value is the port
// value divided by the port's units per value, in double precision and rounded once to float;
// like a value from any host it is never clamped. A toggle is on for any value above 0, as LV2
// reads toggles, and gives the gate 1.0 then and 0.0 otherwise.

#include "GateParameter.h"

#include <array>
#include <cstdint>
#include <optional>

enum Lv2PortIndex : std::uint32_t {
    PortInLeft = 0,
    PortInRight = 1,
    PortOutLeft = 2,
    PortOutRight = 3,
    PortEvents = 4,
    PortFirstControl = 5, // then one port per parameter, in parameter order
    PortCount = PortFirstControl + ParamCount,
};

struct ControlPort {
    const char* symbol;
    const char* name;
    double unitsPerValue; // port value at normalised 1.0, the top of the port's range
    const char* unit;     // unit URI, or null for a plain number
    bool toggled;

    float normalised(float portValue) const {
        if (toggled) return portValue > 0.0f ? 1.0f : 0.0f;
        return float(double(portValue) / unitsPerValue);
    }
    // The port value that gives exactly `value`: the scaled value, or a float next to it when
    // rounding moves the scaled one off; none when no float near it maps back.
    std::optional<float> portValueFor(float value) const;
};

// In parameter order: port PortFirstControl + i drives parameter i.
extern const std::array<ControlPort, ParamCount> ControlPorts;
