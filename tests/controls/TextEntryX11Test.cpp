// The value field's own text entry on X11, where there is no edit control: a field in an
// editor's frame on a private X server, opened by a real click and typed into with real keys
// through XTest. Return commits, Escape cancels, the loss of the keyboard focus commits, and the
// entry holds no more than the field keeps.

#include "BitmapResource.h"
#include "ControlListener.h"
#include "EditorFrame.h"
#include "EffectBaseExt.h"
#include "PluginFactory.h"
#include "TextEditField.h"
#include "ToolkitEditor.h"

// GoogleTest before Xlib, whose macros (None, Bool) would break its names.
#include <gtest/gtest.h>

#include "SuiteDisplay.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

const BitmapResource bitmapResources[] = {{0, nullptr, 0}};

namespace {

constexpr Rect FieldBounds{20, 20, 120, 40};

class Plugin : public EffectBaseExt {
public:
    explicit Plugin(HostCallback callback) : EffectBaseExt(callback, 1, 1) {}
    void processAccumulating(float**, float**, std::int32_t) override {}
};

// An editor of one text field, which reports each text the user committed.
class FieldEditor : public ToolkitEditor, public ControlListener {
public:
    explicit FieldEditor(EffectBase* effect) : ToolkitEditor(effect) { rect = {0, 0, 100, 200}; }
    ~FieldEditor() override { closeEditor(); }
    std::int32_t openEditor(void* parent) override {
        ToolkitEditor::openEditor(parent);
        frame = new EditorFrame({0, 0, 200, 100}, parent, this);
        field = new TextEditField(FieldBounds, this, 0, "start", nullptr, 0);
        frame->addChild(field);
        return 1;
    }
    void closeEditor() override {
        delete frame;
        frame = nullptr;
    }
    void controlChanged(DrawSurface*, Control* control) override {
        char text[ValueDisplay::TextCapacity];
        static_cast<TextEditField*>(control)->copyText(text);
        reports.push_back(text);
    }

    TextEditField* field{nullptr};
    std::vector<std::string> reports;
};

std::intptr_t TESSALY_CDECL host(PluginRecord*, std::int32_t opcode, std::int32_t, std::intptr_t,
                                 void*, float) {
    return opcode == ReqVersion ? 2400 : 0;
}

class TextEntry : public SuiteDisplayTest {
protected:
    void SetUp() override {
        ASSERT_NE(x, nullptr);
        parent = shownWindow(200, 100);
        record = createPlugin<Plugin>(host);
        ASSERT_NE(record, nullptr);
        plugin = static_cast<Plugin*>(record->ownerObject);
        editor = placeAligned<FieldEditor>(plugin); // the plug-in owns its editor
        editor->openEditor(reinterpret_cast<void*>(std::uintptr_t(parent)));
        idle(); // the first paint
    }
    void TearDown() override {
        destroyPlugin(plugin);
        XDestroyWindow(x, parent);
        XSync(x, False);
    }

    void idle() {
        XSync(x, False); // the server has sent the editor what the hand did
        editor->idleTick();
    }
    void click(int px, int py) {
        int sx = 0;
        int sy = 0;
        Window child = 0;
        XTranslateCoordinates(x, parent, DefaultRootWindow(x), px, py, &sx, &sy, &child);
        XTestFakeMotionEvent(x, DefaultScreen(x), sx, sy, CurrentTime);
        XTestFakeButtonEvent(x, 1, True, CurrentTime);
        idle(); // the field reads the button as down while it takes the press
        XTestFakeButtonEvent(x, 1, False, CurrentTime);
        idle();
    }
    void key(KeySym symbol) {
        const KeyCode code = XKeysymToKeycode(x, symbol);
        XTestFakeKeyEvent(x, code, True, CurrentTime);
        XTestFakeKeyEvent(x, code, False, CurrentTime);
        idle();
    }
    std::string fieldText() {
        char text[ValueDisplay::TextCapacity];
        editor->field->copyText(text);
        return text;
    }

    Window parent{0};
    PluginRecord* record{nullptr};
    Plugin* plugin{nullptr};
    FieldEditor* editor{nullptr};
};

} // namespace

TEST_F(TextEntry, TypingReplacesTheSelectedTextAndReturnCommitsIt) {
    click(50, 30);
    ASSERT_TRUE(editor->field->isEntryOpen());
    EXPECT_STREQ(editor->field->getEntryText(), "start");
    key(XK_1);
    key(XK_2);
    key(XK_BackSpace);
    key(XK_7);
    key(XK_Return);
    EXPECT_FALSE(editor->field->isEntryOpen());
    EXPECT_EQ(fieldText(), "17");
    EXPECT_EQ(editor->reports, std::vector<std::string>{"17"});
}

TEST_F(TextEntry, EscapeEndsTheEntryWithTheTextItStartedWith) {
    click(50, 30);
    key(XK_9);
    key(XK_Escape);
    EXPECT_FALSE(editor->field->isEntryOpen());
    EXPECT_EQ(fieldText(), "start");
    EXPECT_TRUE(editor->reports.empty());
}

TEST_F(TextEntry, AClickElsewhereAndTheLossOfTheFocusCommit) {
    click(50, 30);
    key(XK_5);
    click(150, 80);
    EXPECT_FALSE(editor->field->isEntryOpen());
    EXPECT_EQ(fieldText(), "5");

    click(50, 30);
    key(XK_End);
    key(XK_6);
    XSetInputFocus(x, parent, RevertToParent, CurrentTime);
    idle();
    EXPECT_FALSE(editor->field->isEntryOpen());
    EXPECT_EQ(fieldText(), "56");
    EXPECT_EQ(editor->reports, (std::vector<std::string>{"5", "56"}));
}

TEST_F(TextEntry, HoldsNoMoreThanTheFieldKeeps) {
    click(50, 30);
    for (std::size_t i = 0; i < ValueDisplay::TextCapacity + 10; ++i) {
        const KeyCode code = XKeysymToKeycode(x, XK_a);
        XTestFakeKeyEvent(x, code, True, CurrentTime);
        XTestFakeKeyEvent(x, code, False, CurrentTime);
    }
    idle();
    key(XK_Return);
    EXPECT_EQ(fieldText(), std::string(ValueDisplay::TextCapacity - 1, 'a'));
}
