#pragma once

// A one-line progress bar on a terminal, redrawn in place. Off the terminal (a pipe, a log
// file) it prints nothing, so scripts see only the results.

#include <cstdint>
#include <cstdio>

class ProgressBar {
public:
    ProgressBar(std::FILE* stream, std::int64_t total);
    ~ProgressBar(); // ends the line if anything was drawn
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void update(std::int64_t done);

private:
    std::FILE* out;
    std::int64_t total;
    bool enabled;
    int shownPercent{-1};
};
