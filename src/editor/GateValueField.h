#pragma once

// The editor's value field: always shows the plug-in's own display text of its parameter, cut
// to a few characters, over its part of the editor background. The editor refreshes its value
// from the plug-in, and that change is what makes it repaint.

#include "TextEditField.h"

class GatePlugin;

class GateValueField : public TextEditField {
public:
    GateValueField(const Rect& bounds, ControlListener* listener, std::int32_t tag,
                   Bitmap* background, const Point& backgroundOffset, GatePlugin* plugin,
                   std::int32_t maxChars);

    void paint(DrawSurface* s) override;
    // An entry whose text the plug-in accepts becomes the parameter's value. The entry window
    // is still open when the press returns, so this takes effect only for a text changed by then.
    void onMouseDown(DrawSurface* s, Point& where) override;

private:
    GatePlugin* plugin;
    std::int32_t maxChars; // below the text buffer's size
};
