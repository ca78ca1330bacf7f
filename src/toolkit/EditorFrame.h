#pragma once

// The one top-level view: it owns the editor's child window inside the host's window, paints a
// backdrop bitmap under a flat list of child views, routes each mouse press to one of them and
// repaints, at each editor idle, the views that asked for it. The last child added lies on top.
// Its window is also a drop target that offers dragged text and files to the views.

#include "NativeTypes.h"
#include "View.h"

#include <cstdint>
#include <functional>

class Bitmap;
class DrawSurface;
class WindowPicture;
class EffectBaseExt;
class TextEntryHolder;
class ToolkitEditor;
#ifndef _WIN32
class XdndTarget;
struct _XDisplay;
union _XEvent;
#endif

class EditorFrame : public View {
public:
    // Creates the child window inside `parentWindow`; without a parent the frame has no window.
    EditorFrame(const Rect& bounds, void* parentWindow, ToolkitEditor* editor);
    ~EditorFrame() override;

    // --- view operations ---
    // Backdrop, every child and the modal view; each child keeps its redraw flag.
    void paint(DrawSurface* s) override;
    // Ends text entry, then gives the press to the modal view, or else to the topmost child
    // under it that takes the mouse.
    void onMouseDown(DrawSurface* s, Point& where) override;
    void refresh(DrawSurface* s) override;
    // Offers a drop to the children under `where`, top first, until one takes it.
    bool acceptDrop(void** items, std::int32_t count, std::int32_t kind, Point& where) override;
    bool onScrollWheel(DrawSurface* s, Point& where, float distance) override;

    // --- children: the frame takes over the caller's reference ---
    virtual bool addChild(View* v);
    virtual bool removeChild(View* v, const bool& releaseIt);
    virtual bool removeAllChildren(const bool& releaseIt);
    virtual bool hasChild(View* v);
    std::int32_t getChildCount() const { return childCount; }
    std::int32_t getChildCapacity() const { return childCapacity; }
    View* getChild(std::int32_t index) const { return children[index]; }

    // A modal view takes every press and is painted on top; only one at a time.
    bool installModalView(View* v);
    View* getModalView() const { return modalView; }
    void setFocusView(View* v);
    View* getFocusView() const { return focusView; }
    void setBackdrop(Bitmap* b);
    Bitmap* getBackdrop() const { return backdrop; }

    // --- gestures told to the host for the control of parameter `index` ---
    void beginParameterEdit(std::int32_t index);
    void endParameterEdit(std::int32_t index);

    // --- drawing outside paint messages ---
    // Repaints what needs it, but nothing before the window's first paint message.
    void idleRedraw();
    bool anyNeedsRedraw();
    void repaintNow();
    // Runs `action` on a surface over the window's context made for it alone; false, without
    // running it, when the window is gone.
    bool drawNow(const std::function<void(DrawSurface&)>& action);
    // Gives a wheel turn to the child under the pointer.
    bool deliverScrollWheel(float distance);
    // The pointer relative to the window, or on the screen without an open window.
    bool getPointerPosition(Point& out);

    // --- the window ---
    bool createWindow(void* parentWindow);
    bool enableDropTarget(bool on);
    ToolkitEditor* getEditor() const { return editor; }
    void* getParentWindow() const { return parentWindow; }
    NativeWindow getWindow() const { return window; }
    bool isWindowOpen() const { return windowOpen; }
    bool isFirstPaintPending() const { return firstPaintPending; }
    bool isDropEnabled() const { return dropEnabled; }
#ifdef _WIN32
    // "Plugin" and the module handle in hexadecimal: one class per loaded copy of the library.
    static const char* windowClassName();
#else
    // Handles every event the window has waiting; with `paintOnly`, only its exposures. The
    // frame has a display connection of its own, so nobody else reads these events.
    void dispatchEvents(bool paintOnly);
    // Moves the keyboard focus to the frame's window, for a text entry.
    void takeKeyboardFocus();
    WindowPicture* getPicture() const { return picture; }
#endif

private:
    void endFocus();
    EffectBaseExt* plugin() const;
#ifdef _WIN32
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
    void paintMessage();
    void pressMessage(LPARAM where);
    void windowDestroyed();
    // The colours of the focus view's edit window on `dc`, and its background brush.
    HBRUSH colorEntry(TextEntryHolder* holder, HDC dc);
#else
    void handleEvent(_XEvent& event);
    void paintMessage();
    void pressMessage(Point where);
    void windowDestroyed();
    void closeWindow();
#endif
    template <class Visit> bool visitChildrenAt(const Point& where, Visit visit);

    ToolkitEditor* editor;
    void* parentWindow;
    Bitmap* backdrop{nullptr};
    std::int32_t childCount{0};
    std::int32_t childCapacity{0};
    View** children{nullptr};
    View* modalView{nullptr};
    View* focusView{nullptr};
    bool firstPaintPending{true};
    bool windowOpen{true};
    bool dropEnabled{false};
    NativeWindow window{};
#ifndef _WIN32
    _XDisplay* display{nullptr};
    WindowPicture* picture{nullptr};
    XdndTarget* dropTarget{nullptr};
    bool dispatching{false}; // a press being handled may run idles that dispatch again
#endif
};
