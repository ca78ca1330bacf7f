/*
 * Keeps one connection per DLL path and per process to a helper program that serves that DLL under
 * Wine. A call sends a header and payload, then reads the helper's messages until a reply comes.
 * Meanwhile it records each new fault the helper tells and answers the helper's host requests
 * through the handler, which may call in again on the same thread. Once the helper fails (a send
 * fails, an answer times out, a message is oversized) the connection stops running, and every
 * later call returns a default header with an empty answer.
 */
#include "BridgeConnection.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <map>
#include <stdexcept>
#include <unistd.h>

namespace {
// Starting Wine in a fresh prefix takes a while; a started helper answers at once.
constexpr double StartSeconds = 60.0;
// The wait for each message of a call when TESSALY_WINE_TIME_LIMIT is unset, unparsable or not
// positive.
constexpr double DefaultTimeLimit = 10.0;

// Held by forDll across lookup and construction, so a caller waits while another helper starts (up
// to StartSeconds for its first message).
std::mutex connectionsLock;
// Each lives until the library is unloaded, which closes its helper's pipes: the helper ends.
std::map<std::string, std::unique_ptr<BridgeConnection>> connections;

std::string directoryOf(const std::string& path) { return path.substr(0, path.rfind('/')); }
} // namespace

// Order of choice: the environment variable as given, then the helper beside the loaded object
// that holds this function if readable, then the built-in path; the constructor checks that the
// result is readable.
std::string helperProgram() {
    if (const char* chosen = std::getenv("TESSALY_WINE_HELPER")) return chosen;
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&helperProgram), &self) && self.dli_fname) {
        std::string beside = directoryOf(self.dli_fname) + "/tessaly_wine_helper.exe";
        if (access(beside.c_str(), R_OK) == 0) return beside;
    }
    return TESSALY_WINE_HELPER_BUILT;
}

double BridgeConnection::timeLimit() {
    const char* text = std::getenv("TESSALY_WINE_TIME_LIMIT");
    // atof gives 0 for text it cannot read, so "abc" or "-3" falls back to 10 s, while "2.5" gives
    // 2.5 s.
    double seconds = text ? std::atof(text) : 0.0;
    return seconds > 0.0 ? seconds : DefaultTimeLimit;
}

BridgeConnection& BridgeConnection::forDll(const std::string& dll, const RequestHandler& handler) {
    std::lock_guard<std::mutex> guard(connectionsLock);
    auto found = connections.find(dll);
    if (found != connections.end()) {
        // A forked child inherits this map with the parent's connections; only those made by this
        // process id are handed out.
        if (found->second->owner == getpid()) return *found->second;
        found->second->abandon(); // the parent's; this process starts its own
        connections.erase(found);
    }
    // If the constructor throws, nothing is stored, so the next forDll for this DLL tries a fresh
    // start.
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
    // The helper's first message says whether it can serve the DLL: value 1 for yes, otherwise the
    // payload holds the reason.
    MessageHeader ready;
    std::vector<char> reason;
    // When receive fails, die has already cleared running and reported why.
    if (!receive(ready, reason, StartSeconds))
        throw std::runtime_error("the Wine helper for " + dll + " did not start");
    if (ready.value != 1) {
        running = false;
        throw std::runtime_error("the Wine helper cannot serve " + dll + ": " +
                                 std::string(reason.begin(), reason.end()));
    }
}

BridgeConnection::~BridgeConnection() = default;

// Releasing rather than resetting keeps the WineProcess destructor from running in this process,
// which does not own that helper.
void BridgeConnection::abandon() {
    helper.release(); // its process and pipes are the parent's
    running = false;
}

// One line for each distinct fault text; a fault the helper tells again is stored once.
std::string BridgeConnection::faults() const {
    std::string lines;
    for (const std::string& fault : faultsTold)
        lines += fault + "\n";
    return lines;
}

void BridgeConnection::report(const std::string& text) const {
    std::fprintf(stderr, "Wine bridge for %s: %s\n", servedDll.c_str(), text.c_str());
}

// Acts only on the first failure. Without a cause it waits up to 2 s for the helper's own ending
// to name in the report; with a cause it looks at once. A helper that has not ended is killed.
void BridgeConnection::die(const std::string& cause) {
    if (!running) return;
    running = false;
    std::string ending = helper->ending(cause.empty() ? 2.0 : 0.0);
    if (ending.empty()) helper->kill();
    report("the helper " +
           (cause.empty() ? (ending.empty() ? "stopped answering" : ending) : cause) +
           "; from now on every call answers 0 and processing plays silence");
}

// Header and payload each get their own wait of `seconds`. The wording of the cause separates a
// timeout from a helper that simply ended (empty cause).
bool BridgeConnection::receive(MessageHeader& header, std::vector<char>& payload, double seconds) {
    if (!helper->receive(&header, sizeof header, seconds)) {
        char limit[64];
        std::snprintf(limit, sizeof limit, "%g", seconds);
        die(helper->timedOut() ? std::string("did not answer within ") + limit + " s and was killed"
                               : "");
        return false;
    }
    // Checked before resizing, so a bad size is never allocated.
    if (header.payloadSize > MaxPayload) {
        die("sent a message of " + std::to_string(header.payloadSize) + " bytes and was killed");
        return false;
    }
    payload.resize(header.payloadSize);
    if (header.payloadSize > 0 && !helper->receive(payload.data(), payload.size(), seconds)) {
        die(helper->timedOut() ? "stopped in the middle of a message and was killed" : "");
        return false;
    }
    return true;
}

// The lock is recursive because serveRequest may call back into call on the same thread before the
// outer call has its reply.
MessageHeader BridgeConnection::call(const MessageHeader& request, const void* payload,
                                     std::size_t size, std::vector<char>& answer) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    MessageHeader none;
    answer.clear();
    if (!running || owner != getpid()) return none;
    MessageHeader sent = request;
    // The payload size is always taken from `size`, whatever the request held.
    sent.payloadSize = std::uint32_t(size);
    if (!helper->send(&sent, sizeof sent) || (size > 0 && !helper->send(payload, size))) {
        die("");
        return none;
    }
    // Read on every call, so a changed environment variable applies from the next call.
    double limit = timeLimit();
    MessageHeader incoming;
    while (running && receive(incoming, answer, limit)) {
        if (incoming.kind == MessageKind::Reply) return incoming;
        if (incoming.kind == MessageKind::Fault) {
            std::string fault(answer.begin(), answer.end());
            // Faults do not end the call; only a new text is printed, and the loop goes on waiting
            // for the reply.
            if (faultsTold.insert(fault).second) report("the plug-in " + fault);
            continue;
        }
        // A host request: the host answers it, and may call the plug-in again meanwhile.
        std::vector<char> requestPayload;
        // The request's payload is moved out of `answer`, which the next receive refills.
        requestPayload.swap(answer);
        std::vector<char> written;
        MessageHeader reply;
        reply.value = serveRequest(*this, incoming.instance, incoming, requestPayload, written);
        reply.payloadSize = std::uint32_t(written.size());
        if (!helper->send(&reply, sizeof reply) ||
            (!written.empty() && !helper->send(written.data(), written.size()))) {
            die("");
            break;
        }
    }
    // On any failure the caller gets an empty answer with the default header.
    answer.clear();
    return none;
}
