/*
 * Ties a plug-in's record to an editor request and answers the plug-in's calls to its host.
 * startPlugin checks the record, opens the plug-in with a fixed sample rate and block size, and
 * then applies the program and the settings. editorSize asks the editor for its rectangle and
 * checks the request's gestures against it. answerRequest reports edits and automation through
 * requestLine and answers version, edit and idle requests, while parameterIndex resolves a PARAM
 * given as an index or as a name.
 */
#include "HostCalls.h"

#include "EditorInterface.h"
#include "EditorRequest.h"
#include "Opcodes.h"
#include "ParameterValue.h"
#include "PluginRecord.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

// The number answerRequest returns when the plug-in asks for the host's version.
constexpr std::intptr_t HostVersion = 2400;
constexpr std::size_t NameBufferSize = 64; // larger than any parameter name a host expects

// Only plain digits count as an index, so "+1" or "-1" is looked up as a name.
bool isIndex(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The PARAM of a PARAM=VALUE setting.
std::string parameterOf(const std::string& setting) { return setting.substr(0, setting.find('=')); }

std::string parameterName(PluginRecord* record, std::int32_t index) {
    // The buffer starts zeroed and its last byte is forced to NUL, so a name the plug-in never
    // terminates, or never writes, still makes a bounded string.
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
        // Nine significant digits are enough to print a float's exact value, which shows values
        // like 0.49999997 rather than 0.5.
        std::snprintf(value, sizeof value, "%.9g", double(opt));
        return "parameter " + std::to_string(index) + " = " + value;
    }
    case ReqBeginEdit: return "begin edit of parameter " + std::to_string(index);
    case ReqEndEdit: return "end edit of parameter " + std::to_string(index);
    default: return "";
    }
}

// A reported request is said before it is answered. A version request gets HostVersion, a begin or
// end edit gets 1, an idle request runs onIdle and gets 0, and every other opcode gets 0.
std::intptr_t answerRequest(std::int32_t opcode, std::int32_t index, float opt,
                            const std::function<void(const std::string&)>& say,
                            const std::function<void()>& onIdle) {
    const std::string line = requestLine(opcode, index, opt);
    if (!line.empty()) say(line);
    switch (opcode) {
    case ReqVersion: return HostVersion;
    case ReqBeginEdit:
    case ReqEndEdit: return 1;
    case ReqIdle: onIdle(); return 0;
    default: return 0;
    }
}

std::int32_t parameterIndex(PluginRecord* record, const std::string& name) {
    const std::int32_t count = record->paramCount;
    std::vector<std::int32_t> matches;
    // Nine digits at most keep stol within range. An all-digit name is only ever taken as an
    // index, because the name search below is skipped for it: "3" means parameter 3 when count is
    // above 3, and otherwise nothing matches.
    if (isIndex(name) && name.size() <= 9 && std::stol(name) < count)
        matches.push_back(std::int32_t(std::stol(name)));
    // Every match is gathered rather than the first, so a name two parameters share is refused;
    // the message quotes the two lowest indices.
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
    // The setting was parsed earlier and so holds an '='; the value is read from the character
    // after PARAM.
    const float value = parameterValue(setting.substr(name.size() + 1), name);
    record->setParamProc(record, parameterIndex(record, name), value);
}

void applyRequest(PluginRecord* record, const EditorRequest& request) {
    if (request.program) {
        // A negative program cannot reach here, since parsing refused it, so only the upper bound
        // against programCount is tested.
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

void startPlugin(PluginRecord* record, const EditorRequest& request) {
    if (record == nullptr) throw std::runtime_error("the plug-in's main made no instance");
    // The checks run in order: a null record, then a wrong tag or missing dispatcher, then a
    // missing editor flag, each failing before any call into the plug-in.
    if (record->recordTag != RecordTag || record->dispatchProc == nullptr)
        throw std::runtime_error("the plug-in's main returned no record of this interface");
    if (!(record->flagBits & FlagHasEditor))
        throw std::runtime_error("the plug-in has no editor (its flags lack the editor's bit)");
    // The plug-in is opened, then given 44100 Hz in the float argument and a block of 512 in the
    // integer argument, before any program or setting is applied.
    record->dispatchProc(record, OpOpen, 0, 0, nullptr, 0.0f);
    record->dispatchProc(record, OpSetSampleRate, 0, 0, nullptr, 44100.0f);
    record->dispatchProc(record, OpSetBlockSize, 0, 512, nullptr, 0.0f);
    applyRequest(record, request);
}

EditorSize editorSize(PluginRecord* record, const EditorRequest& request) {
    EditorRect* rect = nullptr;
    // The plug-in writes a pointer to its rectangle into `rect`; a zero answer or a pointer left
    // null both mean it gave no size.
    if (record->dispatchProc(record, OpEditorRect, 0, 0, &rect, 0.0f) == 0 || rect == nullptr)
        throw std::runtime_error("the plug-in's editor gives no size");
    // A rectangle of left 0, top 0, right 640 and bottom 480 gives 640 x 480.
    const EditorSize size{rect->right - rect->left, rect->bottom - rect->top};
    if (size.width <= 0 || size.height <= 0)
        throw std::runtime_error("the plug-in's editor is " + std::to_string(size.width) + " x " +
                                 std::to_string(size.height) + " pixels");
    // Coordinates are never negative after parsing, so only the far edges are compared: a click at
    // x = 640 on a 640-wide editor is refused, and automation gestures are skipped.
    for (const EditorGesture& gesture : request.gestures)
        if (gesture.automation.empty() &&
            (gesture.from.x >= size.width || gesture.from.y >= size.height))
            throw std::runtime_error(
                std::string(gesture.drag ? "the drag from " : "the click at ") +
                std::to_string(gesture.from.x) + "," + std::to_string(gesture.from.y) +
                " lies outside the editor's " + std::to_string(size.width) + " x " +
                std::to_string(size.height) + " pixels");
    return size;
}
