#pragma once

// What both of zubhost's editor hosts (the Windows program under Wine, and the native one on
// X11) make of a plug-in: the line each request of its editor is reported as, and the
// parameter a setting names. Portable: built into zubhost and into the Windows program alike.

#include <cstdint>
#include <functional>
#include <string>

struct EditorRequest;
struct PluginRecord;

// "parameter 0 = 0.49999997", "begin edit of parameter 0", "end edit of parameter 0"; empty
// for a request that is not reported.
std::string requestLine(std::int32_t opcode, std::int32_t index, float opt);

// How zubhost's editor hosts answer the plug-in's requests: each reported request is said, and
// an idle request gives the host its turn through `onIdle` (a control that keeps control
// through a drag gives the host its turns that way).
std::intptr_t answerRequest(std::int32_t opcode, std::int32_t index, float opt,
                            const std::function<void(const std::string&)>& say,
                            const std::function<void()>& onIdle);

// The index of the parameter `name` gives, by index or by name, among the plug-in's parameters.
// Throws std::runtime_error when none or more than one match.
std::int32_t parameterIndex(PluginRecord* record, const std::string& name);

// Sets one PARAM=VALUE setting, whose words were read whole already (a value in range).
void applySetting(PluginRecord* record, const std::string& setting);

// Checks the record the plug-in's main gave, opens the plug-in as a host does before it shows
// the editor, and applies the request (below).
void startPlugin(PluginRecord* record, const EditorRequest& request);

// The editor's width and height as the plug-in gives them, refused unless both are positive and
// every gesture of the request lands on the editor.
struct EditorSize {
    int width{0};
    int height{0};
};
EditorSize editorSize(PluginRecord* record, const EditorRequest& request);

// What the plug-in is given before its editor opens: the request's program and settings. Every
// automated parameter is looked up too, so that one the plug-in lacks fails before any window
// shows rather than midway through the gestures.
void applyRequest(PluginRecord* record, const EditorRequest& request);
