#include "BridgeConnection.h"

#include <algorithm>
#include <chrono>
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
    if (dladdr(reinterpret_cast<void*>(&helperProgram), &self) && self.dli_fname) {
        std::string beside = directoryOf(self.dli_fname) + "/tessaly_wine_helper.exe";
        if (access(beside.c_str(), R_OK) == 0) return beside;
    }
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
    MessageHeader ready;
    std::vector<char> reason;
    if (!receive(ready, reason, StartSeconds, StartSeconds))
        throw std::runtime_error("the Wine helper for " + dll + " did not start");
    if (ready.value != 1) {
        running = false;
        throw std::runtime_error("the Wine helper cannot serve " + dll + ": " +
                                 std::string(reason.begin(), reason.end()));
    }
}

BridgeConnection::~BridgeConnection() = default;

void BridgeConnection::abandon() {
    helper.release(); // its process and pipes are the parent's
    running = false;
}

std::string BridgeConnection::faults() const {
    std::lock_guard<std::mutex> guard(mailLock);
    std::string lines;
    for (const std::string& fault : faultsTold)
        lines += fault + "\n";
    return lines;
}

void BridgeConnection::report(const std::string& text) const {
    std::fprintf(stderr, "Wine bridge for %s: %s\n", servedDll.c_str(), text.c_str());
}

void BridgeConnection::die(const std::string& cause) {
    {
        std::lock_guard<std::mutex> once(dyingLock);
        if (!running) return;
        std::string ending = helper->ending(cause.empty() ? 2.0 : 0.0);
        if (ending.empty()) helper->kill();
        report("the helper " +
               (cause.empty() ? (ending.empty() ? "stopped answering" : ending) : cause) +
               "; from now on every call answers 0 and processing plays silence");
        running = false;
    }
    // Threads waiting for their mail learn it here; the lock orders this after their last look.
    std::lock_guard<std::mutex> guard(mailLock);
    mailChanged.notify_all();
}

std::string BridgeConnection::unanswered(double limit) {
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%g", limit);
    return std::string("did not answer within ") + seconds + " s and was killed";
}

bool BridgeConnection::receive(MessageHeader& header, std::vector<char>& payload, double seconds,
                               double limit) {
    if (!helper->receive(&header, sizeof header, seconds)) {
        die(helper->timedOut() ? unanswered(limit) : "");
        return false;
    }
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

bool BridgeConnection::send(const MessageHeader& header, const void* payload, std::size_t size) {
    std::lock_guard<std::mutex> guard(sendLock);
    MessageHeader sent = header;
    sent.payloadSize = std::uint32_t(size);
    return helper->send(&sent, sizeof sent) && (size == 0 || helper->send(payload, size));
}

std::int32_t BridgeConnection::channelOfThisThread() {
    static std::atomic<std::int32_t> lastChannel{0};
    thread_local std::int32_t channel = ++lastChannel;
    return channel;
}

// Whichever waiting thread finds the pipe free reads it, keeps a message of its own channel and
// posts any other to its channel's mailbox; the others wait for their mail. A single calling
// thread thus reads its answers itself, with no hand-over between threads.
bool BridgeConnection::nextMessage(std::int32_t channel, Message& message, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::unique_lock<std::mutex> guard(mailLock);
    while (true) {
        std::deque<Message>& mine = mailboxes[channel];
        if (!mine.empty()) {
            message = std::move(mine.front());
            mine.pop_front();
            return true;
        }
        if (!running) return false;
        if (reading) {
            if (mailChanged.wait_until(guard, deadline) == std::cv_status::timeout && reading &&
                mailboxes[channel].empty()) {
                guard.unlock();
                die(unanswered(seconds));
                return false;
            }
            continue;
        }
        reading = true;
        guard.unlock();
        std::chrono::duration<double> left = deadline - std::chrono::steady_clock::now();
        Message read;
        bool got = receive(read.header, read.payload, std::max(left.count(), 0.0), seconds);
        guard.lock();
        reading = false;
        mailChanged.notify_all();
        if (!got) return false;
        if (read.header.kind == MessageKind::Fault) {
            std::string fault(read.payload.begin(), read.payload.end());
            if (faultsTold.insert(fault).second) report("the plug-in " + fault);
        } else if (read.header.channel == channel) {
            message = std::move(read);
            return true;
        } else {
            mailboxes[read.header.channel].push_back(std::move(read));
        }
    }
}

MessageHeader BridgeConnection::call(const MessageHeader& request, const void* payload,
                                     std::size_t size, std::vector<char>& answer) {
    MessageHeader none;
    answer.clear();
    if (!running || owner != getpid()) return none;
    MessageHeader sent = request;
    sent.channel = channelOfThisThread();
    if (!send(sent, payload, size)) {
        die("");
        return none;
    }
    double limit = timeLimit();
    Message incoming;
    while (running && nextMessage(sent.channel, incoming, limit)) {
        if (incoming.header.kind == MessageKind::Reply) {
            answer.swap(incoming.payload);
            return incoming.header;
        }
        // A host request: the host answers it on this thread, and may call the plug-in again
        // meanwhile.
        std::vector<char> written;
        MessageHeader reply;
        reply.channel = sent.channel;
        reply.value = serveRequest(*this, incoming.header.instance, incoming.header,
                                   incoming.payload, written);
        if (!send(reply, written.data(), written.size())) {
            die("");
            break;
        }
    }
    return none;
}
