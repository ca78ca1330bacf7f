/*
 * Lays out each buffer as one vector: 64 guard bytes, the payload, then 64 more guard bytes. Every
 * guard byte is the low byte of the shared pattern, so intact() checks both zones with
 * guardIntact. GuardedChannels builds one such buffer per channel and keeps the float pointer
 * array a plug-in processes through.
 */
#include "GuardedBuffer.h"

#include "GuardZone.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr std::uint8_t GuardByte = ByteGuardPattern & 0xFF;
constexpr std::uint8_t PayloadByte = 0x00;
} // namespace

GuardedBuffer::GuardedBuffer(std::size_t bytes)
    : payloadBytes(bytes), storage(bytes + 2 * GuardBytes, GuardByte) {
    std::memset(data(), PayloadByte, bytes);
}

GuardedBuffer GuardedBuffer::patterned(std::size_t bytes) {
    GuardedBuffer buffer(bytes);
    std::memset(buffer.data(), GuardByte, bytes);
    return buffer;
}

bool GuardedBuffer::intact() const {
    return guardIntact(storage.data(), GuardBytes, ByteGuardPattern) &&
           guardIntact(data() + payloadBytes, GuardBytes, ByteGuardPattern);
}

std::size_t GuardedBuffer::written() const {
    std::size_t bytes = payloadBytes;
    // Counts back over trailing pattern bytes. For 8 payload bytes where only the first 3 differ
    // from the pattern, the count stops at 3.
    while (bytes > 0 && data()[bytes - 1] == GuardByte)
        --bytes;
    return bytes;
}

GuardedChannels::GuardedChannels(std::size_t channels, std::size_t frames) : frameCount(frames) {
    buffers.reserve(channels);
    for (std::size_t i = 0; i < channels; ++i) {
        buffers.emplace_back(frames * sizeof(float));
        channelPointers.push_back(buffers.back().samples());
    }
}

void GuardedChannels::fill(float value) {
    for (GuardedBuffer& buffer : buffers)
        std::fill(buffer.samples(), buffer.samples() + frameCount, value);
}

bool GuardedChannels::intact() const {
    return std::all_of(buffers.begin(), buffers.end(),
                       [](const GuardedBuffer& buffer) { return buffer.intact(); });
}
