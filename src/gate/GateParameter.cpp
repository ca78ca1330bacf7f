/*
 * Builds a parameter record from its index and initial value, cutting name and label to eleven
 * characters.
 */
#include "GateParameter.h"

#include "Conversions.h"

GateParameter::GateParameter(std::int32_t parameterIndex, const char* nameText,
                             const char* labelText, float initialValue)
    : value(initialValue), index(parameterIndex) {
    copyText(label, TextSize, labelText);
    copyText(name, TextSize, nameText);
}
