#pragma once

// The Linux form of the serving side: the 32-bit DLL's instances run on the x86-32 emulator, and
// their calls arrive over two FIFOs from the bridge DLL in a Windows host under Wine. The
// emulated instances count their own calls on the audio path.

#include "PluginServer.h"
#include "WindowCallForwarder.h"

#include <functional>

class Emulator;
class EmulatedPlugin;

class EmulatorServer : public PluginServer {
public:
    EmulatorServer();

    // The window system the DLL's window calls go to: the bridge's, over this server's channels.
    WindowSystem& windows() { return windowSystem; }
    // Serves `plugin`'s instances, reading requests from `requests` and writing answers to
    // `answers` (file descriptors), until the bridge closes its end.
    void run(EmulatedPlugin& plugin, int requests, int answers);

private:
    // The DLL's window procedures, which the bridge calls for the windows of its classes.
    bool answerRouteRequest(const MessageHeader& request, std::vector<char>& payload) override;
    void callProcedure(const MessageHeader& request, const std::vector<char>& payload);
    void callMethod(const MessageHeader& request, const std::vector<char>& payload);
    bool runForBridge(const std::function<void(Emulator&)>& run);
    bool read(void* bytes, std::size_t size, double seconds) override;
    bool write(const void* bytes, std::size_t size) override;
    std::unique_ptr<AudioPathWatch> watchAudioPath(PluginRecord* record) override;
    std::int64_t workingSet() override;

    int in{-1};
    int out{-1};
    EmulatedPlugin* served{nullptr};
    WindowCallForwarder windowSystem;
};
