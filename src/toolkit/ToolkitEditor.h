#pragma once

// The editor base of the toolkit: holds the editor rectangle and, while open, the frame. The
// host's idle calls become control refreshes and frame redraws, and a throttled idle keeps the
// editor drawn and the host alive while a control tracks the mouse in a loop of its own. A
// derived editor fills `rect` in its constructor, builds the frame after the base openEditor and
// deletes it in its closeEditor.

#include "EditorInterface.h"
#include "IdleClock.h"

#include <cstdint>

class EditorFrame;

// How knobs follow the mouse; set by the host through any editor and shared by all of them.
extern std::int32_t knobBehaviour;

class ToolkitEditor : public EditorInterface {
public:
    // Attaches itself to `effect` as its editor.
    explicit ToolkitEditor(EffectBase* effect, IdleClock& clock = systemClock());
    ~ToolkitEditor() override;

    std::int32_t editorRect(EditorRect** out) override;
    std::int32_t openEditor(void* window) override;
    // Ignored while the host runs inside giveHostIdle.
    void idleTick() override;
    std::int32_t setKnobBehaviour(std::int32_t value) override;
    bool scrollWheel(float distance) override;

    virtual void parameterChanged(std::int32_t index, float value);
    // Repaints the whole frame at once; `area` is not used.
    virtual void repaint(EditorRect* area);
    // A full idle at most about every 46 ms; calls in between sleep 4 ms.
    virtual void throttledIdle();

    std::uint32_t tickCount() { return clock.now(); }
    EditorFrame* getFrame() const { return frame; }

protected:
    EditorRect rect{0, 0, 0, 0};
    EditorFrame* frame{nullptr};

private:
    // The window system's half. Takes the paints waiting for the editor's window and paints them
    // (on Windows at most one, for any window of the thread).
    void dispatchPendingPaint();
    // Handles whatever else waits for the editor's window, where the host's own message loop
    // does not deliver it.
    void dispatchWindowEvents();

    IdleClock& clock;
    std::uint32_t nextIdleTime; // tick count
    bool inIdle{false};
};
