/*
 * Keeps one link per DLL path in a process-wide map, started on first use and reused by later
 * calls from the same process; a forked child drops the link it inherited without touching it and
 * starts its own. Construction waits up to StartSeconds for the helper's first message, whose
 * value 1 means it can serve. call stamps each request with the calling thread's channel, sends
 * it, and serves the host requests and window calls that arrive on that channel until the Reply
 * comes. A failed send or lost message goes through lost and die, which kill the helper, report to
 * standard error and close the channels, after which call returns an empty header.
 */
#include "RemoteLink.h"

#include "Routes.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <unistd.h>

namespace {
constexpr double DefaultTimeLimit = 10.0;

std::mutex linksLock;
// Each lives until the library is unloaded, which closes its helper's pipes: the helper ends.
std::map<std::string, std::unique_ptr<RemoteLink>> links;
} // namespace

double RemoteLink::timeLimit() {
    const char* text = std::getenv(BridgeTimeLimitVariable);
    if (text == nullptr) text = std::getenv(OldBridgeTimeLimitVariable);
    // atof gives 0 for text that is not a number, so "abc", "0" or "-5" all fall back to 10
    // seconds, while "2.5" gives 2.5.
    double seconds = text ? std::atof(text) : 0.0;
    return seconds > 0.0 ? seconds : DefaultTimeLimit;
}

RemoteLink& RemoteLink::forDll(const std::string& dll, const char* bridge, const Starter& start,
                               const RequestHandler& handler) {
    std::lock_guard<std::mutex> guard(linksLock);
    auto found = links.find(dll);
    if (found != links.end()) {
        // owner is the pid of the process that made the link, so after a fork the child finds its
        // parent's pid there.
        if (found->second->owner == getpid()) return *found->second;
        // The parent's; this process starts its own. The parent's is left as it is: threads
        // that the fork did not copy may hold its locks.
        found->second->abandon();
        // Releasing first keeps erase from running the destructor on the parent's helper and
        // channels.
        found->second.release();
        links.erase(found);
    }
    // If the constructor throws, the map is unchanged and the next call for this DLL tries again.
    std::unique_ptr<RemoteLink> link(new RemoteLink(dll, bridge, start, handler));
    RemoteLink& made = *link;
    links[dll] = std::move(link);
    return made;
}

RemoteLink::RemoteLink(const std::string& dll, const char* bridge, const Starter& start,
                       const RequestHandler& handler)
    : servedDll(dll), bridgeName(bridge), serveRequest(handler), helper(start(dll)),
      owner(getpid()) {
    Message ready;
    MessageChannels::Loss loss{};
    // lost kills the helper and reports before the throw.
    if (!channels.receive(ready, StartSeconds, loss)) {
        lost(loss, ready.header, StartSeconds);
        throw std::runtime_error("the helper for " + dll + " did not start");
    }
    // Any value other than 1 means the helper's payload holds the reason it cannot serve the DLL.
    if (ready.header.value != 1) {
        channels.abandon(); // nothing waits on it yet
        throw std::runtime_error("the helper cannot serve " + dll + ": " +
                                 std::string(ready.payload.begin(), ready.payload.end()));
    }
}

RemoteLink::~RemoteLink() = default;

void RemoteLink::abandon() {
    helper.release(); // its process and pipes are the parent's
    channels.abandon();
}

std::string RemoteLink::faults() const {
    std::lock_guard<std::mutex> guard(faultLock);
    std::string lines;
    for (const std::string& fault : faultsTold)
        lines += fault + "\n";
    return lines;
}

void RemoteLink::report(const std::string& text) const {
    std::fprintf(stderr, "%s for %s: %s\n", bridgeName.c_str(), servedDll.c_str(), text.c_str());
}

void RemoteLink::die(const std::string& cause) {
    std::lock_guard<std::mutex> once(dyingLock);
    if (!channels.open()) return;
    // With no cause it waits up to 2 seconds for the helper to end, so that its ending (such as
    // "exited with status 3") can be told.
    std::string ending = helper->ending(cause.empty() ? 2.0 : 0.0);
    end("the helper " + (cause.empty() ? (ending.empty() ? "stopped answering" : ending) : cause));
}

void RemoteLink::stop(const std::string& reason) {
    std::lock_guard<std::mutex> once(dyingLock);
    if (channels.open()) end(reason);
}

void RemoteLink::end(const std::string& reason) {
    helper->kill();
    report(reason + "; from now on every call answers 0 and processing plays silence");
    channels.close();
}

std::string RemoteLink::unanswered(double limit) {
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%g", limit);
    return std::string("did not answer within ") + seconds + " s and was killed";
}

bool RemoteLink::read(void* bytes, std::size_t size, double seconds) {
    return helper->receive(bytes, size, seconds);
}

bool RemoteLink::write(const void* bytes, std::size_t size) { return helper->send(bytes, size); }

void RemoteLink::lost(MessageChannels::Loss loss, const MessageHeader& header, double limit) {
    using Loss = MessageChannels::Loss;
    switch (loss) {
    // A header that did not come in time means silence; otherwise the pipe ended, and the empty
    // cause lets die tell how the helper ended.
    case Loss::NoHeader: return die(helper->timedOut() ? unanswered(limit) : "");
    case Loss::Oversized:
        return die("sent a message of " + std::to_string(header.payloadSize) +
                   " bytes and was killed");
    case Loss::Cut:
        return die(helper->timedOut() ? "stopped in the middle of a message and was killed" : "");
    case Loss::Unanswered: return die(unanswered(limit));
    }
}

bool RemoteLink::takeUnchanneled(const Message& message) {
    if (message.header.kind != MessageKind::Fault) return false;
    std::string fault(message.payload.begin(), message.payload.end());
    std::lock_guard<std::mutex> guard(faultLock);
    // insert reports false for a text already told, so each distinct fault reaches standard error
    // once.
    if (faultsTold.insert(fault).second) report("the plug-in " + fault);
    return true;
}

std::int32_t RemoteLink::channelOfThisThread() {
    static std::atomic<std::int32_t> lastChannel{0};
    // Set on each thread's first call: the first thread gets 1, the second 2, and numbers are
    // never reused.
    thread_local std::int32_t channel = ++lastChannel;
    return channel;
}

MessageHeader RemoteLink::call(const MessageHeader& request, const void* payload, std::size_t size,
                               std::vector<char>& answer) {
    MessageHeader none;
    answer.clear();
    // The owner check keeps a forked child from writing to its parent's pipes.
    if (!channels.open() || owner != getpid()) return none;
    MessageHeader sent = request;
    sent.channel = channelOfThisThread();
    if (!channels.send(sent, payload, size)) {
        die("");
        return none;
    }
    // A host request: the host answers it on this thread, and may call the plug-in again
    // meanwhile.
    auto serve = [&](Message& incoming) {
        std::vector<char> written;
        MessageHeader reply;
        // The helper's thread waiting on this channel takes this as the answer to its request.
        reply.channel = sent.channel;
        if (incoming.header.kind == MessageKind::HostRequest)
            reply.value = serveRequest(*this, incoming.header.instance, incoming.header,
                                       incoming.payload, written);
        else if (incoming.header.kind == MessageKind::WindowCall && serveWindowCall)
            serveWindowCall(incoming, reply, written);
        if (!channels.send(reply, written.data(), written.size())) die("");
    };
    Message reply;
    // A false here means lost has already handled the helper.
    if (!channels.awaitReply(sent.channel, reply, serve, timeLimit())) return none;
    answer.swap(reply.payload);
    return reply.header;
}
