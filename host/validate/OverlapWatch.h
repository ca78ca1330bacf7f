#pragma once

// Makes instances played on several threads process at the same time, and sees whether they
// did. Each thread waits at a barrier before every block it plays, so that the threads' blocks
// are let go together, and each block's calls are timed on one clock. Afterwards a block counts
// as overlapped when another thread's block of the same round was under way at the same time:
// overlap is observed, never assumed. On a machine too busy to run two of the threads at once,
// blocks do not overlap, and the check that uses this can say so instead of passing.

#include "CheckContext.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class OverlapWatch {
public:
    explicit OverlapWatch(std::size_t threads);

    // One thread's side of the watch, handed to CheckContext::play. It leaves the barrier when
    // it goes, so the threads still playing do not wait for one that has finished.
    class Member : public BlockWatch {
    public:
        Member(OverlapWatch& watch, std::size_t thread) : owner(watch), index(thread) {}
        ~Member() override { owner.leave(); }
        Member(const Member&) = delete;
        Member& operator=(const Member&) = delete;

        // What the thread plays from now on, by the caller's number.
        void playing(std::size_t work) { current = work; }
        void beforeBlock() override;
        void afterBlock() override;

    private:
        OverlapWatch& owner;
        std::size_t index;
        std::size_t current{0};
        std::uint64_t round{0};
        std::chrono::steady_clock::time_point start;
    };

    // For each work number below `works`, how many of its blocks overlapped a block of another
    // thread. To be asked once every thread has ended.
    std::vector<std::size_t> overlappedBlocks(std::size_t works) const;

private:
    struct Span {
        std::uint64_t round;
        std::size_t work;
        std::chrono::steady_clock::time_point start;
        std::chrono::steady_clock::time_point end;
    };

    // Waits until every thread still playing has come, then lets them all go at once; answers
    // the round they go in. The waiting threads spin (yielding the processor), so that those
    // running when the last one comes start within moments of each other.
    std::uint64_t arrive();
    void leave();

    std::mutex counting; // guards members and waiting; the round changes only under it
    std::size_t members;
    std::size_t waiting{0};
    std::atomic<std::uint64_t> currentRound{0};
    std::vector<std::vector<Span>> spans; // one list for each thread, written by it alone
};
