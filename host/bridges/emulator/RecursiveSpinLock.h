#pragma once

// Serialises the threads that call into one emulator, which is not thread-safe. It spins
// instead of taking a system lock, so an audio thread that calls the plug-in makes no lock call
// of its own; the thread that holds it may take it again, as a host's answer to a request from
// the plug-in may call the plug-in.

#include <atomic>
#include <thread>

class RecursiveSpinLock {
public:
    void lock() {
        const std::thread::id self = std::this_thread::get_id();
        if (owner.load(std::memory_order_acquire) == self) {
            ++depth;
            return;
        }
        std::thread::id nobody;
        while (!owner.compare_exchange_weak(nobody, self, std::memory_order_acquire)) {
            nobody = std::thread::id();
            std::this_thread::yield();
        }
        depth = 1;
    }
    void unlock() {
        if (--depth == 0) owner.store(std::thread::id(), std::memory_order_release);
    }

private:
    std::atomic<std::thread::id> owner{};
    int depth{0};
};
