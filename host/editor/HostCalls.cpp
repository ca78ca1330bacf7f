#include "HostCalls.h"

#include "EditorRequest.h"
#include "Opcodes.h"
#include "ParameterValue.h"
#include "PluginRecord.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

constexpr std::size_t NameBufferSize = 64; // larger than any parameter name a host expects

bool isIndex(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The PARAM of a PARAM=VALUE setting.
std::string parameterOf(const std::string& setting) { return setting.substr(0, setting.find('=')); }

std::string parameterName(PluginRecord* record, std::int32_t index) {
    char text[NameBufferSize] = {};
    record->dispatchProc(record, OpGetParamName, index, 0, text, 0.0f);
    text[NameBufferSize - 1] = '\0';
    return text;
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

std::int32_t parameterIndex(PluginRecord* record, const std::string& name) {
    const std::int32_t count = record->paramCount;
    std::vector<std::int32_t> matches;
    if (isIndex(name) && name.size() <= 9 && std::stol(name) < count)
        matches.push_back(std::int32_t(std::stol(name)));
    for (std::int32_t i = 0; !isIndex(name) && i < count; ++i)
        if (name == parameterName(record, i)) matches.push_back(i);
    if (matches.empty()) throw std::runtime_error("the plug-in has no parameter '" + name + "'");
    if (matches.size() > 1)
        throw std::runtime_error("parameters " + std::to_string(matches[0]) + " and " +
                                 std::to_string(matches[1]) + " are both named '" + name +
                                 "'; give the index instead");
    return matches[0];
}

void applySetting(PluginRecord* record, const std::string& setting) {
    const std::string name = parameterOf(setting);
    const float value = parameterValue(setting.substr(name.size() + 1), name);
    record->setParamProc(record, parameterIndex(record, name), value);
}

void applyRequest(PluginRecord* record, const EditorRequest& request) {
    if (request.program) {
        if (*request.program >= record->programCount)
            throw std::runtime_error("the plug-in has no program " +
                                     std::to_string(*request.program));
        record->dispatchProc(record, OpSetProgram, 0, *request.program, nullptr, 0.0f);
    }
    for (const std::string& text : request.settings)
        applySetting(record, text);
    for (const EditorGesture& gesture : request.gestures)
        if (!gesture.automation.empty()) parameterIndex(record, parameterOf(gesture.automation));
}
