#include "ToolkitEditor.h"

#include "EffectBase.h"

#include <ole2.h>

ToolkitEditor::ToolkitEditor(EffectBase* effect, IdleClock& clock)
    : EditorInterface(effect), clock(clock) {
    effect->attachEditor(this);
    nextIdleTime = tickCount();
    OleInitialize(nullptr);
}

ToolkitEditor::~ToolkitEditor() { OleUninitialize(); }

void ToolkitEditor::dispatchPendingPaint() {
    MSG message;
    if (PeekMessageA(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) DispatchMessageA(&message);
}

// The host's message loop delivers every message of the editor's window.
void ToolkitEditor::dispatchWindowEvents() {}
