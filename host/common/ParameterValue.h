#pragma once

// A parameter's value as a user writes it after --set: a number from 0 to 1, the whole range a
// host can set. Portable: zubhost's commands and the editor's Windows program read it alike.

#include <stdexcept>
#include <string>

struct ParameterValueError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// `name` is the parameter as the user named it, and `option` the option that gave it, for the
// message. Throws ParameterValueError for text that is no number, a number that is not finite
// and one outside 0..1.
float parameterValue(const std::string& text, const std::string& name,
                     const std::string& option = "--set");
