#include "ToolkitEditor.h"

#include "EditorFrame.h"
#include "EffectBase.h"

ToolkitEditor::ToolkitEditor(EffectBase* effect, IdleClock& clock)
    : EditorInterface(effect), clock(clock) {
    effect->attachEditor(this);
    nextIdleTime = tickCount();
}

ToolkitEditor::~ToolkitEditor() = default;

void ToolkitEditor::dispatchPendingPaint() {
    if (frame) frame->dispatchEvents(true);
}

// The frame reads its own display connection: nobody else delivers its events.
void ToolkitEditor::dispatchWindowEvents() {
    if (frame) frame->dispatchEvents(false);
}
