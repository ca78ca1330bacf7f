#pragma once

// A workbench for controls: a plug-in of the base classes whose toolkit editor opens a 280 x 198
// frame inside a host window, a fake host, a listener that records every report, and a script of
// user actions that the host plays one step at a time whenever the plug-in gives it idle time.
// A control that tracks the mouse in a loop of its own is thereby driven with real input while
// its loop runs.

#include "Control.h"
#include "EditorFrame.h"
#include "EffectBase.h"
#include "FakeHost.h"
#include "IdleClock.h"
#include "ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <initializer_list>
#include <vector>

// Time passes only while the editor sleeps, so throttled idles come quickly and in step.
class SteppingClock final : public IdleClock {
public:
    std::uint32_t now() override { return time; }
    void sleep(std::uint32_t milliseconds) override { time += milliseconds; }

    std::uint32_t time{1000};
};

struct Report {
    std::int32_t tag;
    float value;
};

// Records every report and, like a plug-in's editor, hands the value to the plug-in as automation.
class RecordingListener : public ControlListener {
public:
    void controlChanged(DrawSurface* s, Control* control) override;
    std::vector<Report> reports;
    EffectBase* plugin{nullptr};
};

class ControlBench : public testing::Test {
protected:
    // The plug-in whose editor the bench opens: by default one of the base classes with a bare
    // toolkit editor on the bench's clock.
    virtual EntryFunction entryPoint() const;
    // Whether the plug-in is linked into this program, so that its objects can be reached; one
    // in a library (or behind a bridge) is driven through its record and its window alone.
    virtual bool linked() const { return true; }
    void SetUp() override;
    void TearDown() override;

    EditorFrame* frame() const;
    // The editor's window: the first child of `parent`; by default the linked editor's own, or
    // else the first child of the bench's host window.
    HWND editorWindow(HWND parent = nullptr) const;
    // The frame takes over the control's first reference.
    template <class C> C* place(C* control) {
        frame()->addChild(control);
        return control;
    }
    // Presses the left button with `modifiers` held at (x, y) of the editor window and delivers
    // the press; the script then runs while the control tracks the mouse. Whatever the script
    // leaves pressed is let go when it runs out.
    void pressAt(int x, int y, std::initializer_list<WORD> modifiers = {});
    // A click that ends before anything tracks it: the press is delivered while the button is
    // still down, since controls read the buttons live, and let go afterwards.
    void clickAt(int x, int y, DWORD down = MOUSEEVENTF_LEFTDOWN, DWORD up = MOUSEEVENTF_LEFTUP);
    // Script steps.
    void thenMoveTo(int x, int y);
    void thenKey(WORD virtualKey, bool down);
    void thenRelease();
    // Moves the pointer and keeps the held keys down.
    void moveHoldingKeys(int x, int y);
    // For a while, presses again any modifier in `held` found up and lets go of any other.
    void keepKeys();
    // The host requests of one kind, in order.
    std::vector<HostRequest> requestsOf(std::int32_t opcode) const;
    std::vector<std::int32_t> gestureOpcodes() const; // begin, automate and end edit, in order

    SteppingClock clock;
    HostWindow window;
    FakeHost host;
    RecordingListener listener;
    std::deque<std::function<void()>> script;
    std::vector<WORD> held;
    // Read at every host idle, before the script's step: what the user saw at that moment.
    Control* watched{nullptr};
    std::vector<float> seen;
};
