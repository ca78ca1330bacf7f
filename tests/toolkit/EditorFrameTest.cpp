/*
 * Tests EditorFrame, the container that owns a child window inside a host window and routes input
 * and painting to its views. The tests cover a window class shared between frames, presses sent to
 * the topmost view that takes the mouse, modal and focus views, edit-colour messages, idle and
 * full repaints, ownership of the child list, and teardown after the host has already destroyed
 * the window. Each test builds a 200 x 150 frame in a HostWindow and adds ProbeView children.
 * These record presses, paints, focus losses, attaches and detaches, and report their destruction
 * into the fixture's counter. Messages go through SendMessage, so their effects can be checked as
 * soon as the call returns; only the real click passes through the input queue and needs pumping.
 */
#include "EditorFrame.h"
#include "Bitmap.h"
#include "DrawSurface.h"
#include "ModuleHandle.h"
#include "ProbeView.h"
#include "TextEntryHolder.h"
#include "ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>

namespace {

// True while a window class with the frame's name exists for this module; the lookup fails once
// the class has been unregistered.
bool classRegistered() {
    WNDCLASSA info;
    return GetClassInfoA(static_cast<HINSTANCE>(moduleHandle), EditorFrame::windowClassName(),
                         &info) != 0;
}

void press(EditorFrame& frame, UINT message, int x, int y) {
    // MAKELPARAM puts x in the low word and y in the high word, as mouse messages carry them in
    // client coordinates.
    SendMessageA(frame.getWindow(), message, 0, MAKELPARAM(x, y));
}

// The drop target that OLE keeps for a window, with a reference of the caller's own.
IDropTarget* registeredDropTarget(HWND window) {
    // Holding a reference of its own lets a test learn, from the count its final Release returns,
    // whether anyone else still holds the target.
    auto* target = static_cast<IDropTarget*>(GetPropA(window, "OleDropTargetInterface"));
    if (target) target->AddRef();
    return target;
}

// A view with a text entry open, in the colours it asks for.
class EntryProbe : public ProbeView, public TextEntryHolder {
public:
    using ProbeView::ProbeView;
    Color entryTextColor() override { return {10, 20, 30, 0}; }
    Color entryBackgroundColor() override { return {200, 150, 100, 0}; }
    // The frame's brush for the entry background passes through this slot, and the test reads it
    // back from brush.
    HBRUSH& entryBrushSlot() override { return brush; }
    HBRUSH brush{nullptr};
};

// A view that fills the inside of its rectangle with one colour.
class SolidView : public View {
public:
    SolidView(const Rect& bounds, Color colour) : View(bounds), colour(colour) {}
    void paint(DrawSurface* s) override {
        s->setPaintColor(colour);
        s->fillRectangle(getBounds());
    }

private:
    Color colour;
};

// Reads a brush's colour and style so the test can check the brush the frame made.
LOGBRUSH brushDescription(HBRUSH brush) {
    LOGBRUSH description{};
    GetObjectA(brush, sizeof description, &description);
    return description;
}

class EditorFrameTest : public testing::Test {
protected:
    std::unique_ptr<EditorFrame> makeFrame() {
        return std::make_unique<EditorFrame>(Rect{0, 0, 200, 150}, host.handle(), nullptr);
    }
    ProbeView* addProbe(EditorFrame& frame, const Rect& bounds) {
        // Each probe reports its destruction through destroyed. The frame takes the probe's only
        // reference.
        auto* view = new ProbeView(bounds, &destroyed);
        frame.addChild(view);
        return view;
    }
    // Runs the window's first paint message.
    void firstPaint(EditorFrame& frame) {
        // UpdateWindow sends WM_PAINT at once if part of the window is invalid. The pump then
        // handles anything still queued, and after that the frame must no longer be waiting for
        // its first paint.
        UpdateWindow(frame.getWindow());
        pumpMessages();
        ASSERT_FALSE(frame.isFirstPaintPending());
    }

    HostWindow host;
    int destroyed{0};
};

} // namespace

TEST_F(EditorFrameTest, CreatesAChildWindowOfItsOwnClassInsideTheHostWindow) {
    auto frame = makeFrame();
    HWND window = frame->getWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GetParent(window), host.handle());
    // The frame stores itself in the window's user data.
    EXPECT_EQ(GetWindowLongPtrA(window, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(frame.get()));
    EXPECT_EQ(DWORD(GetWindowLongA(window, GWL_STYLE)) & (WS_CHILD | WS_VISIBLE),
              DWORD(WS_CHILD | WS_VISIBLE));
    // The class style must be exactly CS_GLOBALCLASS, with no other bits set.
    EXPECT_EQ(GetClassLongA(window, GCL_STYLE), DWORD(CS_GLOBALCLASS));
    char text[32];
    GetWindowTextA(window, text, sizeof text);
    EXPECT_STREQ(text, "Window");
    RECT client;
    GetClientRect(window, &client);
    // The client area matches the frame's 200 x 150 rectangle.
    EXPECT_EQ(client.right, 200);
    EXPECT_EQ(client.bottom, 150);

    // The class name carries the whole module handle, so two copies of the library never share
    // a class, also where a handle needs more than eight digits.
    char className[64];
    GetClassNameA(window, className, sizeof className);
    std::ostringstream expected;
    // Expected name: "Plugin" followed by the handle in lowercase hex, padded to at least eight
    // digits. For example, 0x1a2b gives "Plugin00001a2b". Width is only a minimum, so a longer
    // handle keeps all its digits.
    expected << "Plugin" << std::hex;
    expected.width(8);
    expected.fill('0');
    expected << reinterpret_cast<std::uintptr_t>(moduleHandle);
    EXPECT_EQ(std::string(className), expected.str());
    EXPECT_EQ(std::strtoull(className + 6, nullptr, 16),
              static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(moduleHandle)));
}

TEST_F(EditorFrameTest, WindowClassIsSharedAndGoesWithTheLastFrame) {
    // The class exists only while some frame exists, so it starts unregistered.
    EXPECT_FALSE(classRegistered());
    auto first = makeFrame();
    EXPECT_TRUE(classRegistered());
    auto second = makeFrame();
    ASSERT_NE(second->getWindow(), nullptr);
    // Freeing the first frame must not unregister the class while the second frame's window still
    // uses it.
    first.reset();
    EXPECT_TRUE(classRegistered()) << "the second frame still uses the class";
    EXPECT_TRUE(IsWindow(second->getWindow()));
    second.reset();
    // Once the last frame is gone the class is unregistered, and a new frame registers it again.
    EXPECT_FALSE(classRegistered());
    auto reopened = makeFrame();
    EXPECT_TRUE(classRegistered());
}

TEST_F(EditorFrameTest, FrameWithoutParentHasNoWindow) {
    // With a null parent no window is made. Drop registration fails, the class is never
    // registered, and the drawing calls paint nothing.
    EditorFrame frame({0, 0, 200, 150}, nullptr, nullptr);
    EXPECT_EQ(frame.getWindow(), nullptr);
    EXPECT_FALSE(frame.enableDropTarget(true));
    EXPECT_FALSE(classRegistered());
    auto* view = new ProbeView({0, 0, 10, 10});
    frame.addChild(view);
    frame.idleRedraw();
    frame.repaintNow();
    EXPECT_EQ(view->paints, 0);
}

struct PressCase {
    UINT message;
    int x, y;
    bool upperTakesMouse;
    // Expected number of presses each view records.
    int lowerPresses, upperPresses;
};

class FramePress : public EditorFrameTest, public testing::WithParamInterface<PressCase> {};

// Lower (10, 10, 50, 50) and upper (30, 30, 80, 80), added in that order.
TEST_P(FramePress, GoesToTheTopmostChildThatTakesTheMouse) {
    const PressCase c = GetParam();
    auto frame = makeFrame();
    ProbeView* lower = addProbe(*frame, {10, 10, 50, 50});
    ProbeView* upper = addProbe(*frame, {30, 30, 80, 80});
    // A view that refuses the mouse is skipped, so the press goes to the view beneath it.
    upper->enableMouse(c.upperTakesMouse);
    press(*frame, c.message, c.x, c.y);

    EXPECT_EQ(int(lower->presses.size()), c.lowerPresses);
    EXPECT_EQ(int(upper->presses.size()), c.upperPresses);
    for (ProbeView* view : {lower, upper}) {
        if (view->presses.empty()) continue;
        EXPECT_EQ(view->presses[0].h, c.x);
        EXPECT_EQ(view->presses[0].v, c.y);
    }
}

// (40, 40) lies in both views and upper wins; (20, 20) and (20, 45) lie only in lower. Right and
// middle buttons dispatch like the left. (80, 80) is still inside upper but (81, 80) is not, so
// right and bottom edges count as inside. With upper refusing, (50, 50) reaches lower on its own
// edge, while (60, 60) reaches nobody. (5, 5) lies outside both views.
INSTANTIATE_TEST_SUITE_P(Presses, FramePress,
                         testing::Values(PressCase{WM_LBUTTONDOWN, 40, 40, true, 0, 1},
                                         PressCase{WM_LBUTTONDOWN, 20, 20, true, 1, 0},
                                         PressCase{WM_RBUTTONDOWN, 40, 40, true, 0, 1},
                                         PressCase{WM_MBUTTONDOWN, 20, 45, true, 1, 0},
                                         PressCase{WM_LBUTTONDOWN, 80, 80, true, 0, 1},
                                         PressCase{WM_LBUTTONDOWN, 81, 80, true, 0, 0},
                                         PressCase{WM_LBUTTONDOWN, 50, 50, false, 1, 0},
                                         PressCase{WM_LBUTTONDOWN, 60, 60, false, 0, 0},
                                         PressCase{WM_LBUTTONDOWN, 5, 5, true, 0, 0}));

// A real click through the system's input queue reaches the view under the pointer.
TEST_F(EditorFrameTest, RealClickReachesTheViewUnderThePointer) {
    auto frame = makeFrame();
    ProbeView* view = addProbe(*frame, {30, 30, 80, 80});
    // Lets pending window messages run before the synthetic click is sent.
    pumpMessages();
    RECT area;
    GetWindowRect(frame->getWindow(), &area);
    // The cursor is placed in screen coordinates, but the view must receive the press as frame
    // point (45, 52).
    SetCursorPos(area.left + 45, area.top + 52);
    INPUT clicks[2]{};
    clicks[0].type = clicks[1].type = INPUT_MOUSE;
    clicks[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    clicks[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    // SendInput queues a press and a release. pumpUntil waits for the press, and the extra pump
    // lets the release through, so a duplicate press would be caught.
    SendInput(2, clicks, sizeof(INPUT));
    ASSERT_TRUE(pumpUntil([&] { return !view->presses.empty(); }));
    pumpMessages();
    ASSERT_EQ(view->presses.size(), 1u);
    EXPECT_EQ(view->presses[0].h, 45);
    EXPECT_EQ(view->presses[0].v, 52);
    Point pointer;
    // getPointerPosition reports the cursor in frame coordinates.
    EXPECT_TRUE(frame->getPointerPosition(pointer));
    EXPECT_EQ(pointer.h, 45);
    EXPECT_EQ(pointer.v, 52);
}

TEST_F(EditorFrameTest, ModalViewTakesEveryPressAndIsTheOnlyOneRedrawn) {
    auto frame = makeFrame();
    ProbeView* child = addProbe(*frame, {0, 0, 200, 150});
    ProbeView modal({100, 100, 150, 140});
    ProbeView other({0, 0, 10, 10});
    // After the first paint and one idle redraw the counters are reset, so only the painting done
    // under the modal view is counted.
    firstPaint(*frame);
    frame->idleRedraw();
    child->paints = modal.paints = 0;

    // Installing attaches the modal view. A second install is refused while one is set, and the
    // first stays in place.
    EXPECT_TRUE(frame->installModalView(&modal));
    EXPECT_EQ(modal.attaches, 1);
    EXPECT_FALSE(frame->installModalView(&other));
    EXPECT_EQ(frame->getModalView(), &modal);
    EXPECT_EQ(other.attaches, 0);

    // (20, 20) is outside the modal view (100..150, 100..140). The press is swallowed, not handed
    // to the child underneath.
    press(*frame, WM_LBUTTONDOWN, 20, 20);
    EXPECT_TRUE(child->presses.empty());
    EXPECT_TRUE(modal.presses.empty());
    // (150, 140) is the modal view's bottom-right corner, which is inside, so the modal view gets
    // the press.
    press(*frame, WM_LBUTTONDOWN, 150, 140);
    EXPECT_TRUE(child->presses.empty());
    EXPECT_EQ(modal.presses.size(), 1u);

    // The child is marked dirty, but while the modal view is installed an idle redraw paints only
    // the modal view.
    child->setNeedsRedraw(true);
    frame->idleRedraw();
    EXPECT_EQ(modal.paints, 1);
    EXPECT_EQ(child->paints, 0);

    // Passing null detaches the modal view. The child's pending redraw is then painted.
    EXPECT_TRUE(frame->installModalView(nullptr));
    EXPECT_EQ(modal.detaches, 1);
    EXPECT_EQ(frame->getModalView(), nullptr);
    frame->idleRedraw();
    EXPECT_EQ(child->paints, 1);
}

TEST_F(EditorFrameTest, PressEndsTextEntryThenDispatches) {
    auto frame = makeFrame();
    ProbeView* field = addProbe(*frame, {0, 0, 50, 20});
    ProbeView* knob = addProbe(*frame, {60, 0, 90, 30});
    frame->setFocusView(field);
    frame->setFocusView(knob);
    EXPECT_EQ(field->focusLosses, 1) << "a new focus view ends the previous one";
    EXPECT_EQ(knob->focusLosses, 0);

    // The press ends knob's focus and clears the focus view first, then knob still gets the press.
    press(*frame, WM_LBUTTONDOWN, 70, 10);
    EXPECT_EQ(knob->focusLosses, 1);
    EXPECT_EQ(frame->getFocusView(), nullptr);
    EXPECT_EQ(knob->presses.size(), 1u);
}

// The edit window of the focus view asks its parent, the frame's window, for its colours.
TEST_F(EditorFrameTest, EntryColoursComeFromTheFocusViewWithAFreshBrushEachTime) {
    auto frame = makeFrame();
    PixelCanvas canvas(4, 4, ColorBlack);
    // WM_CTLCOLOREDIT carries the edit control's DC in wParam. The frame sets the text and
    // background colours on that DC and returns the background brush.
    auto ask = [&] {
        return reinterpret_cast<HBRUSH>(SendMessageA(frame->getWindow(), WM_CTLCOLOREDIT,
                                                     reinterpret_cast<WPARAM>(canvas.dc()), 0));
    };
    ProbeView* plain = addProbe(*frame, {0, 0, 10, 10});
    frame->setFocusView(plain);
    // When the focus view has no text entry, the frame answers with the system window brush.
    EXPECT_EQ(ask(), GetSysColorBrush(COLOR_WINDOW)) << "a view without an entry: the default";

    auto* entry = new EntryProbe({20, 0, 60, 10});
    frame->addChild(entry);
    frame->setFocusView(entry);
    const HBRUSH first = ask();
    EXPECT_EQ(first, entry->brush) << "the view keeps the brush it is given";
    EXPECT_EQ(GetTextColor(canvas.dc()), RGB(10, 20, 30));
    EXPECT_EQ(GetBkColor(canvas.dc()), RGB(200, 150, 100));
    EXPECT_EQ(brushDescription(first).lbColor, RGB(200, 150, 100));
    EXPECT_EQ(brushDescription(first).lbStyle, UINT(BS_SOLID));

    // Every request makes a new brush and deletes the previous one, so GetObjectType on the old
    // handle returns 0. The last brush is deleted by the test.
    const HBRUSH second = ask();
    EXPECT_EQ(second, entry->brush);
    EXPECT_EQ(GetObjectType(first), 0u) << "the previous brush is deleted, not leaked";
    DeleteObject(second);
}

TEST_F(EditorFrameTest, NoIdleRedrawBeforeTheFirstPaintThenOneFullRepaint) {
    auto frame = makeFrame();
    ProbeView* a = addProbe(*frame, {0, 0, 20, 20});
    ProbeView* b = addProbe(*frame, {30, 0, 50, 20});
    // Before the first paint, idle redraws draw nothing, even though new views start out needing a
    // redraw.
    for (int i = 0; i < 3; ++i)
        frame->idleRedraw();
    EXPECT_EQ(a->paints, 0);
    EXPECT_EQ(b->paints, 0);

    firstPaint(*frame);
    EXPECT_EQ(a->paints, 1);
    EXPECT_EQ(b->paints, 1);
    // b is now clean, while a keeps its flag, because a full paint leaves each child's flag as it
    // was.
    b->setNeedsRedraw(false);

    frame->idleRedraw(); // the frame's own flag: everything once more
    EXPECT_EQ(a->paints, 2);
    EXPECT_EQ(b->paints, 2);
    EXPECT_FALSE(frame->needsRedraw());
    frame->idleRedraw(); // now only the view that still needs it
    EXPECT_EQ(a->paints, 3);
    EXPECT_EQ(b->paints, 2);
    // After painting a, no view needs a redraw, so the next idle redraw paints nothing.
    EXPECT_FALSE(frame->anyNeedsRedraw());
    frame->idleRedraw();
    EXPECT_EQ(a->paints, 3);
}

TEST_F(EditorFrameTest, FullPaintKeepsEachChildsRedrawFlag) {
    auto frame = makeFrame();
    ProbeView* clean = addProbe(*frame, {0, 0, 20, 20});
    ProbeView* dirty = addProbe(*frame, {30, 0, 50, 20});
    // clean is cleared before the paint. The full paint draws both views but leaves each flag
    // unchanged.
    clean->setNeedsRedraw(false);
    InvalidateRect(frame->getWindow(), nullptr, TRUE);
    firstPaint(*frame);
    EXPECT_EQ(clean->paints, 1);
    EXPECT_EQ(dirty->paints, 1);
    EXPECT_FALSE(clean->needsRedraw());
    EXPECT_TRUE(dirty->needsRedraw());
}

TEST_F(EditorFrameTest, PaintDrawsTheBackdropUnderTheChildrenAndHoldsAReference) {
    auto frame = makeFrame();
    auto* backdrop = new Bitmap(GradientBitmap);
    // Setting the same backdrop again adds no second hold: the count is the creator's one plus the
    // frame's one.
    frame->setBackdrop(backdrop);
    frame->setBackdrop(backdrop);
    EXPECT_EQ(backdrop->referenceCount(), 2);
    PixelCanvas canvas(50, 20, ColorBlack);
    // The surface draws straight onto the 50 x 20 canvas.
    DrawSurface surface(frame.get(), canvas.dc(), nullptr);
    frame->paint(&surface);
    // Pixel (x, y) of the gradient is (6x, 20y, 90), so (39, 9) gives (234, 180, 90). The backdrop
    // is 40 pixels wide, so x 40 stays black.
    EXPECT_EQ(canvas.at(39, 9), (Color{39 * 6, 9 * 20, 90, 0}));
    EXPECT_EQ(canvas.at(40, 9), ColorBlack);
    frame.reset();
    // Destroying the frame gives back its reference. The test then releases its own, which is the
    // last.
    EXPECT_EQ(backdrop->referenceCount(), 1);
    backdrop->release();
}

// The backdrop goes first, the children over it, and the modal view over everything: on the
// 40 x 10 gradient the child fills x 5..23, y 2..8 and the modal view x 15..33, y 4..6.
TEST_F(EditorFrameTest, PaintLaysTheBackdropThenTheChildrenThenTheModalView) {
    const Color childColour{255, 0, 0, 0}, modalColour{0, 200, 0, 0};
    auto frame = makeFrame();
    auto* backdrop = new Bitmap(GradientBitmap);
    frame->setBackdrop(backdrop);
    // From here on the frame holds the only reference to the backdrop.
    backdrop->release();
    frame->addChild(new SolidView({4, 1, 24, 9}, childColour));
    SolidView modal({14, 3, 34, 7}, modalColour);
    ASSERT_TRUE(frame->installModalView(&modal));
    PixelCanvas canvas(50, 20, ColorBlack);
    DrawSurface surface(frame.get(), canvas.dc(), nullptr);
    frame->paint(&surface);

    struct Pixel {
        int x, y;
        Color colour;
        const char* shows;
    };
    const Pixel pixels[] = {
        {20, 5, modalColour, "modal view over the child"},
        {15, 4, modalColour, "modal view over the child"},
        {23, 6, modalColour, "modal view over the child"},
        {10, 5, childColour, "child over the backdrop"},
        {20, 2, childColour, "child over the backdrop"},
        {30, 5, modalColour, "modal view over the backdrop"},
        {2, 5, {12, 100, 90, 0}, "backdrop"},
        {38, 8, {228, 160, 90, 0}, "backdrop"},
        {45, 15, ColorBlack, "nothing"},
    };
    for (const Pixel& p : pixels)
        EXPECT_EQ(canvas.at(p.x, p.y), p.colour) << "(" << p.x << ", " << p.y << "): " << p.shows;
    // The modal view is a local that is destroyed before the frame, so it must be uninstalled
    // first.
    frame->installModalView(nullptr);
}

TEST_F(EditorFrameTest, ChildListGrowsByTenAndKeepsItsOrder) {
    auto frame = makeFrame();
    std::vector<ProbeView*> views;
    // Ten children fill the first capacity of 10, and the eleventh makes it grow to 20.
    for (int i = 0; i < 10; ++i)
        views.push_back(addProbe(*frame, {i, 0, i + 5, 5}));
    EXPECT_EQ(frame->getChildCapacity(), 10);
    views.push_back(addProbe(*frame, {10, 0, 15, 5}));
    EXPECT_EQ(frame->getChildCapacity(), 20);
    ASSERT_EQ(frame->getChildCount(), 11);
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(frame->getChild(i), views[i]);
        EXPECT_EQ(views[i]->getFrame(), frame.get());
        EXPECT_EQ(views[i]->attaches, 1);
        EXPECT_EQ(views[i]->referenceCount(), 1) << "the frame took the creator's reference";
    }

    // Removing with true releases and destroys the view. Later children move down one place and
    // keep their order.
    EXPECT_TRUE(frame->removeChild(views[3], true));
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(frame->hasChild(views[3]));
    EXPECT_EQ(frame->getChild(3), views[4]);
    EXPECT_EQ(frame->getChild(9), views[10]);
    // false leaves the frame's reference with the caller, so after this extra retain two releases
    // are needed before the view is destroyed.
    views[5]->retain();
    EXPECT_TRUE(frame->removeChild(views[5], false));
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(views[5]->detaches, 1);
    views[5]->release();
    views[5]->release();
    EXPECT_EQ(destroyed, 2);

    // A focus view is still set when the frame is destroyed. The 11 counts the 2 removed views
    // plus the 9 the frame still held.
    frame->setFocusView(views[0]);
    frame.reset();
    EXPECT_EQ(destroyed, 11) << "the frame releases every child it still holds";
}

TEST_F(EditorFrameTest, HostDestroyingItsWindowFirstLeavesAFrameThatIsSafeToDelete) {
    auto frame = makeFrame();
    ProbeView* view = addProbe(*frame, {0, 0, 20, 20});
    firstPaint(*frame);
    // The test holds its own reference to check later whether the registration let go of the
    // target.
    IDropTarget* target = registeredDropTarget(frame->getWindow());
    ASSERT_NE(target, nullptr);

    EXPECT_EQ(frame->getParentWindow(), host.handle());
    // Destroying the host also destroys the frame's child window. The frame must notice, forget
    // its parent and turn off drops.
    DestroyWindow(host.handle());
    EXPECT_FALSE(frame->isWindowOpen());
    EXPECT_EQ(frame->getParentWindow(), nullptr);
    EXPECT_FALSE(frame->isDropEnabled());
    // A count of 0 means the registration released its reference when the window was destroyed.
    EXPECT_EQ(target->Release(), 0u) << "the registration went with the window";
    view->setNeedsRedraw(true);
    frame->idleRedraw();
    // paints stays at the 1 from the first paint: with no window, an idle redraw draws nothing.
    EXPECT_EQ(view->paints, 1);

    frame.reset();
    EXPECT_EQ(destroyed, 1);
    // Deleting the frame still releases its child and unregisters the class, even though its
    // window is already gone.
    EXPECT_FALSE(classRegistered());
}

TEST_F(EditorFrameTest, DropTargetIsRegisteredWithTheWindowAndFreedWithTheFrame) {
    auto frame = makeFrame();
    EXPECT_TRUE(frame->isDropEnabled());
    IDropTarget* target = registeredDropTarget(frame->getWindow());
    ASSERT_NE(target, nullptr);
    // Enabling again while already registered reports success without registering a second time.
    EXPECT_TRUE(frame->enableDropTarget(true)) << "a second registration is not attempted";
    frame.reset();
    // Reaching 0 shows the frame released its hold on the target when it was destroyed.
    EXPECT_EQ(target->Release(), 0u) << "only this test's reference was left";
}
