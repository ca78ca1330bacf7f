#include "PointerScript.h"

namespace {

void sendKey(WORD virtualKey, bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof input);
}

void sendButton(DWORD flags) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    SendInput(1, &input, sizeof input);
}

std::vector<WORD> virtualKeys(std::uint32_t heldKeys) {
    std::vector<WORD> keys;
    if (heldKeys & HeldShift) keys.push_back(VK_SHIFT);
    if (heldKeys & HeldControl) keys.push_back(VK_CONTROL);
    if (heldKeys & HeldAlt) keys.push_back(VK_MENU);
    return keys;
}

} // namespace

PointerScript::PointerScript(HWND window, const std::vector<EditorGesture>& gestures,
                             std::uint32_t heldKeys, Automate automate)
    : window(window), automate(std::move(automate)), keys(virtualKeys(heldKeys)) {
    for (const EditorGesture& gesture : gestures)
        addGesture(gesture);
}

// The pointer enters the editor before any key goes down, and the keys go down before the
// button, as a user's hand does it.
void PointerScript::addGesture(const EditorGesture& gesture) {
    if (!gesture.automation.empty()) {
        steps.push_back({Action::Automate, gesture.from, gesture.automation});
        return;
    }
    steps.push_back({Action::Move, gesture.from});
    steps.push_back({Action::PressKeys, gesture.from});
    steps.push_back({Action::ButtonDown, gesture.from});
    if (gesture.drag)
        for (int i = 1; i <= DragMoves; ++i)
            steps.push_back({Action::Move,
                             {gesture.from.x + (gesture.to.x - gesture.from.x) * i / DragMoves,
                              gesture.from.y + (gesture.to.y - gesture.from.y) * i / DragMoves}});
    steps.push_back({Action::ButtonUp, gesture.to});
    steps.push_back({Action::ReleaseKeys, gesture.to});
}

void PointerScript::advance() {
    if (keysDown) keepKeys();
    const DWORD now = GetTickCount();
    if (!failed.empty()) return;
    if (awaited != 0) {
        const char* what = awaited == WM_LBUTTONDOWN ? "press" : "release";
        overdue(now, std::string("the editor did not get the ") + what, steps[next - 1].where);
        return;
    }
    if (next >= steps.size() || now - lastStep < StepInterval) return;
    const Step& step = steps[next];
    if (step.action == Action::ButtonDown && !pointerReady(step.where)) {
        if (!overdue(now, "the pointer did not reach the editor's window", step.where))
            moveTo(step.where);
        return;
    }
    waiting = false;
    lastStep = now;
    take(steps[next++]);
}

// A failure once `now` lies past the limit of the wait begun at the first call; true then.
bool PointerScript::overdue(DWORD now, const std::string& what, const EditorPoint& where) {
    if (!waiting) {
        waiting = true;
        waitingSince = now;
    }
    if (now - waitingSince < DeliveryLimit) return false;
    failed = what + " at " + std::to_string(where.x) + "," + std::to_string(where.y) + " within " +
             std::to_string(DeliveryLimit / 1000) + " s";
    letGo();
    return true;
}

// The hand leaves the editor as it would after the gesture, so that a control that follows the
// pointer until the button goes up gives the host back its turns.
void PointerScript::letGo() {
    if (buttonDown) sendButton(MOUSEEVENTF_LEFTUP);
    buttonDown = false;
    keysDown = false;
    for (WORD k : keys)
        sendKey(k, false);
}

void PointerScript::notice(const MSG& message) {
    if (awaited == 0 || message.message != awaited) return;
    if (message.hwnd == window || IsChild(window, message.hwnd)) {
        awaited = 0;
        waiting = false;
    }
}

bool PointerScript::pointerReady(const EditorPoint& where) const {
    POINT wanted{where.x, where.y};
    ClientToScreen(window, &wanted);
    POINT at{};
    if (!GetCursorPos(&at) || at.x != wanted.x || at.y != wanted.y) return false;
    HWND under = WindowFromPoint(wanted);
    return under == window || IsChild(window, under);
}

bool PointerScript::onEditor(const EditorPoint& where) const {
    RECT client{};
    GetClientRect(window, &client);
    return where.x < client.right && where.y < client.bottom;
}

void PointerScript::take(const Step& step) {
    switch (step.action) {
    case Action::Move: moveTo(step.where); break;
    case Action::PressKeys:
        keysDown = true;
        keepKeys();
        break;
    case Action::ButtonDown:
        awaited = WM_LBUTTONDOWN;
        buttonDown = true;
        sendButton(MOUSEEVENTF_LEFTDOWN);
        break;
    // A release off the editor goes to whichever window lies there, unless a control holds the
    // pointer; it is not waited for.
    case Action::ButtonUp:
        if (onEditor(step.where)) awaited = WM_LBUTTONUP;
        buttonDown = false;
        sendButton(MOUSEEVENTF_LEFTUP);
        break;
    case Action::ReleaseKeys: letGo(); break;
    case Action::Automate: automate(step.automation); break;
    }
}

void PointerScript::moveTo(const EditorPoint& where) {
    POINT screen{where.x, where.y};
    ClientToScreen(window, &screen);
    SetCursorPos(screen.x, screen.y);
    if (keysDown) keepKeys();
}

// Wine lets go of Shift and Control when the X server reports a pointer move, since its own
// keyboard never had them down; the report may come a little after the move. So for a while
// the queue is looked at (which takes the report in) and any held key found up goes down again.
void PointerScript::keepKeys() {
    MSG message;
    for (int i = 0; i < 15; ++i) {
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
        for (WORD k : keys)
            if (!(GetAsyncKeyState(k) & 0x8000)) sendKey(k, true);
        Sleep(2);
    }
}
