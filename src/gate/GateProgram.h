#pragma once

// One program of the bank: a record for each of the seven parameters and a name. Copying a
// program copies its records, so two programs never share one.

#include "GateParameter.h"

#include <array>

class GateProgram {
public:
    static constexpr std::size_t NameSize = 64;

    GateProgram();

    GateParameter& parameter(std::int32_t index) { return parameters[std::size_t(index)]; }
    const char* name() const { return programName; }
    // Longer names are cut to NameSize - 1 characters.
    void rename(const char* text);

private:
    std::array<GateParameter, ParamCount> parameters;
    char programName[NameSize];
};
