#pragma once

// The user's hand on the editor: the gestures played as real input through the system's queue,
// one step at a time. A step is taken whenever the host gets a turn (its own timer, or the
// plug-in's idle request while a control keeps control during a drag) and enough time has
// passed since the last one for the window system to have delivered it.

#include "EditorRequest.h"

#include <windows.h>

#include <cstdint>
#include <vector>

class PointerScript {
public:
    PointerScript(HWND window, const std::vector<EditorGesture>& gestures, std::uint32_t heldKeys);

    // Takes the next step if its time has come; every call also keeps the held keys down.
    void advance();
    bool finished() const { return next >= steps.size(); }

    // Milliseconds between two steps, and the moves a drag is cut into.
    static constexpr DWORD StepInterval = 40;
    static constexpr int DragMoves = 8;

private:
    enum class Action { Move, PressKeys, ButtonDown, ButtonUp, ReleaseKeys };
    struct Step {
        Action action;
        EditorPoint where;
    };

    void addGesture(const EditorGesture& gesture);
    void take(const Step& step);
    void moveTo(const EditorPoint& where);
    void keepKeys();

    HWND window;
    std::vector<WORD> keys; // virtual keys held through each gesture
    std::vector<Step> steps;
    std::size_t next{0};
    bool keysDown{false};
    DWORD lastStep{0};
};
