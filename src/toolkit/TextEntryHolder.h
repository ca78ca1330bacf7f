#pragma once

// A view that, while it is the frame's focus view, shows a native edit window over itself. The
// edit window asks its parent, the frame's window, for its colours; the frame answers from here
// and keeps the background brush it makes in the holder's slot, replacing the previous one.

#include "Color.h"

#include <windows.h>

class TextEntryHolder {
public:
    virtual Color entryTextColor() = 0;
    virtual Color entryBackgroundColor() = 0;
    // The holder deletes what it still holds here when its entry ends.
    virtual HBRUSH& entryBrushSlot() = 0;

protected:
    ~TextEntryHolder() = default; // never deleted through this interface
};
