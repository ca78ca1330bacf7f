#include "ParameterValue.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

float parameterValue(const std::string& text, const std::string& name, const std::string& option) {
    const std::string what = option + " " + name;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || errno == ERANGE)
        throw ParameterValueError(what + " wants a number, not '" + text + "'");
    if (!std::isfinite(value) || std::fabs(value) > double(std::numeric_limits<float>::max()))
        throw ParameterValueError(what + " wants a finite number, not '" + text + "'");
    // What lies outside is no setting a host can make; it is refused, never clamped.
    if (value < 0.0 || value > 1.0)
        throw ParameterValueError(what + " wants a value from 0 to 1, not '" + text + "'");
    return float(value);
}
