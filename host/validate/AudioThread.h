#pragma once

// A thread like a host's audio thread. Its stack is small, as the audio threads of hosts are, so
// a plug-in that needs megabytes of stack for a block crashes here rather than in a user's host.
// Every system call it makes while the audio-path watch is on is counted by the kernel's seccomp
// notification, which no plug-in gets around: console output through the C library's buffers, a
// sleep through syscall() and any other way into the kernel are seen as well as the watched
// functions.

#include <cstddef>
#include <functional>
#include <string>

class AudioThread {
public:
    static constexpr std::size_t StackBytes = 512 * 1024; // what macOS gives a secondary thread

    // Runs `job` on a new audio thread and waits for it to end; an exception it throws is thrown
    // here. Returns why system calls went uncounted, or an empty text when they were counted.
    static std::string run(const std::function<void()>& job);
};
