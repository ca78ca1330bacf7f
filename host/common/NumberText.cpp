#include "NumberText.h"

#include <cstdlib>

std::optional<double> numberIn(const std::string& text) {
    char* end = nullptr;
    // strtod gives the rounded value of an underflow and an infinity for an overflow, so its
    // out-of-range report is not needed.
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0') return std::nullopt;
    return value;
}
