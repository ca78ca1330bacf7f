#pragma once

// What a display's text must look like, drawn straight through a surface in the display's
// default font and colours, centred, so that a test can compare the display's pixels with it.

#include "ToolkitTestSupport.h"
#include "ValueDisplay.h"

#include <gtest/gtest.h>

struct LabelLook {
    bool shadow{false}; // first in the default shadow colour, one pixel right and down
    bool opaque{false};
};

void drawReferenceLabel(PixelCanvas& canvas, const char* text, const Rect& r, LabelLook look = {});
void paintOn(PixelCanvas& canvas, ValueDisplay& display);
testing::AssertionResult samePixels(const PixelCanvas& a, const PixelCanvas& b);
