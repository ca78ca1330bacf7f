#pragma once

// The credits shown over the editor when its title strip is clicked, with a version line written
// across the picture; the next click inside it hides it again.

#include "Color.h"
#include "SplashPanel.h"

#include <cstddef>

class AboutPanel : public SplashPanel {
public:
    // `versionNumber` packs the major number in bits 16 to 31, the minor in 4 to 11, the sub
    // number in 0 to 3 and the build type in bits 12 (alpha), 13 (beta) and 14 (RC).
    AboutPanel(const Rect& clickArea, ControlListener* listener, std::int32_t tag, Bitmap* bitmap,
               const Rect& displayRect, const Point& displayOffset, const Point& versionTextTop,
               std::int32_t versionNumber);

    // Places the picture in the frame, centred across and a quarter of the free height down.
    void paint(DrawSurface* s) override;

    void setVersionTextColor(Color c) { versionTextColor = c; }

    // "Version 1.0 ", "Version 1.2.3 beta": the build type's word ends the line, empty or not.
    static void versionText(std::int32_t versionNumber, char* out, std::size_t size);

private:
    void placeInFrame();

    std::int32_t versionNumber;
    Point versionTextTop; // h: left inset of the line; v: its top below the picture's top
    Color versionTextColor{255, 213, 100, 0};
};
