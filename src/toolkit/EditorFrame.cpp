/*
 * Implements the frame's platform-independent part. Children are kept in an array grown by
 * realloc, with the last child on top, and hit-testing walks it from the top down. A full paint
 * draws everything, while refresh redraws only what asked for it, or just the modal view. Drawing
 * outside paint messages goes through drawNow. Parameter edit gestures are passed on to the
 * plug-in when it is an EffectBaseExt.
 */
#include "EditorFrame.h"

#include "Bitmap.h"
#include "DrawSurface.h"
#include "EffectBaseExt.h"
#include "ToolkitEditor.h"

#include <cstdlib>
#include <cstring>

namespace {

// Capacity grows in steps of this size: 0, then 10, then 20.
constexpr std::int32_t ChildGrowth = 10;

} // namespace

// Tries the topmost child first and stops at the first whose visit returns true; false when none
// under the point takes it.
template <class Visit> bool EditorFrame::visitChildrenAt(const Point& where, Visit visit) {
    for (std::int32_t i = childCount - 1; i >= 0; --i) {
        View* child = children[i];
        if (child->acceptsMouse() && child->getBounds().containsPoint(where) && visit(child))
            return true;
    }
    return false;
}

void EditorFrame::paint(DrawSurface* s) {
    // Cleared here so idleRedraw may redraw from now on.
    firstPaintPending = false;
    if (backdrop) backdrop->blit(s, {0, 0, backdrop->getWidth(), backdrop->getHeight()}, {0, 0});
    for (std::int32_t i = 0; i < childCount; ++i) {
        View* child = children[i];
        // A full paint keeps each child's own redraw flag as it was before painting.
        bool pending = child->needsRedraw();
        child->paint(s);
        child->setNeedsRedraw(pending);
    }
    if (modalView) modalView->paint(s);
}

void EditorFrame::refresh(DrawSurface* s) {
    if (!windowOpen) return;
    // While a modal view is installed, only it is refreshed.
    if (modalView) {
        modalView->refresh(s);
        return;
    }
    // The frame's own flag asks for a full paint, which is then cleared.
    if (needsRedraw()) {
        paint(s);
        setNeedsRedraw(false);
        return;
    }
    for (std::int32_t i = 0; i < childCount; ++i)
        children[i]->refresh(s);
}

void EditorFrame::onMouseDown(DrawSurface* s, Point& where) {
    // Text entry ends even when the press hits no view.
    endFocus();
    if (modalView) {
        if (modalView->getBounds().containsPoint(where)) modalView->onMouseDown(s, where);
        return;
    }
    // Returning true stops the search, so only the topmost child under the point gets the press.
    visitChildrenAt(where, [&](View* child) {
        child->onMouseDown(s, where);
        return true;
    });
}

bool EditorFrame::acceptDrop(void** items, std::int32_t count, std::int32_t kind, Point& where) {
    // No drop is taken while a modal view or a text entry is active.
    if (modalView || focusView) return false;
    return visitChildrenAt(
        where, [&](View* child) { return child->acceptDrop(items, count, kind, where); });
}

bool EditorFrame::onScrollWheel(DrawSurface* s, Point& where, float distance) {
    bool taken = false;
    // Only the topmost child under the pointer is asked; its answer is the result, or false when
    // there is no such child.
    visitChildrenAt(where, [&](View* child) {
        taken = child->onScrollWheel(s, where, distance);
        return true;
    });
    return taken;
}

bool EditorFrame::addChild(View* v) {
    if (childCount == childCapacity) {
        auto* grown = static_cast<View**>(
            std::realloc(children, sizeof(View*) * std::size_t(childCapacity + ChildGrowth)));
        // On failure the old array stays and the child is not added, so the caller keeps its
        // reference.
        if (!grown) return false;
        children = grown;
        childCapacity += ChildGrowth;
    }
    children[childCount++] = v;
    // The owner is set before attachedTo runs.
    v->setOwnerFrame(this);
    v->attachedTo(this);
    return true;
}

bool EditorFrame::removeChild(View* v, const bool& releaseIt) {
    for (std::int32_t i = 0; i < childCount; ++i) {
        if (children[i] != v) continue;
        v->detachedFrom(this);
        if (releaseIt) v->release();
        // Shifting the rest down keeps the stacking order; only the first entry for the view is
        // removed.
        std::memmove(children + i, children + i + 1,
                     sizeof(View*) * std::size_t(childCount - i - 1));
        --childCount;
        return true;
    }
    return false;
}

bool EditorFrame::removeAllChildren(const bool& releaseIt) {
    endFocus();
    for (std::int32_t i = 0; i < childCount; ++i) {
        children[i]->detachedFrom(this);
        if (releaseIt) children[i]->release();
    }
    // Capacity goes back to 0, so the next addChild reallocates from a null array.
    std::free(children);
    children = nullptr;
    childCount = 0;
    childCapacity = 0;
    return true;
}

bool EditorFrame::hasChild(View* v) {
    for (std::int32_t i = 0; i < childCount; ++i)
        if (children[i] == v) return true;
    return false;
}

void EditorFrame::endFocus() {
    if (!focusView) return;
    focusView->leaveFocus(nullptr);
    focusView = nullptr;
}

bool EditorFrame::installModalView(View* v) {
    // A second modal view is refused while one is installed; null uninstalls the current one.
    if (v && modalView) return false;
    if (modalView) modalView->detachedFrom(this);
    modalView = v;
    if (v) v->attachedTo(this);
    return true;
}

void EditorFrame::setFocusView(View* v) {
    View* previous = focusView;
    focusView = v;
    // The previous view leaves focus after the frame already points at the new one.
    if (previous) previous->leaveFocus(nullptr);
}

void EditorFrame::setBackdrop(Bitmap* b) {
    // Retaining first keeps a bitmap alive that is set again as its own successor.
    if (b) b->retain();
    if (backdrop) backdrop->release();
    backdrop = b;
}

// Null when there is no editor or its effect is not an EffectBaseExt.
EffectBaseExt* EditorFrame::plugin() const {
    return editor ? dynamic_cast<EffectBaseExt*>(editor->getEffect()) : nullptr;
}

void EditorFrame::beginParameterEdit(std::int32_t index) {
    if (EffectBaseExt* target = plugin()) target->tellEditBegins(index);
}

void EditorFrame::endParameterEdit(std::int32_t index) {
    if (EffectBaseExt* target = plugin()) target->tellEditEnds(index);
}

void EditorFrame::idleRedraw() {
    // Nothing is drawn before the window's first paint message.
    if (!windowOpen || firstPaintPending) return;
    if (!anyNeedsRedraw()) return;
    drawNow([this](DrawSurface& surface) { refresh(&surface); });
}

bool EditorFrame::anyNeedsRedraw() {
    if (modalView || needsRedraw()) return true;
    for (std::int32_t i = 0; i < childCount; ++i)
        if (children[i]->needsRedraw()) return true;
    return false;
}

void EditorFrame::repaintNow() {
    drawNow([this](DrawSurface& surface) { paint(&surface); });
}

bool EditorFrame::deliverScrollWheel(float distance) {
    Point where;
    // The pointer position is read before the surface is made.
    getPointerPosition(where);
    bool taken = false;
    drawNow([&](DrawSurface& surface) { taken = onScrollWheel(&surface, where, distance); });
    return taken;
}
