/*
 * Records each drop offered to the view and answers it with takesDrops.
 */
#include "ProbeView.h"

bool ProbeView::acceptDrop(void** items, std::int32_t count, std::int32_t kind, Point&) {
    dropKind = kind;
    dropCount = count;
    dropped.clear();
    // A text drop carries a single string.
    int texts = kind == DroppedText ? 1 : count;
    for (int i = 0; i < texts; ++i)
        dropped.emplace_back(static_cast<const char*>(items[i]));
    return takesDrops;
}
