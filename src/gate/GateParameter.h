#pragma once

// One parameter of one program: the normalised value as the host set it (never clamped) and the
// texts the host shows beside it.

#include <cstddef>
#include <cstdint>

enum GateParameterIndex : std::int32_t {
    ParamAttack = 0,
    ParamHold = 1,
    ParamRelease = 2,
    ParamHoldMode = 3,
    ParamNoteToAttack = 4,
    ParamNoteToRelease = 5,
    ParamVelocityToLevel = 6,
    ParamCount = 7,
};

constexpr bool isParameterIndex(std::int32_t index) { return index >= 0 && index < ParamCount; }

class GateParameter {
public:
    static constexpr std::size_t TextSize = 12;

    GateParameter(std::int32_t index, const char* name, const char* label, float value);

    float value;
    std::int32_t index;
    char label[TextSize];
    char name[TextSize];
};
