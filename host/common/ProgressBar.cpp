/*
 * Draws a 40-character bar, rewritten in place after a carriage return, only on a terminal and
 * only when the whole percentage changes.
 */
#include "ProgressBar.h"

#include <algorithm>
#include <unistd.h>

namespace {
constexpr int Width = 40;
}

ProgressBar::ProgressBar(std::FILE* stream, std::int64_t totalWork)
    : out(stream), total(std::max<std::int64_t>(totalWork, 1)), enabled(isatty(fileno(stream))) {}

ProgressBar::~ProgressBar() {
    if (enabled && shownPercent >= 0) std::fputc('\n', out);
}

void ProgressBar::update(std::int64_t done) {
    if (!enabled) return;
    // Total is at least 1, so this never divides by zero. Done 30 of 120 gives 25%, with 10 of the
    // 40 marks filled.
    int percent = int(std::clamp<std::int64_t>(done * 100 / total, 0, 100));
    if (percent == shownPercent) return;
    shownPercent = percent;
    int filled = percent * Width / 100;
    std::fprintf(out, "\r[%.*s%*s] %3d%%", filled, "########################################",
                 Width - filled, "", percent);
    std::fflush(out);
}
