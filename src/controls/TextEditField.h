#pragma once

// A value display with a text of its own that the user edits in an entry laid over the field
// (on Windows the system's edit window). A click (a double click with StyleDoubleClickEdit) opens
// the window; Return, a click elsewhere in the editor or the window losing the keyboard focus ends
// the entry, and Escape ends it with the text it started with. The listener hears of an entry only
// when it changed the text; the field's value is never touched, so the listener reads the text
// itself.

#include "TextEntryHolder.h"
#include "ValueDisplay.h"

#include <cstdint>
#include <optional>

using TextFormatter = void (*)(const char* text, char* out);
using TextFormatterWithData = void (*)(const char* text, char* out, void* data);

class TextEditField : public ValueDisplay, public TextEntryHolder {
public:
    // `text` is cut to TextCapacity - 1 characters.
    TextEditField(const Rect& bounds, ControlListener* listener, std::int32_t tag, const char* text,
                  Bitmap* background, std::int32_t style);
    // An entry still open is closed without a report: the listener may be gone already.
    ~TextEditField() override;

    void onMouseDown(DrawSurface* s, Point& where) override;
    // Opens the edit window over the field, with all of its text selected.
    void enterFocus(DrawSurface* s) override;
    // Takes the edited text, closes the window, reports a changed text and repaints; without a
    // surface it draws on one of its own.
    void leaveFocus(DrawSurface* s) override;

    // Ignores null; the field is repainted only when the text changes. Cut like the constructor's.
    virtual void setText(const char* newText);
    // Copies into `out`, of TextCapacity characters; ignores null.
    virtual void copyText(char* out);
    virtual void setTextFormatterWithData(TextFormatterWithData f, void* data);
    virtual void setTextFormatter(TextFormatter f) { textFormatter = f; }

    // True for the second of two clicks closer than the double-click time, by the editor's
    // clock; every click without an editor counts as one.
    bool isDoubleClick();

    // What the frame colours the edit window with.
    Color entryTextColor() override { return getLabelColor(); }
    Color entryBackgroundColor() override { return getBoxColor(); }
    std::uint32_t getDoubleClickTime() const { return doubleClickTime; }
#ifdef _WIN32
    HBRUSH& entryBrushSlot() override { return entryBrush; }
    HWND getEntryWindow() const { return entryWindow; }
    HFONT getEntryFont() const { return entryFont; }
#else
    void entryKey(unsigned long keySymbol, const char* typed) override;
    void entryFocusLost() override;
    bool isEntryOpen() const { return entryOpen; }
    const char* getEntryText() const { return entryText; }
#endif

protected:
    void displayText(char* out) override;

private:
    // Return, Escape and the loss of the keyboard focus end the entry.
    void endEntry();
    // After the entry closed: reports a text that differs from `before` and repaints, on `s` or
    // else on a surface of its own.
    void finishEntry(DrawSurface* s, const char* before);
    // The window system's half.
    static std::uint32_t systemDoubleClickTime();
#ifdef _WIN32
    static LRESULT CALLBACK entryProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static TextEditField* fieldOf(HWND window);
    HWND createEntryWindow(DrawSurface* s);
    HFONT createEntryFont();
    void cancelEntry();
    void closeEntryWindow();
    // The edit window is going, whoever destroys it: the field lets go of it.
    void entryWindowGone(HWND window);
    void releaseEntryBrush();
    void freeEntryObjects();

    HBRUSH entryBrush{nullptr};
    HWND entryWindow{nullptr};
    HFONT entryFont{nullptr};
#else
    void drawEntry(DrawSurface* s);
    void closeEntry();

    bool entryOpen{false};
    bool entryAllSelected{false}; // the first key typed replaces the whole text
    std::size_t entryCaret{0};
    char entryText[TextCapacity]{};
#endif
    char text[TextCapacity]{};
    // Tick count of a first click still waiting for its second; none after a double click.
    std::optional<std::uint32_t> lastClickTime;
    std::uint32_t doubleClickTime; // milliseconds
    TextFormatter textFormatter{nullptr};
    TextFormatterWithData textFormatterWithData{nullptr};
};
