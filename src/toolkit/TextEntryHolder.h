#pragma once

// A view that, while it is the frame's focus view, shows a text entry over itself in these
// colours. On Windows the entry is the system's edit window, which asks its parent, the frame's
// window, for its colours; the frame answers from here and keeps the background brush it makes
// in the holder's slot, replacing the previous one. On X11 the entry is the holder's own, and
// the frame hands it the keys its window receives.

#include "Color.h"
#include "NativeTypes.h"

class TextEntryHolder {
public:
    virtual Color entryTextColor() = 0;
    virtual Color entryBackgroundColor() = 0;
#ifdef _WIN32
    // The holder deletes what it still holds here when its entry ends.
    virtual HBRUSH& entryBrushSlot() = 0;
#else
    // A key typed while the frame's window has the keyboard: its X11 key symbol and the Latin-1
    // text it types, empty for keys that type nothing.
    virtual void entryKey(unsigned long keySymbol, const char* typed) = 0;
    // The frame's window lost the keyboard focus.
    virtual void entryFocusLost() = 0;
#endif

protected:
    ~TextEntryHolder() = default; // never deleted through this interface
};
