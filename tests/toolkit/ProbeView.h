#pragma once

#include "View.h"

#include <string>
#include <vector>

// A view that records the calls it receives.
class ProbeView : public View {
public:
    explicit ProbeView(const Rect& bounds, int* destroyed = nullptr)
        : View(bounds), destroyed(destroyed) {}
    ~ProbeView() override {
        if (destroyed) ++*destroyed;
    }

    // Like every control, painting clears its own redraw flag.
    void paint(DrawSurface*) override {
        ++paints;
        setNeedsRedraw(false);
    }
    void onMouseDown(DrawSurface*, Point& where) override { presses.push_back(where); }
    bool acceptDrop(void** items, std::int32_t count, std::int32_t kind, Point&) override;
    void leaveFocus(DrawSurface*) override { ++focusLosses; }
    bool detachedFrom(View*) override {
        ++detaches;
        return true;
    }
    bool attachedTo(View*) override {
        ++attaches;
        return true;
    }

    bool takesDrops{false};
    int paints{0};
    int focusLosses{0};
    int attaches{0};
    int detaches{0};
    std::vector<Point> presses;
    // What the last offered drop carried: the kind, the count, and the texts.
    int dropKind{-1};
    int dropCount{0};
    std::vector<std::string> dropped;

private:
    int* destroyed;
};
