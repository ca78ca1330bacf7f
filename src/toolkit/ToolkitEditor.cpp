#include "ToolkitEditor.h"

#include "EditorFrame.h"
#include "EffectBase.h"

std::int32_t knobBehaviour = 0;

namespace {

constexpr std::uint32_t IdleSleep = 4;    // ms slept by a call that comes too early
constexpr std::uint32_t IdleEarly = 50;   // ms before the due time that still idle
constexpr std::uint32_t IdlePeriod = 100; // ms from one idle to the next due time

// Tick counts wrap after 49.7 days; the difference decides, so the wrap costs nothing.
bool isBefore(std::uint32_t time, std::uint32_t other) { return std::int32_t(time - other) < 0; }

} // namespace

std::int32_t ToolkitEditor::editorRect(EditorRect** out) {
    *out = &rect;
    return 1;
}

std::int32_t ToolkitEditor::openEditor(void* window) {
    requestRefresh();
    return EditorInterface::openEditor(window);
}

void ToolkitEditor::idleTick() {
    if (inIdle) return;
    dispatchWindowEvents();
    EditorInterface::idleTick();
    if (frame) frame->idleRedraw();
}

std::int32_t ToolkitEditor::setKnobBehaviour(std::int32_t value) {
    knobBehaviour = value;
    return 1;
}

bool ToolkitEditor::scrollWheel(float distance) {
    return frame ? frame->deliverScrollWheel(distance) : false;
}

void ToolkitEditor::parameterChanged(std::int32_t, float) { requestRefresh(); }

void ToolkitEditor::repaint(EditorRect*) {
    if (frame) frame->repaintNow();
}

void ToolkitEditor::throttledIdle() {
    std::uint32_t now = clock.now();
    if (isBefore(now, nextIdleTime)) {
        clock.sleep(IdleSleep);
        now += IdleSleep;
        if (isBefore(now, nextIdleTime - IdleEarly)) return;
    }
    idleTick();
    dispatchPendingPaint();
    nextIdleTime = now + IdlePeriod;
    inIdle = true;
    effect->giveHostIdle();
    inIdle = false;
}
