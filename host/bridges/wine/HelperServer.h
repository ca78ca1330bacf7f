#pragma once

// The Windows side of the bridge: it holds the DLL's instances and serves the bridge's
// requests from its message pipe, each channel (a calling thread of the host) on a thread of its
// own. Every buffer it hands the DLL has guard zones; a write into one is sent to the bridge as a
// Fault.

#include "BridgeMessage.h"
#include "ImportWatch.h"
#include "MessageChannels.h"
#include "PluginRecord.h"

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

using EntryFunction = PluginRecord*(TESSALY_CDECL*)(HostCallback);

class HelperServer : private MessageChannels::Side {
public:
    HelperServer(HANDLE input, HANDLE output, EntryFunction entry);

    // Serves until the bridge closes the pipe.
    void run();

private:
    struct Instance {
        PluginRecord* record{nullptr};
        AudioLayout layout;
        HANDLE mapping{nullptr};
        void* view{nullptr};
        std::vector<float*> inputs;
        std::vector<float*> outputs;
        bool processed{false}; // the first processing call may set up what it needs
        std::vector<unsigned long> audioPathCalls{ImportWatch::emptyCounts()};
    };

    // Serves `channel`'s requests on this thread until the pipe closes; an Unassigned one takes
    // the channel of the first request read.
    void serveChannel(std::int32_t channel);
    // How the standard input and output carry the messages; each new channel gets a thread.
    bool read(void* bytes, std::size_t size, double seconds) override;
    bool write(const void* bytes, std::size_t size) override;
    void lost(MessageChannels::Loss, const MessageHeader&, double) override {}
    void opened(std::int32_t channel) override;
    // Sends on this thread's channel; a bridge that is gone leaves nothing to serve.
    void send(const MessageHeader& header, const void* payload = nullptr, std::size_t size = 0);
    void reply(std::int64_t value, float opt = 0.0f, const void* payload = nullptr,
               std::size_t size = 0);
    void fault(const std::string& text);
    // Serves requests until the Reply to ours arrives; false when the pipe closed.
    bool awaitReply(Message& answer);
    // Serves one request, and tells the bridge when the DLL changed the floating-point control
    // state while it was served.
    void serve(const MessageHeader& request, std::vector<char>& payload);
    void answer(const MessageHeader& request, std::vector<char>& payload);

    void create();
    void dispatch(Instance& instance, const MessageHeader& request, std::vector<char>& payload);
    void process(Instance& instance, const MessageHeader& request);
    static std::uint32_t guardPattern(const Instance& instance, std::size_t channel);
    void mapAudio(Instance& instance, const MessageHeader& request,
                  const std::vector<char>& payload);
    static void unmapAudio(Instance& instance);
    Instance* find(std::int32_t number);
    static std::int64_t workingSet();

    static std::intptr_t TESSALY_CDECL hostRequest(PluginRecord* record, std::int32_t opcode,
                                                   std::int32_t index, std::intptr_t value,
                                                   void* ptr, float opt);
    std::intptr_t forwardRequest(PluginRecord* record, std::int32_t opcode, std::int32_t index,
                                 std::intptr_t value, void* ptr, float opt);

    static HelperServer* current; // the DLL's host requests arrive through a plain function

    static thread_local std::int32_t servingChannel;

    HANDLE in;
    HANDLE out;
    EntryFunction mainEntry;
    MessageChannels channels{*this};
    std::mutex instancesLock;
    // By number; a closed one leaves an empty slot, so that its memory goes with it.
    std::vector<std::unique_ptr<Instance>> instances;
};
