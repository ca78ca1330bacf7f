/*
 * Shows the credits picture over the editor with a version line drawn on it. Each paint either
 * skips drawing, when the panel's value is 0 or the frame or picture is missing, or re-centres the
 * picture in the frame, lets SplashPanel draw it, and then writes the version text. The version
 * text is formatted from the packed version number into a one-line strip measured from the
 * picture's top. placeInFrame rewrites both displayRect and bounds, so the panel's own area moves
 * with the picture.
 */
#include "AboutPanel.h"

#include "Bitmap.h"
#include "DrawSurface.h"
#include "EditorFrame.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::int32_t VersionLineHeight = 15; // pixels

const char* buildTypeWord(std::int32_t versionNumber) {
    // Tested in this order, so if more than one type bit is set, alpha wins over beta and beta
    // over RC.
    if (versionNumber & 0x1000) return "alpha";
    if (versionNumber & 0x2000) return "beta";
    if (versionNumber & 0x4000) return "RC";
    return "";
}

} // namespace

AboutPanel::AboutPanel(const Rect& clickArea, ControlListener* listener, std::int32_t tag,
                       Bitmap* bitmap, const Rect& displayRect, const Point& displayOffset,
                       const Point& versionTextTop, std::int32_t versionNumber)
    : SplashPanel(clickArea, listener, tag, bitmap, displayRect, displayOffset),
      versionNumber(versionNumber), versionTextTop(versionTextTop) {}

void AboutPanel::versionText(std::int32_t versionNumber, char* out, std::size_t size) {
    const auto packed = std::uint32_t(versionNumber);
    const unsigned major = packed >> 16;
    // Example: 0x12023 gives major 1, minor 2, sub 3, and bit 13 adds "beta", giving "Version
    // 1.2.3 beta". The type bits 12 to 14 lie above the minor's bits 4 to 11, so they never change
    // the minor.
    const unsigned minor = (packed >> 4) & 0xFF;
    const unsigned sub = packed & 0xF;
    const char* word = buildTypeWord(versionNumber);
    if (sub == 0)
        std::snprintf(out, size, "Version %u.%u %s", major, minor, word);
    else
        std::snprintf(out, size, "Version %u.%u.%u %s", major, minor, sub, word);
}

// A picture larger than the frame starts at the frame's top-left corner, never above or left of
// it.
void AboutPanel::placeInFrame() {
    const std::int32_t w = backgroundBitmap->getWidth();
    const std::int32_t h = backgroundBitmap->getHeight();
    const Rect& area = frame->getBounds();
    // Example: a frame 300 by 200 with a picture 200 by 120 gives dx 50 and dy 20.
    const std::int32_t dx = std::max(0, (area.width() - w) / 2);
    const std::int32_t dy = std::max(0, (area.height() - h) / 4);
    displayRect = {dx, dy, dx + w, dy + h};
    // The panel's area follows the picture, so clicks and redraws cover the picture where it now
    // stands.
    bounds = displayRect;
}

void AboutPanel::paint(DrawSurface* s) {
    // A value of 0 means the panel is hidden; the redraw flag is still cleared so the panel is not
    // asked to paint again.
    if (getValue() == 0.0f || !frame || !backgroundBitmap) {
        setNeedsRedraw(false);
        return;
    }
    placeInFrame();
    SplashPanel::paint(s);
    char line[64];
    versionText(versionNumber, line, sizeof line);
    const std::int32_t top = displayRect.top + versionTextTop.v;
    s->selectFont(FontSmall, 0, 0);
    s->setTextColor(versionTextColor);
    s->drawText(
        line,
        {displayRect.left + versionTextTop.h, top, displayRect.right, top + VersionLineHeight},
        false, AlignCenter);
    setNeedsRedraw(false);
}
