#pragma once

// A rectangle of the editor window that paints itself and may take mouse presses and drops.
// Views are reference counted by hand: the creator holds the first reference, and a frame takes
// that reference over when the view is added to it.

#include "Geometry.h"

#include <cstdint>

class DrawSurface;
class EditorFrame;

// What acceptDrop's `items` hold.
constexpr std::int32_t DroppedFileList = 0; // `count` path strings
constexpr std::int32_t DroppedText = 1;     // one text pointer; `count` is its block's size

class View {
public:
    explicit View(const Rect& bounds) : bounds(bounds), hitArea(bounds) {}
    View(const View&) = delete;
    View& operator=(const View&) = delete;
    virtual ~View() = default;

    // --- events ---
    virtual void paint(DrawSurface*) {}
    virtual void onMouseDown(DrawSurface*, Point&) {}
    // Paints only when a redraw is pending.
    virtual void refresh(DrawSurface* s);
    virtual bool acceptDrop(void**, std::int32_t, std::int32_t, Point&) { return false; }
    virtual bool onScrollWheel(DrawSurface*, Point&, float) { return false; }
    virtual void leaveFocus(DrawSurface*) {}
    virtual void enterFocus(DrawSurface*) {}

    // --- state ---
    virtual bool needsRedraw() { return redrawPending; }
    virtual void setNeedsRedraw(bool on) { redrawPending = on; }
    virtual void enableMouse(bool on) { mouseEnabled = on; }
    virtual bool acceptsMouse() { return mouseEnabled; }
    // The hit area is kept for owners that ask; hit tests use the bounds.
    virtual void setHitArea(const Rect& r) { hitArea = r; }
    virtual Rect& getHitArea(Rect& out) {
        out = hitArea;
        return out;
    }
    virtual void setTransparent(bool on) { transparent = on; }
    virtual bool isTransparent() { return transparent; }
    virtual void setBounds(const Rect& r);
    virtual void setOwnerFrame(EditorFrame* owner) { frame = owner; }
    virtual bool detachedFrom(View*) { return true; }
    virtual bool attachedTo(View*) { return true; }

    // --- references ---
    // The last release deletes the view.
    virtual void release();
    virtual void retain() { ++refCount; }
    virtual std::int32_t referenceCount() { return refCount; }

    const Rect& getBounds() const { return bounds; }
    EditorFrame* getFrame() const { return frame; }

protected:
    std::int32_t refCount{1};
    Rect bounds;
    Rect hitArea;
    EditorFrame* frame{nullptr};
    bool redrawPending{true};
    bool mouseEnabled{true};
    bool transparent{false};
};
