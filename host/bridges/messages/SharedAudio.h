#pragma once

// An instance's channels in a file under /dev/shm that the serving process maps too, so that
// audio never travels through the message pipe. The file's name is unique to this process and
// instance; it is removed as soon as the other side has mapped it, and the mapping goes with
// this object. Each system has its source: SharedAudioLinux.cpp and SharedAudioWindows.cpp.

#include "BridgeMessage.h"

#include <string>

class SharedAudio {
public:
    SharedAudio() = default;
    ~SharedAudio();
    SharedAudio(const SharedAudio&) = delete;
    SharedAudio& operator=(const SharedAudio&) = delete;

    static constexpr const char* Folder = "/dev/shm";

    // Makes a fresh file for `channels` channels of `frames` frames, its memory reserved; throws
    // std::runtime_error saying why it cannot, such as "no space left".
    void create(std::size_t channels, std::size_t frames);
    // The name the helper opens, and then forgets once it has.
    const std::string& path() const { return filePath; }
    void unlinkFile();

    // The serving side's view of a file the other side made: `bytes` of it, mapped for reading
    // and writing; null when it cannot be, or when the file is shorter (a short file would end
    // the process at its first sample).
    static void* mapServed(const std::string& path, std::size_t bytes);
    static void unmapServed(void* view, std::size_t bytes);

    const AudioLayout& layout() const { return shape; }
    float* channel(std::size_t c) const { return shape.channel(base, c); }
    bool mapped() const { return base != nullptr; }

private:
    void release();
    [[noreturn]] void failed(int error) const;

    AudioLayout shape;
    void* base{nullptr};
    std::string filePath;
};
