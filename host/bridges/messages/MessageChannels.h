#pragma once

// One side's end of a bridge's pipe: messages framed with their sizes checked, the channels with
// their mailboxes, and the wait for a Reply that serves the requests nested in it. Whichever
// thread waiting for its mail finds the pipe free reads it, keeps a message of its own channel
// and posts any other to its channel's mailbox; the others wait for their mail. A side that
// calls from one thread thus reads its answers itself, with no hand-over between threads.
//
// What differs between the sides comes through Side: how bytes cross, what a lost pipe means
// (the host's side kills a helper that stopped answering and says why), the messages no channel
// waits for (the faults a helper reports), and channels that start (the helper serves each on a
// thread of its own).

#include "Message.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <mutex>

class MessageChannels {
public:
    // How a read of the pipe ended without a whole message.
    enum class Loss {
        NoHeader,   // the pipe ended, or no message began within the time
        Oversized,  // a header announced more than MaxPayload bytes
        Cut,        // the pipe ended, or went silent, inside a message
        Unanswered, // another thread read the pipe, and no message came for this channel in time
    };

    class Side {
    public:
        virtual ~Side() = default;
        // Exactly `size` bytes, waiting up to `seconds` for them; false when the pipe ended or
        // stayed silent.
        virtual bool read(void* bytes, std::size_t size, double seconds) = 0;
        virtual bool write(const void* bytes, std::size_t size) = 0;
        // The pipe is lost, as `loss` says, in a wait of up to `limit` seconds; `header` is the
        // one read, if any. The channels are closed after this returns.
        virtual void lost(Loss loss, const MessageHeader& header, double limit) = 0;
        // A message of no channel (a Fault): true when the side took it. Called with the mail
        // locked.
        virtual bool takeUnchanneled(const Message&) { return false; }
        // The first message of a channel not served yet arrived and waits in its mailbox.
        // Called with the mail locked.
        virtual void opened(std::int32_t) {}
    };

    // Waits that end only when a message comes or the pipe closes.
    static constexpr double Forever = std::numeric_limits<double>::infinity();
    // A thread that serves no channel yet: the first message of a channel nobody serves is its.
    static constexpr std::int32_t Unassigned = -1;

    explicit MessageChannels(Side& side) : side(side) {}

    // A header and its payload, together; false when the pipe no longer takes them.
    bool send(const MessageHeader& header, const void* payload = nullptr, std::size_t size = 0);
    // One whole message from the pipe, on whatever channel; what was lost otherwise.
    bool receive(Message& message, double seconds, Loss& loss);

    // The next message of `channel`, read here or by another waiting thread, within `seconds`;
    // false once the pipe is lost or closed. An Unassigned channel becomes the channel of the
    // first message that no thread serves.
    bool next(std::int32_t& channel, Message& message, double seconds = Forever);

    // Waits for the Reply on `channel`, handing every other message of it to `serve`, which
    // answers it there and may call again; false when the pipe is lost or closed first.
    template <class Serve>
    bool awaitReply(std::int32_t channel, Message& reply, Serve&& serve, double seconds = Forever) {
        while (next(channel, reply, seconds)) {
            if (reply.header.kind == MessageKind::Reply) return true;
            Message request = std::move(reply);
            serve(request);
        }
        return false;
    }

    bool open() const { return isOpen; }
    // No message is read or waited for from now on; every waiting thread learns it.
    void close();
    // Closes without touching the locks: in a forked child, threads the fork did not copy may
    // hold them.
    void abandon() { isOpen = false; }

private:
    enum class Read { Mine, Other, Lost };
    // Reads one message for `channel` while no other thread reads, the mail unlocked meanwhile;
    // a message of another channel goes to its mailbox.
    Read readFor(std::int32_t& channel, Message& message, double seconds,
                 std::unique_lock<std::mutex>& guard, Loss& loss);
    void lose(Loss loss, const MessageHeader& header, double limit);

    Side& side;
    std::atomic<bool> isOpen{true};
    std::mutex sendLock; // a message's header and payload go out together
    std::mutex mailLock;
    std::condition_variable mailChanged;
    bool reading{false};                                   // a thread is reading the pipe
    std::map<std::int32_t, std::deque<Message>> mailboxes; // one for each channel served
};
