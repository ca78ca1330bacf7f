#pragma once

// The user's hand on the editor: the gestures played as real input through the system's queue,
// one step at a time. A step is taken whenever the host gets a turn (its own timer, or the
// plug-in's idle request while a control keeps control during a drag) and enough time has
// passed since the last one for the window system to have delivered it. A button goes down
// only once the pointer is at its place over the editor's window, and the script goes on only
// once the editor got the press (and the release, when that lies on the editor): a gesture
// that cannot be delivered within a time limit fails the script instead of being lost.

#include "EditorRequest.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class PointerScript {
public:
    // Sets a parameter (PARAM=VALUE) as the host's automation.
    using Automate = std::function<void(const std::string&)>;

    PointerScript(HWND window, const std::vector<EditorGesture>& gestures, std::uint32_t heldKeys,
                  Automate automate);

    // Takes the next step if its time has come; every call also keeps the held keys down.
    void advance();
    bool finished() const { return next >= steps.size() && awaited == 0; }
    // Why the gestures could not be played; empty while they can.
    const std::string& failure() const { return failed; }
    // A mouse message that a window of this thread took from its queue.
    void notice(const MSG& message);

    // Milliseconds between two steps, and the moves a drag is cut into.
    static constexpr DWORD StepInterval = 40;
    static constexpr int DragMoves = 8;
    // Milliseconds a button waits for the pointer to reach the editor, and the editor for it.
    static constexpr DWORD DeliveryLimit = 10000;

private:
    enum class Action { Move, PressKeys, ButtonDown, ButtonUp, ReleaseKeys, Automate };
    struct Step {
        Action action;
        EditorPoint where;
        std::string automation{};
    };

    void addGesture(const EditorGesture& gesture);
    void take(const Step& step);
    void moveTo(const EditorPoint& where);
    void keepKeys();
    bool pointerReady(const EditorPoint& where) const;
    bool onEditor(const EditorPoint& where) const;
    bool overdue(DWORD now, const std::string& what, const EditorPoint& where);
    void letGo();

    HWND window;
    Automate automate;
    std::vector<WORD> keys; // virtual keys held through each gesture
    std::vector<Step> steps;
    std::size_t next{0};
    bool keysDown{false};
    bool buttonDown{false};
    DWORD lastStep{0};
    UINT awaited{0};       // the button message the editor has yet to get, or 0
    DWORD waitingSince{0}; // when the wait for the pointer or for the editor began
    bool waiting{false};
    std::string failed;
};
