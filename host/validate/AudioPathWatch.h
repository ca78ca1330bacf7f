#pragma once

// Counts the calls that have no place on a plug-in's audio path (heap allocation and release,
// locks, sleeps and blocking input and output) while the calling thread has the watch on. zubhost
// stands in for those functions of the C library and the C++ runtime and exports its own, so a
// plug-in it loads reaches them; each counts and then does what the original does. Under the
// address sanitizer, which owns the heap, allocations and releases are counted through its hooks.
// Code that reaches the kernel past those functions (console output through the C library's
// buffers, syscall()) is seen by the system call count of an AudioThread.

#include <string>
#include <utility>
#include <vector>

class AudioPathWatch {
public:
    // Only the calling thread is watched, from start() to stop().
    static void start();
    static void stop();
    static void reset();
    // A system call the kernel reported for a thread under AudioThread's filter; counted when
    // the watch is on, as that thread is the only one that starts it.
    static void countSystemCall(int number);
    // Each watched call made while watched, with how often, then each system call; only those
    // made at least once.
    static std::vector<std::pair<std::string, unsigned long>> calls();
};
