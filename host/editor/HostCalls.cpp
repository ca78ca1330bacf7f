#include "HostCalls.h"

#include "Opcodes.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

bool isIndex(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

std::string requestLine(std::int32_t opcode, std::int32_t index, float opt) {
    switch (opcode) {
    case ReqAutomate: {
        char value[32];
        std::snprintf(value, sizeof value, "%.9g", double(opt));
        return "parameter " + std::to_string(index) + " = " + value;
    }
    case ReqBeginEdit: return "begin edit of parameter " + std::to_string(index);
    case ReqEndEdit: return "end edit of parameter " + std::to_string(index);
    default: return "";
    }
}

std::int32_t parameterIndex(const std::string& name, std::int32_t count,
                            const std::function<std::string(std::int32_t)>& nameOf) {
    std::vector<std::int32_t> matches;
    if (isIndex(name) && name.size() <= 9 && std::stol(name) < count)
        matches.push_back(std::int32_t(std::stol(name)));
    for (std::int32_t i = 0; !isIndex(name) && i < count; ++i)
        if (name == nameOf(i)) matches.push_back(i);
    if (matches.empty()) throw std::runtime_error("the plug-in has no parameter '" + name + "'");
    if (matches.size() > 1)
        throw std::runtime_error("parameters " + std::to_string(matches[0]) + " and " +
                                 std::to_string(matches[1]) + " are both named '" + name +
                                 "'; give the index instead");
    return matches[0];
}
