#include "OverlapWatch.h"

#include <algorithm>
#include <thread>

namespace {
constexpr std::uint64_t SpinsBeforeYielding = 1u << 16;
} // namespace

OverlapWatch::OverlapWatch(std::size_t threads) : members(threads), spans(threads) {}

void OverlapWatch::Member::beforeBlock() {
    round = owner.arrive();
    start = std::chrono::steady_clock::now();
}

void OverlapWatch::Member::afterBlock() {
    owner.spans[index].push_back({round, current, start, std::chrono::steady_clock::now()});
}

std::uint64_t OverlapWatch::arrive() {
    std::uint64_t round = 0;
    {
        std::lock_guard<std::mutex> lock(counting);
        round = currentRound.load(std::memory_order_relaxed);
        if (++waiting == members) {
            waiting = 0;
            currentRound.store(round + 1, std::memory_order_release);
            return round;
        }
    }
    // A thread that keeps its processor while it waits is running when the round starts, beside
    // the thread that came last: yielding at once would hand the processor to whatever else the
    // machine runs. A long wait yields, for the threads still to come may need the processor.
    for (std::uint64_t spins = 0; currentRound.load(std::memory_order_acquire) == round; ++spins)
        if (spins >= SpinsBeforeYielding) std::this_thread::yield();
    return round;
}

void OverlapWatch::leave() {
    std::lock_guard<std::mutex> lock(counting);
    --members;
    if (waiting > 0 && waiting == members) {
        waiting = 0;
        currentRound.fetch_add(1, std::memory_order_release);
    }
}

std::vector<std::size_t> OverlapWatch::overlappedBlocks(std::size_t works) const {
    std::vector<Span> all;
    for (const std::vector<Span>& thread : spans)
        all.insert(all.end(), thread.begin(), thread.end());
    std::sort(all.begin(), all.end(),
              [](const Span& a, const Span& b) { return a.round < b.round; });
    std::vector<std::size_t> overlapped(works, 0);
    // Only blocks of one round can overlap: the barrier stands between rounds.
    for (std::size_t first = 0, next = 0; first < all.size(); first = next) {
        for (next = first; next < all.size() && all[next].round == all[first].round; ++next) {
        }
        for (std::size_t a = first; a < next; ++a) {
            bool overlaps = false;
            for (std::size_t b = first; b < next && !overlaps; ++b)
                overlaps = b != a && all[a].start < all[b].end && all[b].start < all[a].end;
            if (overlaps && all[a].work < works) ++overlapped[all[a].work];
        }
    }
    return overlapped;
}
