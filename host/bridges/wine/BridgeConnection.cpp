#include "BridgeConnection.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <map>
#include <stdexcept>
#include <unistd.h>

namespace {
// Starting Wine in a fresh prefix takes a while; a started helper answers at once.
constexpr double StartSeconds = 60.0;
constexpr double DefaultTimeLimit = 10.0;

std::mutex connectionsLock;
// Each lives until the library is unloaded, which closes its helper's pipes: the helper ends.
std::map<std::string, std::unique_ptr<BridgeConnection>> connections;

std::string directoryOf(const std::string& path) { return path.substr(0, path.rfind('/')); }
} // namespace

std::string helperProgram() {
    if (const char* chosen = std::getenv("TESSALY_WINE_HELPER")) return chosen;
    Dl_info self{};
    if (!dladdr(reinterpret_cast<void*>(&helperProgram), &self) || !self.dli_fname)
        return TESSALY_WINE_HELPER_BUILT;
    const std::string directory = directoryOf(self.dli_fname);
    std::string beside = directory + "/tessaly_wine_helper.exe";
    // An installed bridge never reaches into the tree it was built in.
    if (access(beside.c_str(), R_OK) == 0 || directory != TESSALY_WINE_BRIDGE_BUILT_DIR)
        return beside;
    return TESSALY_WINE_HELPER_BUILT;
}

double BridgeConnection::timeLimit() {
    const char* text = std::getenv("TESSALY_WINE_TIME_LIMIT");
    double seconds = text ? std::atof(text) : 0.0;
    return seconds > 0.0 ? seconds : DefaultTimeLimit;
}

BridgeConnection& BridgeConnection::forDll(const std::string& dll, const RequestHandler& handler) {
    std::lock_guard<std::mutex> guard(connectionsLock);
    auto found = connections.find(dll);
    if (found != connections.end()) {
        if (found->second->owner == getpid()) return *found->second;
        // The parent's; this process starts its own. The parent's is left as it is: threads
        // that the fork did not copy may hold its locks.
        found->second->abandon();
        found->second.release();
        connections.erase(found);
    }
    std::unique_ptr<BridgeConnection> connection(new BridgeConnection(dll, handler));
    BridgeConnection& made = *connection;
    connections[dll] = std::move(connection);
    return made;
}

BridgeConnection::BridgeConnection(const std::string& dll, const RequestHandler& handler)
    : servedDll(dll), serveRequest(handler), owner(getpid()) {
    std::string program = helperProgram();
    if (access(program.c_str(), R_OK) != 0)
        throw std::runtime_error("the Wine bridge's helper " + program +
                                 " is missing (set TESSALY_WINE_HELPER to its path)");
    auto start = [&] { helper = std::make_unique<WineProcess>(program, std::vector{dll}); };
    start();
    // Now and then, on a busy machine, Wine ends a program before the program runs, with
    // status 1 and not a word; such a start is made once more. A helper that runs says whether
    // it can serve the DLL before it ends, or ends with the code of the crash that ended it.
    if (helper->endsBeforeOutput(StartSeconds) && helper->ending(2.0) == "exited with status 1")
        start();
    Message ready;
    MessageChannels::Loss loss{};
    if (!channels.receive(ready, StartSeconds, loss)) {
        lost(loss, ready.header, StartSeconds);
        throw std::runtime_error("the Wine helper for " + dll + " did not start");
    }
    if (ready.header.value != 1) {
        channels.abandon(); // nothing waits on it yet
        throw std::runtime_error("the Wine helper cannot serve " + dll + ": " +
                                 std::string(ready.payload.begin(), ready.payload.end()));
    }
}

BridgeConnection::~BridgeConnection() = default;

void BridgeConnection::abandon() {
    helper.release(); // its process and pipes are the parent's
    channels.abandon();
}

std::string BridgeConnection::faults() const {
    std::lock_guard<std::mutex> guard(faultLock);
    std::string lines;
    for (const std::string& fault : faultsTold)
        lines += fault + "\n";
    return lines;
}

void BridgeConnection::report(const std::string& text) const {
    std::fprintf(stderr, "Wine bridge for %s: %s\n", servedDll.c_str(), text.c_str());
}

void BridgeConnection::die(const std::string& cause) {
    std::lock_guard<std::mutex> once(dyingLock);
    if (!channels.open()) return;
    std::string ending = helper->ending(cause.empty() ? 2.0 : 0.0);
    end("the helper " + (cause.empty() ? (ending.empty() ? "stopped answering" : ending) : cause));
}

void BridgeConnection::stop(const std::string& reason) {
    std::lock_guard<std::mutex> once(dyingLock);
    if (channels.open()) end(reason);
}

void BridgeConnection::end(const std::string& reason) {
    helper->kill();
    report(reason + "; from now on every call answers 0 and processing plays silence");
    channels.close();
}

std::string BridgeConnection::unanswered(double limit) {
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%g", limit);
    return std::string("did not answer within ") + seconds + " s and was killed";
}

bool BridgeConnection::read(void* bytes, std::size_t size, double seconds) {
    return helper->receive(bytes, size, seconds);
}

bool BridgeConnection::write(const void* bytes, std::size_t size) {
    return helper->send(bytes, size);
}

void BridgeConnection::lost(MessageChannels::Loss loss, const MessageHeader& header, double limit) {
    using Loss = MessageChannels::Loss;
    switch (loss) {
    case Loss::NoHeader: return die(helper->timedOut() ? unanswered(limit) : "");
    case Loss::Oversized:
        return die("sent a message of " + std::to_string(header.payloadSize) +
                   " bytes and was killed");
    case Loss::Cut:
        return die(helper->timedOut() ? "stopped in the middle of a message and was killed" : "");
    case Loss::Unanswered: return die(unanswered(limit));
    }
}

bool BridgeConnection::takes(const Message& message) {
    if (message.header.kind != MessageKind::Fault) return false;
    std::string fault(message.payload.begin(), message.payload.end());
    std::lock_guard<std::mutex> guard(faultLock);
    if (faultsTold.insert(fault).second) report("the plug-in " + fault);
    return true;
}

std::int32_t BridgeConnection::channelOfThisThread() {
    static std::atomic<std::int32_t> lastChannel{0};
    thread_local std::int32_t channel = ++lastChannel;
    return channel;
}

MessageHeader BridgeConnection::call(const MessageHeader& request, const void* payload,
                                     std::size_t size, std::vector<char>& answer) {
    MessageHeader none;
    answer.clear();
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
        reply.channel = sent.channel;
        reply.value = serveRequest(*this, incoming.header.instance, incoming.header,
                                   incoming.payload, written);
        if (!channels.send(reply, written.data(), written.size())) die("");
    };
    Message reply;
    if (!channels.awaitReply(sent.channel, reply, serve, timeLimit())) return none;
    answer.swap(reply.payload);
    return reply.header;
}
