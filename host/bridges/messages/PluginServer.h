#pragma once

// The serving side of a bridge: it holds the plug-in's instances and serves the requests that
// come in messages, each channel (a calling thread of the host) on a thread of its own. Every
// buffer it hands the plug-in has guard zones; a write into one is sent to the other side as a
// Fault, and so is a change of the floating-point control state that a call leaves behind.
//
// What differs between its forms (the Wine helper serving a Windows DLL, the emulator server
// serving a 32-bit DLL on the x86-32 emulator) comes through the virtual functions: how bytes
// cross, what watches the audio path and what the process
// has in memory.

#include "BridgeMessage.h"
#include "MessageChannels.h"
#include "PluginRecord.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class PluginServer : protected MessageChannels::Side {
public:
    // Calls the plug-in's main with the server's host callback.
    using Entry = std::function<PluginRecord*(HostCallback)>;

    // Counts one instance's calls of the functions an audio path must not call.
    class AudioPathWatch {
    public:
        virtual ~AudioPathWatch() = default;
        // Calls on this thread are counted from now on, until stop().
        virtual void start() {}
        virtual void stop() {}
        // "name times" lines for the functions called at least once.
        virtual std::string describe() = 0;
    };

    explicit PluginServer(Entry entry);
    ~PluginServer() override;

    // Serves until the other side closes the pipe.
    void run();

protected:
    virtual std::unique_ptr<AudioPathWatch> watchAudioPath(PluginRecord* record) = 0;
    // The process's working set in bytes; 0 when it cannot tell.
    virtual std::int64_t workingSet() = 0;

    // Serves a request of a kind only one route has (the x86 route's window procedures and
    // methods); the form that knows it answers it with reply() and returns true.
    virtual bool answerRouteRequest(const MessageHeader&, std::vector<char>&) { return false; }

    void lost(MessageChannels::Loss, const MessageHeader&, double) override {}
    void opened(std::int32_t channel) override;

    // Sends on this thread's channel; a side that is gone leaves nothing to serve.
    void send(const MessageHeader& header, const void* payload = nullptr, std::size_t size = 0);
    void reply(std::int64_t value, float opt = 0.0f, const void* payload = nullptr,
               std::size_t size = 0);
    void fault(const std::string& text);
    // Sends a request of the plug-in's on this thread's channel and serves the requests nested
    // in it until its Reply arrives; false when no host thread waits on this thread (a thread of
    // the plug-in's own), so nobody could answer.
    bool ask(const MessageHeader& request, const void* payload, std::size_t size, Message& answer);
    MessageChannels channels{*this};

private:
    struct Instance {
        PluginRecord* record{nullptr};
        AudioLayout layout;
        void* view{nullptr};
        std::vector<float*> inputs;
        std::vector<float*> outputs;
        bool processed{false}; // the first processing call may set up what it needs
        std::unique_ptr<AudioPathWatch> watch;
    };

    // Serves `channel`'s requests on this thread until the pipe closes; an Unassigned one takes
    // the channel of the first request read.
    void serveChannel(std::int32_t channel);
    // Serves one request, and tells the other side when the plug-in changed the floating-point
    // control state while it was served.
    void serve(const MessageHeader& request, std::vector<char>& payload);
    void answer(const MessageHeader& request, std::vector<char>& payload);

    void create();
    void dispatch(Instance& instance, const MessageHeader& request, std::vector<char>& payload);
    void process(Instance& instance, const MessageHeader& request);
    static std::uint32_t guardPattern(const Instance& instance, std::size_t channel);
    void mapAudio(Instance& instance, const MessageHeader& request,
                  const std::vector<char>& payload);
    void unmapAudio(Instance& instance);
    Instance* find(std::int32_t number);

    static std::intptr_t TESSALY_CDECL hostRequest(PluginRecord* record, std::int32_t opcode,
                                                   std::int32_t index, std::intptr_t value,
                                                   void* ptr, float opt);
    std::intptr_t forwardRequest(PluginRecord* record, std::int32_t opcode, std::int32_t index,
                                 std::intptr_t value, void* ptr, float opt);

    static PluginServer* current; // the plug-in's host requests arrive through a plain function
    static thread_local std::int32_t servingChannel;

    Entry mainEntry;
    std::mutex instancesLock;
    // By number; a closed one leaves an empty slot, so that its memory goes with it.
    std::vector<std::unique_ptr<Instance>> instances;
};
