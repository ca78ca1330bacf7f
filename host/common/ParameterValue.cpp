#include "ParameterValue.h"

#include "NumberText.h"

#include <cmath>
#include <limits>

float parameterValue(const std::string& text, const std::string& name, const std::string& option) {
    const std::string what = option + " " + name;
    const std::optional<double> number = numberIn(text);
    if (!number) throw ParameterValueError(what + " wants a number, not '" + text + "'");
    const double value = *number;
    if (!std::isfinite(value) || std::fabs(value) > double(std::numeric_limits<float>::max()))
        throw ParameterValueError(what + " wants a finite number, not '" + text + "'");
    // What lies outside is no setting a host can make; it is refused, never clamped.
    if (value < 0.0 || value > 1.0)
        throw ParameterValueError(what + " wants a value from 0 to 1, not '" + text + "'");
    return float(value);
}
