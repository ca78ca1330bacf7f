/*
 * Drives a text field through real keyboard and mouse input. A click, or a timely second click in
 * double-click style, opens a native Edit window over the field. Return, Escape or a click
 * elsewhere ends the entry, and the field keeps or drops the typed text. Helpers type keys, read
 * window text and check that GDI objects were deleted. Further tests cover the host closing
 * mid-entry, the field removed mid-entry, setText's 255-character limit and the formatter hooks,
 * whose result is compared pixel by pixel with the reference label drawing.
 */
#include "TextEditField.h"
#include "ControlBench.h"
#include "LabelReference.h"
#include "Opcodes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

namespace {

constexpr std::int32_t FieldTag = 7;
constexpr Rect FieldBounds{20, 20, 119, 39};

// Digits and capital letters are their own virtual-key codes; without Shift they type as digits
// and small letters.
void typeKeys(const char* keys) {
    // Stops at the terminating zero, so an empty string types nothing.
    for (const char* k = keys; *k; ++k)
        sendInput({key(WORD(*k), true), key(WORD(*k), false)});
}

void typeKey(WORD virtualKey) { sendInput({key(virtualKey, true), key(virtualKey, false)}); }

std::string windowText(HWND window) {
    // The buffer is larger than the 255-character entry limit, so an entry's text is never cut
    // short here.
    char text[300] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
}

std::string fieldText(TextEditField& field) {
    char text[TextEditField::TextCapacity];
    field.copyText(text);
    return text;
}

// GetObjectType returns 0 for a handle that no longer names a GDI object, so a true result means
// the font or brush was deleted.
bool deleted(HGDIOBJ object) { return GetObjectType(object) == 0; }

// The text goes in as an argument, not as the format, so a "%d" inside it stays literal: "40%d"
// becomes "<40%d>".
void bracketed(const char* text, char* out) { std::snprintf(out, 256, "<%s>", text); }

void withUnit(const char* text, char* out, void* unit) {
    // The data pointer is the unit string passed to setTextFormatterWithData; "40%d" with "Hz"
    // becomes "40%d Hz".
    std::snprintf(out, 256, "%s %s", text, static_cast<const char*>(unit));
}

class TextEditFieldTest : public ControlBench {
protected:
    void SetUp() override {
        ControlBench::SetUp();
        field = place(new TextEditField(FieldBounds, &listener, FieldTag, "abc", nullptr, 0));
    }
    // Clicks the field and waits for its entry; the edit window paints once, so that it has
    // asked the frame for its colours.
    HWND openEntry() {
        // (50, 30) lies inside the field's bounds of 20..119 by 20..39.
        pressAt(50, 30);
        HWND entry = field->getEntryWindow();
        // Painting now makes the Edit window send WM_CTLCOLOREDIT, which is what creates the
        // field's entry brush.
        if (entry) UpdateWindow(entry);
        return entry;
    }
    void press(WORD virtualKey) {
        typeKey(virtualKey);
        // Ending keys are handled asynchronously, so messages are pumped until the entry window is
        // gone.
        pumpUntil([&] { return field->getEntryWindow() == nullptr; });
    }

    TextEditField* field{nullptr};
};

} // namespace

TEST_F(TextEditFieldTest, ClickOpensAnEditWindowOverTheFieldInItsColoursAndFont) {
    field->setLabelColor({10, 20, 30, 0});
    field->setBoxColor({200, 220, 240, 0});
    field->setLabelFont(FontLarge);
    HWND entry = openEntry();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(frame()->getFocusView(), field);
    EXPECT_EQ(GetFocus(), entry);

    char className[16];
    GetClassNameA(entry, className, sizeof className);
    EXPECT_EQ(lstrcmpiA(className, "Edit"), 0);
    EXPECT_EQ(GetParent(entry), frame()->getWindow());
    RECT area;
    GetWindowRect(entry, &area);
    MapWindowPoints(nullptr, frame()->getWindow(), reinterpret_cast<POINT*>(&area), 2);
    EXPECT_EQ(area.left, 20);
    EXPECT_EQ(area.top, 20);
    // The bounds span 20..119, a difference of 99, yet the window is 100 wide because the right
    // edge counts as a column.
    EXPECT_EQ(area.right - area.left, 100) << "the right column is part of the field";
    EXPECT_EQ(area.bottom - area.top, 20);
    const DWORD style = DWORD(GetWindowLongA(entry, GWL_STYLE));
    EXPECT_EQ(style & (ES_CENTER | ES_RIGHT), DWORD(ES_CENTER)) << "centred like the label";
    EXPECT_TRUE(style & ES_AUTOHSCROLL);
    EXPECT_FALSE(style & WS_BORDER);

    EXPECT_EQ(windowText(entry), "abc");
    // Both start at 9 so that a message leaving them unwritten cannot pass for a selection from 0.
    DWORD start = 9, end = 9;
    SendMessageA(entry, EM_GETSEL, WPARAM(&start), LPARAM(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 3u) << "all of the text is selected";
    EXPECT_EQ(SendMessageA(entry, EM_GETLIMITTEXT, 0, 0), 255);

    LOGFONTA font{};
    // The font the Edit window actually uses is read back, not the one the field was given.
    GetObjectA(HFONT(SendMessageA(entry, WM_GETFONT, 0, 0)), sizeof font, &font);
    EXPECT_STREQ(font.lfFaceName, "Arial");
    EXPECT_EQ(font.lfHeight, -14);
    EXPECT_EQ(font.lfWeight, FW_NORMAL);

    // The window asked its parent for its colours while it painted.
    ASSERT_NE(field->entryBrushSlot(), nullptr);
    LOGBRUSH brush{};
    GetObjectA(field->entryBrushSlot(), sizeof brush, &brush);
    EXPECT_EQ(brush.lbColor, RGB(200, 220, 240));
    PixelCanvas canvas(2, 2, ColorBlack);
    // WM_CTLCOLOREDIT is sent by hand with the canvas's DC so the text and background colours the
    // frame sets can be read from it.
    SendMessageA(frame()->getWindow(), WM_CTLCOLOREDIT, WPARAM(canvas.dc()), LPARAM(entry));
    EXPECT_EQ(GetTextColor(canvas.dc()), RGB(10, 20, 30));
    EXPECT_EQ(GetBkColor(canvas.dc()), RGB(200, 220, 240));
}

enum class Ending { Return, Escape, ClickElsewhere };

struct EntryCase {
    const char* what;
    const char* keys;
    const char* typed; // what the edit window holds before the entry ends
    Ending ending;
    const char* kept;
    size_t reports;
};

// Lets googletest print a failing case by its description instead of as raw bytes.
void PrintTo(const EntryCase& c, std::ostream* out) { *out << c.what; }

class TextEntry : public TextEditFieldTest, public testing::WithParamInterface<EntryCase> {};

// Typed with real keys into the focused edit window; the listener hears of an entry once, and
// only when the text differs from the text before it.
TEST_P(TextEntry, ReportsOnceAndOnlyWhenTheTextChanged) {
    const EntryCase& c = GetParam();
    HWND entry = openEntry();
    ASSERT_NE(entry, nullptr);
    typeKeys(c.keys);
    // Typed keys arrive asynchronously; the failure message shows what the window holds instead.
    ASSERT_TRUE(pumpUntil([&] { return windowText(entry) == c.typed; })) << windowText(entry);
    // The handles are taken before the entry ends, because ending it clears the field's slots and
    // deletes the objects.
    HFONT font = field->getEntryFont();
    HBRUSH brush = field->entryBrushSlot();

    switch (c.ending) {
    case Ending::Return: press(VK_RETURN); break;
    case Ending::Escape: press(VK_ESCAPE); break;
    // (200, 150) is outside the field, so the press ends the entry by moving focus away.
    case Ending::ClickElsewhere: pressAt(200, 150); break;
    }
    EXPECT_EQ(field->getEntryWindow(), nullptr);
    EXPECT_FALSE(IsWindow(entry));
    EXPECT_EQ(frame()->getFocusView(), nullptr);
    EXPECT_TRUE(deleted(font));
    EXPECT_TRUE(deleted(brush));
    EXPECT_EQ(field->entryBrushSlot(), nullptr);
    EXPECT_EQ(fieldText(*field), c.kept);
    // A report comes only from a kept, changed text: Escape and an unchanged or retyped "abc" give
    // none.
    ASSERT_EQ(listener.reports.size(), c.reports);
    for (const Report& r : listener.reports) {
        EXPECT_EQ(r.tag, FieldTag);
        EXPECT_EQ(r.value, 0.0f) << "the field never changes its value";
    }
    EXPECT_FALSE(field->needsRedraw()) << "repainted with its new text";
}

// The descriptions contain spaces and commas, which test names may not, so cases are named by
// index.
INSTANTIATE_TEST_SUITE_P(
    Endings, TextEntry,
    testing::Values(EntryCase{"Return, changed", "42", "42", Ending::Return, "42", 1},
                    EntryCase{"Return, unchanged", "", "abc", Ending::Return, "abc", 0},
                    EntryCase{"Return, same text typed again", "ABC", "abc", Ending::Return, "abc",
                              0},
                    EntryCase{"click, changed", "42", "42", Ending::ClickElsewhere, "42", 1},
                    EntryCase{"click, unchanged", "", "abc", Ending::ClickElsewhere, "abc", 0},
                    EntryCase{"Escape", "42", "42", Ending::Escape, "abc", 0}),
    [](const testing::TestParamInfo<EntryCase>& info) { return std::to_string(info.index); });

struct ClickTimes {
    std::uint32_t first, second; // editor tick counts
    bool opens;
};

class DoubleClickTiming : public TextEditFieldTest,
                          public testing::WithParamInterface<ClickTimes> {};

// The editor's clock only moves when the test moves it.
TEST_P(DoubleClickTiming, SecondClickWithinTheDoubleClickTimeOpensTheEntry) {
    const ClickTimes c = GetParam();
    field->setBoxStyle(StyleDoubleClickEdit);
    // The editor's tick count is whatever the test sets here, so the gap between clicks is exact.
    clock.time = c.first;
    pressAt(50, 30);
    EXPECT_EQ(field->getEntryWindow(), nullptr) << "a single click";
    // The cases expect the gap to be taken modulo 2^32: 0xFFFFFF00 to 0x10 is 272 ticks, under the
    // 500 limit, while exactly 500 ticks does not open.
    clock.time = c.second;
    pressAt(50, 30);
    EXPECT_EQ(field->getEntryWindow() != nullptr, c.opens);
}

// The system's double-click time is at least 250 ms; these cases assume Wine's 500.
INSTANTIATE_TEST_SUITE_P(Times, DoubleClickTiming,
                         testing::Values(ClickTimes{1000, 1499, true},
                                         ClickTimes{1000, 1500, false},
                                         ClickTimes{1000, 1000, true},
                                         ClickTimes{0x80000000u, 0x80000064u, true},
                                         ClickTimes{0xFFFFFF00u, 0x00000010u, true}));

TEST_F(TextEditFieldTest, AClickAfterADoubleClickStartsANewPair) {
    // The field's double-click time is the system value, but never less than 250.
    ASSERT_EQ(field->getDoubleClickTime(), std::uint32_t(std::max(GetDoubleClickTime(), 250u)));
    field->setBoxStyle(StyleDoubleClickEdit);
    pressAt(50, 30);
    pressAt(50, 30);
    ASSERT_NE(field->getEntryWindow(), nullptr);
    press(VK_RETURN);
    // Within the double-click time of the previous click, yet that click already completed a pair,
    // so this one starts a new pair.
    clock.time += 10;
    pressAt(50, 30);
    EXPECT_EQ(field->getEntryWindow(), nullptr) << "a third quick click is a first click";
    clock.time += 10;
    pressAt(50, 30);
    EXPECT_NE(field->getEntryWindow(), nullptr);
}

TEST_F(TextEditFieldTest, RightClickOpensNothing) {
    movePointerTo(frame()->getWindow(), 50, 30);
    sendInput({mouseButton(MOUSEEVENTF_RIGHTDOWN)});
    // The right button stays held while messages are pumped, so even a long right press opens
    // nothing.
    pumpFor(2000);
    sendInput({mouseButton(MOUSEEVENTF_RIGHTUP)});
    pumpMessages();
    EXPECT_EQ(field->getEntryWindow(), nullptr);
    EXPECT_EQ(frame()->getFocusView(), nullptr);
}

class HostClosing : public TextEditFieldTest, public testing::WithParamInterface<bool> {};

// The host destroys its window, and the editor's with it, while an entry is open: with the
// keyboard focus in the entry, or with an entry that never got it (its host window disabled,
// so only the window's destruction tells the field). The field ends up idle, and a later entry
// in a new editor works.
TEST_P(HostClosing, LeavesTheFieldIdleAndLaterEntriesWorking) {
    const bool focused = GetParam();
    if (focused) {
        openEntry();
    } else {
        // With the host window disabled the entry cannot take keyboard focus, so it is opened
        // through enterFocus rather than by a click.
        EnableWindow(window.handle(), FALSE);
        frame()->setFocusView(field);
        field->enterFocus(nullptr);
    }
    HWND entry = field->getEntryWindow();
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(GetFocus() == entry, focused);
    HFONT font = field->getEntryFont();

    // Destroying the host window takes the editor's window and the open entry with it, without any
    // ending key.
    DestroyWindow(window.handle());
    pumpMessages();
    EXPECT_FALSE(IsWindow(entry));
    EXPECT_EQ(field->getEntryWindow(), nullptr);
    EXPECT_EQ(frame()->getFocusView(), nullptr);
    EXPECT_TRUE(deleted(font));
    EXPECT_TRUE(listener.reports.empty()) << "the text was not changed";

    HostWindow reopened;
    // The editor is closed and reopened on a new host window, and a fresh field placed, to show
    // entries work again afterwards.
    host.dispatch(OpEditorClose, 0, 0, nullptr);
    host.dispatch(OpEditorOpen, 0, 0, reopened.handle());
    field = place(new TextEditField(FieldBounds, &listener, FieldTag, "abc", nullptr, 0));
    UpdateWindow(frame()->getWindow());
    pumpMessages();
    HWND next = openEntry();
    ASSERT_NE(next, nullptr);
    typeKeys("7");
    ASSERT_TRUE(pumpUntil([&] { return windowText(next) == "7"; }));
    press(VK_RETURN);
    EXPECT_EQ(listener.reports.size(), 1u);
    EXPECT_EQ(fieldText(*field), "7");
}

INSTANTIATE_TEST_SUITE_P(Focus, HostClosing, testing::Bool());

TEST_F(TextEditFieldTest, FieldDestroyedMidEntryClosesItsWindowWithoutAReport) {
    HWND entry = openEntry();
    ASSERT_NE(entry, nullptr);
    typeKeys("4");
    ASSERT_TRUE(pumpUntil([&] { return windowText(entry) == "4"; }));
    HFONT font = field->getEntryFont();
    HBRUSH brush = field->entryBrushSlot();

    // Removing the field while its entry is open must destroy the Edit window and delete its font
    // and brush.
    frame()->removeChild(field, true);
    EXPECT_FALSE(IsWindow(entry));
    EXPECT_TRUE(deleted(font));
    EXPECT_TRUE(deleted(brush));
    EXPECT_EQ(frame()->getFocusView(), nullptr) << "the frame keeps no pointer to it";
    // A click elsewhere would end an open entry; here it produces no report at all.
    pressAt(200, 150);
    EXPECT_TRUE(listener.reports.empty());
}

TEST(TextEditField, SetTextMarksARedrawOnlyForANewTextAndKeeps255Characters) {
    TextEditField field(FieldBounds, nullptr, 0, "abc", nullptr, 0);
    field.setNeedsRedraw(false);
    field.setText("abc");
    // Neither the same text nor a null pointer counts as new, so no redraw is marked and the text
    // stays.
    field.setText(nullptr);
    EXPECT_FALSE(field.needsRedraw());
    EXPECT_EQ(fieldText(field), "abc");
    field.setText("abd");
    EXPECT_TRUE(field.needsRedraw());
    EXPECT_EQ(fieldText(field), "abd");

    const std::string longText(300, 'x');
    field.setText(longText.c_str());
    // 300 characters are cut to the first 255, both by setText and by the constructor.
    EXPECT_EQ(fieldText(field), longText.substr(0, 255));
    TextEditField built(FieldBounds, nullptr, 0, longText.c_str(), nullptr, 0);
    EXPECT_EQ(fieldText(built), longText.substr(0, 255));
}

// Compared with the expected text drawn directly over the black box the canvas starts as.
TEST(TextEditField, ShowsItsTextAsItsTextFormattersWriteIt) {
    struct Case {
        TextFormatter formatter;
        TextFormatterWithData formatterWithData;
        const char* shown;
    };
    // A writable array, because the formatter receives its data as a plain void pointer.
    char unit[] = "Hz";
    // The bounds 0..69 by 0..19 cover the whole 70 x 20 canvas.
    const Rect bounds{0, 0, 69, 19};
    for (Case c : {Case{nullptr, nullptr, "40%d"}, Case{bracketed, nullptr, "<40%d>"},
                   Case{bracketed, withUnit, "40%d Hz"}}) {
        // The text contains "%d" to show it is never used as a format string.
        TextEditField field(bounds, nullptr, 0, "40%d", nullptr, 0);
        if (c.formatter) field.setTextFormatter(c.formatter);
        if (c.formatterWithData) field.setTextFormatterWithData(c.formatterWithData, unit);
        PixelCanvas shown(70, 20, ColorBlack);
        PixelCanvas expected(70, 20, ColorBlack);
        paintOn(shown, field);
        // The reference uses the default look, without shadow and not opaque, matching how the
        // field draws its label.
        drawReferenceLabel(expected, c.shown, bounds);
        EXPECT_TRUE(samePixels(shown, expected)) << c.shown;
    }
}
