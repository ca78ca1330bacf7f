#pragma once

// A buffer handed to a plug-in with guard zones on both sides, filled with a pattern the plug-in
// has no reason to write. A plug-in that writes past either end of its buffer changes a guard,
// which intact() reports after the call.

#include <cstddef>
#include <cstdint>
#include <vector>

class GuardedBuffer {
public:
    static constexpr std::size_t GuardBytes = 64;

    // Zeros between the guards.
    explicit GuardedBuffer(std::size_t bytes);
    // The pattern between the guards too, so that written() can tell how far the plug-in wrote.
    static GuardedBuffer patterned(std::size_t bytes);

    std::uint8_t* data() { return storage.data() + GuardBytes; }
    const std::uint8_t* data() const { return storage.data() + GuardBytes; }
    std::size_t size() const { return payloadBytes; }
    char* text() { return reinterpret_cast<char*>(data()); }
    float* samples() { return reinterpret_cast<float*>(data()); }
    const float* samples() const { return reinterpret_cast<const float*>(data()); }

    bool intact() const;
    // Bytes from the start up to the last one that is not the pattern: what a plug-in wrote
    // into a patterned buffer.
    std::size_t written() const;

private:
    std::size_t payloadBytes;
    std::vector<std::uint8_t> storage;
};

// Channels of float samples, each in its own guarded buffer, with the pointer array a plug-in's
// processing call takes.
class GuardedChannels {
public:
    GuardedChannels(std::size_t channels, std::size_t frames);
    GuardedChannels(const GuardedChannels&) = delete; // the pointer array points into this one
    GuardedChannels& operator=(const GuardedChannels&) = delete;
    GuardedChannels(GuardedChannels&&) = default;

    float** pointers() { return channelPointers.data(); }
    float* channel(std::size_t index) { return buffers[index].samples(); }
    const float* channel(std::size_t index) const { return buffers[index].samples(); }
    std::size_t channelCount() const { return buffers.size(); }
    std::size_t frames() const { return frameCount; }

    void fill(float value);
    bool intact() const;

private:
    std::size_t frameCount;
    std::vector<GuardedBuffer> buffers;
    std::vector<float*> channelPointers;
};
