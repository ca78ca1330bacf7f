#pragma once

// One helper process serving one DLL to this process: every instance of that DLL made here goes
// through it. Each calling thread has a channel of its own, which the helper serves on a thread
// of its own; while a call waits for its answer, the plug-in's host requests are passed to the
// instance's host on the calling thread, which may call the plug-in again.
//
// A helper that ends, or does not answer within the time limit, is dead: it is killed, the host
// is told once on standard error what happened, and every later call answers 0.

#include "BridgeMessage.h"
#include "MessageChannels.h"
#include "RemotePeer.h"

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class RemoteLink : private MessageChannels::Side {
public:
    // What serves a host request of instance `number` (-1: the instance main is making).
    // `payload` is what the helper sent with it; what the host wrote goes into `written`.
    using RequestHandler = std::intptr_t (*)(RemoteLink& link, std::int32_t number,
                                             const MessageHeader& request,
                                             std::vector<char>& payload,
                                             std::vector<char>& written);
    // What carries out the DLL's window calls in this process: it fills in the Reply's value and
    // opcode, and its payload.
    using WindowCallHandler = std::function<void(const Message& request, MessageHeader& reply,
                                                 std::vector<char>& written)>;
    // Starts the helper for a DLL; throws std::runtime_error when it cannot.
    using Starter = std::function<std::unique_ptr<RemotePeer>(const std::string& dll)>;

    // The link serving `dll` in this process, its helper started on first use. `bridge` names
    // the bridge in what it tells the host. Throws std::runtime_error when the helper cannot be
    // started or cannot serve the DLL.
    static RemoteLink& forDll(const std::string& dll, const char* bridge, const Starter& start,
                              const RequestHandler& handler);

    ~RemoteLink() override;

    // Sends a request and serves host requests until its Reply arrives. `answer` gets the
    // Reply's payload. A dead link answers a zero Reply without sending anything.
    MessageHeader call(const MessageHeader& request, const void* payload, std::size_t size,
                       std::vector<char>& answer);

    void serveWindowCalls(WindowCallHandler handler) { serveWindowCall = std::move(handler); }
    bool carriesWindows() const { return bool(serveWindowCall); }

    bool alive() const { return channels.open(); }
    // Ends the helper because this side cannot go on (`reason` says why), as if it had died.
    void stop(const std::string& reason);
    // Every fault the helper found in the DLL, each once, one per line.
    std::string faults() const;
    const std::string& dll() const { return servedDll; }
    // A path of this process's as the helper opens it.
    std::string peerPath(const std::string& path) const { return helper->peerPath(path); }

    // Seconds a helper may take to start, and to say whether it can serve its DLL.
    static constexpr double StartSeconds = 60.0;
    // Seconds a call may wait for its answer: BridgeTimeLimitVariable (Routes.h), else 10.
    static double timeLimit();

private:
    RemoteLink(const std::string& dll, const char* bridge, const Starter& start,
               const RequestHandler& handler);
    // How the helper's pipes carry the messages, and what this side does with a helper that
    // ends or goes silent (kills it and says so) and with the faults it reports.
    bool read(void* bytes, std::size_t size, double seconds) override;
    bool write(const void* bytes, std::size_t size) override;
    void lost(MessageChannels::Loss loss, const MessageHeader& header, double limit) override;
    bool takeUnchanneled(const Message& message) override;

    static std::int32_t channelOfThisThread();
    static std::string unanswered(double limit);
    void die(const std::string& cause);
    // Kills the helper (if it still runs), says why once and closes the channels; dyingLock held.
    void end(const std::string& reason);
    void report(const std::string& text) const;
    // A forked child must not talk over its parent's pipes, nor kill the parent's helper.
    void abandon();

    std::string servedDll;
    std::string bridgeName;
    RequestHandler serveRequest;
    WindowCallHandler serveWindowCall;
    std::unique_ptr<RemotePeer> helper;
    MessageChannels channels{*this};
    int owner{0};
    std::mutex dyingLock; // the helper dies once, however many threads find it dead
    mutable std::mutex faultLock;
    std::set<std::string> faultsTold; // each fault of the DLL is told once
};
