#pragma once

// The Linux form of the serving side: the 32-bit DLL's instances run on the x86-32 emulator, and
// their calls arrive over two FIFOs from the bridge DLL in a Windows host under Wine. The shared
// audio files are mapped here by their Unix names; the emulated instances count their own calls
// on the audio path.

#include "PluginServer.h"

class EmulatorServer : public PluginServer {
public:
    // Reads requests from `requests` and writes answers to `answers` (file descriptors).
    EmulatorServer(int requests, int answers, Entry entry);

private:
    bool read(void* bytes, std::size_t size, double seconds) override;
    bool write(const void* bytes, std::size_t size) override;
    void* mapShared(const std::string& path, std::size_t bytes) override;
    void unmapShared(void* view, std::size_t bytes) override;
    std::unique_ptr<AudioPathWatch> watchAudioPath(PluginRecord* record) override;
    std::int64_t workingSet() override;

    int in;
    int out;
};
