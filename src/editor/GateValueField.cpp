/*
 * A value field whose text is fetched anew from the plug-in at every paint, so the field shows the
 * plug-in's text even when its own value lags. A mouse press lets the base field edit the text,
 * then compares the text before and after. Only a changed text that the plug-in accepts updates
 * the value, repaints the field and tells the listener.
 */
#include "GateValueField.h"

#include "GatePlugin.h"

#include <algorithm>
#include <cstring>

GateValueField::GateValueField(const Rect& bounds, ControlListener* listener, std::int32_t tag,
                               Bitmap* background, const Point& backgroundOffset,
                               GatePlugin* plugin, std::int32_t maxChars)
    : TextEditField(bounds, listener, tag, nullptr, background, 0), plugin(plugin),
      maxChars(std::clamp(maxChars, 0, std::int32_t(TextCapacity) - 1)) {
    setBackgroundOffset(backgroundOffset);
}

void GateValueField::paint(DrawSurface* s) {
    char shown[TextCapacity] = "";
    plugin->parameterValueText(tag, shown);
    shown[maxChars] = '\0';
    setText(shown);
    TextEditField::paint(s);
    setNeedsRedraw(false);
}

void GateValueField::onMouseDown(DrawSurface* s, Point& where) {
    if (!acceptsMouse()) return;
    char before[TextCapacity];
    copyText(before);
    TextEditField::onMouseDown(s, where);
    char after[TextCapacity];
    copyText(after);
    // Unchanged text, or text the plug-in rejects, leaves the value and the listener untouched.
    if (std::strcmp(before, after) == 0 || !plugin->parameterFromText(tag, after)) return;
    value = plugin->getParameterValue(tag);
    paint(s);
    listener->controlChanged(s, this);
}
