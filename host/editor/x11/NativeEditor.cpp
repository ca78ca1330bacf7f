/*
 * Shows a plug-in's editor in an X window inside a child process and plays the user's gestures on
 * it through XTest. Session loads the plug-in, opens the editor and runs an idle loop. Each pass
 * takes at most one gesture step, then, after a few settling idles, reads the window back as a
 * picture. NativeEditor::show runs the Session in a child and turns what the child reports, or how
 * it ended, into a return or a std::runtime_error.
 */
#include "NativeEditor.h"

#include "ChildProcess.h"
#include "EditorInterface.h"
#include "HostCalls.h"
#include "Opcodes.h"
#include "PluginModule.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int DragMoves = 8;
constexpr auto StepInterval = std::chrono::milliseconds(40);

// The user's hand, one step at a time: the pointer enters the editor before the held keys go
// down, and they go down before the button, as a hand does it. A step is taken at most once
// per host turn, so the editor has had an idle (and with it the event) before the next one.
struct Step {
    // Where is in the editor window's own coordinates, and moveTo translates it to the root
    // window.
    enum class Action { Move, PressKeys, ButtonDown, ButtonUp, ReleaseKeys, Automate } action;
    EditorPoint where;
    std::string automation{};
};

// Turns each gesture into a flat list of steps. An automation gesture becomes a single Automate
// step, and a click becomes Move, PressKeys, ButtonDown, ButtonUp, ReleaseKeys.
std::vector<Step> stepsFor(const std::vector<EditorGesture>& gestures) {
    std::vector<Step> steps;
    for (const EditorGesture& g : gestures) {
        if (!g.automation.empty()) {
            steps.push_back({Step::Action::Automate, g.from, g.automation});
            continue;
        }
        steps.push_back({Step::Action::Move, g.from});
        steps.push_back({Step::Action::PressKeys, g.from});
        steps.push_back({Step::Action::ButtonDown, g.from});
        // A drag adds DragMoves evenly spaced moves, with integer division truncating. For
        // example, from (0,0) to (80,40), i=1 gives (10,5) and i=8 lands on (80,40). From 0 to 10,
        // i=1 gives 10*1/8 = 1.
        if (g.drag)
            for (int i = 1; i <= DragMoves; ++i)
                steps.push_back({Step::Action::Move,
                                 {g.from.x + (g.to.x - g.from.x) * i / DragMoves,
                                  g.from.y + (g.to.y - g.from.y) * i / DragMoves}});
        steps.push_back({Step::Action::ButtonUp, g.to});
        steps.push_back({Step::Action::ReleaseKeys, g.to});
    }
    return steps;
}

class Session {
public:
    Session(const EditorRequest& request, const std::string& displayName, std::ostream& report);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    std::optional<EditorPicture> run();

private:
    // A plain function the plug-in can call. It reaches the Session through the static active
    // pointer, so only one Session may exist at a time.
    static std::intptr_t TESSALY_CDECL callback(PluginRecord* record, std::int32_t opcode,
                                                std::int32_t index, std::intptr_t value, void* ptr,
                                                float opt);
    std::intptr_t answer(std::int32_t opcode, std::int32_t index, float opt);
    std::intptr_t dispatch(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0,
                           void* ptr = nullptr, float opt = 0.0f);
    void say(const std::string& line);
    void openWindow();
    bool windowClosed();
    void advance();
    void take(const Step& step);
    void moveTo(const EditorPoint& where);
    void holdKeys(bool down);
    EditorPicture capture();

    // Set in the constructor before the plug-in's entry runs, so requests made while the instance
    // starts are already answered; cleared by the destructor.
    static Session* active;
    // A reference: the request must outlive the Session, as it does in show.
    const EditorRequest& request;
    std::ostream& report;
    Display* display{nullptr};
    PluginModule module;
    PluginRecord* record{nullptr};
    ::Window window{0};
    Atom closeAtom{0};
    bool editorOpen{false};
    std::vector<Step> steps;
    std::size_t next{0};
    Clock::time_point lastStep{};
    // Set when a step is taken and cleared at each new host turn, so the editor gets a turn
    // between two steps.
    bool stepTakenThisTurn{false};
    bool buttonHeld{false};
    bool keysHeld{false};
    std::string failure;
};

Session* Session::active = nullptr;

Session::Session(const EditorRequest& wanted, const std::string& displayName, std::ostream& out)
    : request(wanted), report(out), module(wanted.plugin), steps(stepsFor(wanted.gestures)) {
    display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!display) throw std::runtime_error("cannot open the X display to show the editor on");
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    // XTest is required only when there are steps to play. A request with no gestures still works
    // on a display without the extension.
    if (!steps.empty() && !XTestQueryExtension(display, &event, &error, &major, &minor))
        throw std::runtime_error("the X display has no XTest extension to play the gestures with");
    active = this;
    record = module.entry()(callback);
    startPlugin(record, request);
}

Session::~Session() {
    // A button or key left down by a failed or cut-short run is released first, so the X server is
    // not left holding it for other windows.
    if (buttonHeld || keysHeld) {
        if (buttonHeld) XTestFakeButtonEvent(display, 1, False, CurrentTime);
        holdKeys(false);
    }
    // The editor closes before the instance does, and the window is destroyed before the display
    // connection closes.
    if (record) {
        if (editorOpen) dispatch(OpEditorClose);
        dispatch(OpClose);
    }
    if (display) {
        if (window) XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
    active = nullptr;
}

std::intptr_t Session::dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                void* ptr, float opt) {
    return record->dispatchProc(record, opcode, index, value, ptr, opt);
}

std::intptr_t TESSALY_CDECL Session::callback(PluginRecord*, std::int32_t opcode,
                                              std::int32_t index, std::intptr_t, void*, float opt) {
    return active ? active->answer(opcode, index, opt) : 0;
}

void Session::say(const std::string& line) { report << line << std::endl; }

std::intptr_t Session::answer(std::int32_t opcode, std::int32_t index, float opt) {
    return answerRequest(
        opcode, index, opt, [this](const std::string& line) { say(line); },
        [this] {
            // When answerRequest calls this (the plug-in's idle request), it counts as a new turn,
            // so steps go on even while the plug-in keeps control away from run's loop.
            stepTakenThisTurn = false;
            advance();
        });
}

void Session::openWindow() {
    const auto [width, height] = editorSize(record, request);
    // The size is checked before any window is made, so an editor too big for an EditorPicture
    // fails with its size named.
    if (width > EditorPicture::MaxSide || height > EditorPicture::MaxSide)
        throw std::runtime_error("the plug-in's editor is " + std::to_string(width) + " x " +
                                 std::to_string(height) + " pixels");
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 40, 40, unsigned(width),
                                 unsigned(height), 0, 0, 0);
    XStoreName(display, window, "Tessaly editor");
    closeAtom = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &closeAtom, 1);
    // Structure events are selected so the loop below can wait for MapNotify. The plug-in gets the
    // window only once the window is mapped.
    XSelectInput(display, window, StructureNotifyMask);
    XMapWindow(display, window);
    for (XEvent event;
         XWindowEvent(display, window, StructureNotifyMask, &event), event.type != MapNotify;) {
    }
    XSync(display, False);
    // The X window id is passed as the pointer argument of the open request.
    dispatch(OpEditorOpen, 0, 0, reinterpret_cast<void*>(std::uintptr_t(window)));
    editorOpen = true;
    say(std::string(EditorOpenLine) + ", " + std::to_string(width) + " x " +
        std::to_string(height) + " pixels");
}

// Drains every ClientMessage queued for the window and reports true when one carries the
// WM_DELETE_WINDOW atom, meaning the user asked to close it.
bool Session::windowClosed() {
    XEvent event;
    while (XCheckTypedWindowEvent(display, window, ClientMessage, &event))
        if (Atom(event.xclient.data.l[0]) == closeAtom) return true;
    return false;
}

void Session::advance() {
    // Two checks gate a step: one step per turn, and StepInterval (40 ms) since the last one,
    // whichever path calls.
    if (next >= steps.size() || stepTakenThisTurn) return;
    if (Clock::now() - lastStep < StepInterval) return;
    stepTakenThisTurn = true;
    lastStep = Clock::now();
    take(steps[next++]);
}

void Session::take(const Step& step) {
    switch (step.action) {
    case Step::Action::Move: moveTo(step.where); break;
    case Step::Action::PressKeys: holdKeys(true); break;
    case Step::Action::ButtonDown:
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        buttonHeld = true;
        break;
    case Step::Action::ButtonUp:
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        buttonHeld = false;
        break;
    case Step::Action::ReleaseKeys: holdKeys(false); break;
    // A setting that does not fit is recorded rather than thrown, since this may run inside a call
    // from the plug-in. run throws it after the idle returns.
    case Step::Action::Automate: try { applySetting(record, step.automation);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        break;
    }
    // Flushes the fake events to the server so they are delivered before the next editor idle.
    XSync(display, False);
}

void Session::moveTo(const EditorPoint& where) {
    int x = 0;
    int y = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), where.x, where.y, &x, &y,
                          &child);
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
}

void Session::holdKeys(bool down) {
    // The left Shift, Control and Alt keys stand for the held-key bits, taken in the same order as
    // bits.
    const KeySym held[] = {XK_Shift_L, XK_Control_L, XK_Alt_L};
    const std::uint32_t bits[] = {HeldShift, HeldControl, HeldAlt};
    for (int i = 0; i < 3; ++i)
        if (request.heldKeys & bits[i])
            XTestFakeKeyEvent(display, XKeysymToKeycode(display, held[i]), down, CurrentTime);
    keysHeld = down;
}

EditorPicture Session::capture() {
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    XImage* image = XGetImage(display, window, 0, 0, unsigned(attributes.width),
                              unsigned(attributes.height), AllPlanes, ZPixmap);
    if (!image) throw std::runtime_error("cannot read the editor window's picture");
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x)
            pixels.push_back(std::uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF);
    XDestroyImage(image);
    return EditorPicture(attributes.width, attributes.height, std::move(pixels));
}

// Each pass sleeps IdleInterval, gives the editor an idle, then checks for a failure and for a
// close. Once every step is taken, a requested picture waits SettlingIdles more passes. Without
// one, the loop runs until the window is closed.
std::optional<EditorPicture> Session::run() {
    openWindow();
    int settling = 0;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(NativeEditor::IdleInterval));
        stepTakenThisTurn = false;
        dispatch(OpEditorIdle);
        if (!failure.empty()) throw std::runtime_error(failure);
        if (windowClosed()) return std::nullopt;
        if (next < steps.size()) {
            // The idle may already have taken a step through the plug-in's request, so the flag is
            // cleared again. The 40 ms gate in advance still spaces the steps.
            stepTakenThisTurn = false;
            advance();
            continue;
        }
        if (request.picture.empty() || ++settling < NativeEditor::SettlingIdles) continue;
        return capture();
    }
}

} // namespace

// A plug-in opens the display that DISPLAY names, as the host's own windows are there. The
// child reports "shown", or the error that ended it, and the way it ended tells the rest.
void NativeEditor::show(const EditorRequest& request, const std::string& picture,
                        const std::string& display, std::ostream& report) {
    constexpr double UserWaitSeconds = 86400.0; // a window the user closes: no limit to speak of
    constexpr char Shown[] = "shown";
    // The window is held open for the user with a limit of a day. A picture run gets twice the
    // request's limit, covering both the wait for the window and the wait for the picture.
    const double limit = request.picture.empty() ? UserWaitSeconds : 2 * request.timeLimitSeconds;
    const ChildOutcome outcome = ChildProcess::run(
        [&](int reportFd) {
            try {
                // The plug-in opens its own connection from DISPLAY, so it is set to the same
                // display the Session uses.
                if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
                Session session(request, display, report);
                const std::optional<EditorPicture> shown = session.run();
                if (!picture.empty() && !shown)
                    throw std::runtime_error(
                        "the editor's window was closed before its picture was taken");
                if (shown && !picture.empty()) shown->saveRaw(picture);
                writeAll(reportFd, Shown);
            } catch (const std::exception& error) {
                writeAll(reportFd, error.what());
            }
        },
        limit);
    // A report reading "shown" means success. Any other sealed report is the child's error text.
    // Otherwise ending() tells how the child ended.
    if (outcome.sealed && outcome.report == Shown) return;
    if (outcome.sealed) throw std::runtime_error(outcome.report);
    throw std::runtime_error("the plug-in's editor " + outcome.ending());
}
