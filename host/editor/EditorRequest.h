#pragma once

// What `zubhost editor` asks of an editor: the plug-in, the settings applied before the editor
// opens, the pointer gestures played on it in the order given, the modifier keys held through
// them, and where its picture goes. zubhost reads it from the user's words and hands the same
// words to the program that shows the editor, which reads them again with this same code.
// Portable: built into zubhost and into the Windows program alike.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct EditorPoint {
    std::int32_t x{0}; // editor pixels from the left
    std::int32_t y{0}; // editor pixels from the top
};

// A click presses and lets go at `from`; a drag presses at `from`, moves to `to` and lets go.
// With an automation (PARAM=VALUE) the host sets the parameter instead, between two idles, as
// a host's automation lane does while the editor shows.
struct EditorGesture {
    EditorPoint from;
    EditorPoint to;
    bool drag{false};
    std::string automation;
};

// The lines the Windows side prints that zubhost reads: the window has opened, and a failure
// (the rest of the line says what failed). Every other line is for the user.
constexpr char EditorOpenLine[] = "editor open";
constexpr char EditorErrorPrefix[] = "error: ";

constexpr std::uint32_t HeldShift = 0x1;
constexpr std::uint32_t HeldControl = 0x2;
constexpr std::uint32_t HeldAlt = 0x4;

struct EditorRequestError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct EditorRequest {
    std::string plugin;
    std::optional<std::int32_t> program;
    std::vector<std::string> settings; // PARAM=VALUE, PARAM an index or a name
    std::vector<EditorGesture> gestures;
    std::uint32_t heldKeys{0};
    std::string picture; // where the picture goes; empty keeps the editor open until closed
    // Seconds the editor has to open, and then again to play the gestures and save the picture.
    // Wine's first start in a new prefix takes a while. Kept by zubhost, not passed on.
    double timeLimitSeconds{120.0};

    // `pictureOption` names the option that gives the picture's file. Throws EditorRequestError
    // for an unknown option, a missing value or a value out of shape.
    static EditorRequest parse(const std::vector<std::string>& words,
                               const std::string& pictureOption);
    // The words that parse back into this request, but for the time limit.
    std::vector<std::string> words(const std::string& pictureOption) const;
};

// The largest coordinate a gesture may name; nothing of an editor lies farther out.
constexpr std::int32_t MaxEditorCoordinate = 32767;

// "X,Y" and "X1,Y1:X2,Y2" in editor pixels; "shift", "control", "alt" joined by commas.
EditorPoint parseEditorPoint(const std::string& text);
EditorGesture parseDrag(const std::string& text);
std::uint32_t parseHeldKeys(const std::string& text);
