/*
 * Frames messages on the pipe and shares the reading of it among threads. A thread waiting in next
 * becomes the reader when no other thread reads. It keeps a message of its own channel and posts
 * any other to a mailbox under mailLock, while the other waiters sleep on mailChanged. A failed
 * read or an unanswered timed wait ends in lose, which reports through Side and then closes the
 * channels for every thread.
 */
#include "MessageChannels.h"

#include <algorithm>
#include <chrono>

bool MessageChannels::send(const MessageHeader& header, const void* payload, std::size_t size) {
    // Without the lock, writes from two threads could interleave one header with another message's
    // payload.
    std::lock_guard<std::mutex> guard(sendLock);
    MessageHeader sent = header;
    // payloadSize is set from size here, so callers need not fill it.
    sent.payloadSize = std::uint32_t(size);
    return side.write(&sent, sizeof sent) && (size == 0 || side.write(payload, size));
}

bool MessageChannels::receive(Message& message, double seconds, Loss& loss) {
    MessageHeader& header = message.header;
    if (!side.read(&header, sizeof header, seconds)) {
        loss = Loss::NoHeader;
        return false;
    }
    // Checked before resize, so a corrupt header cannot make the vector allocate an arbitrary
    // amount.
    if (header.payloadSize > MaxPayload) {
        loss = Loss::Oversized;
        return false;
    }
    message.payload.resize(header.payloadSize);
    if (header.payloadSize > 0 &&
        !side.read(message.payload.data(), message.payload.size(), seconds)) {
        loss = Loss::Cut;
        return false;
    }
    return true;
}

void MessageChannels::close() {
    isOpen = false;
    // Threads waiting for their mail learn it here; the lock orders this after their last look.
    std::lock_guard<std::mutex> guard(mailLock);
    mailChanged.notify_all();
}

void MessageChannels::lose(Loss loss, const MessageHeader& header, double limit) {
    side.lost(loss, header, limit);
    close();
}

bool MessageChannels::next(std::int32_t& channel, Message& message, double seconds) {
    using Clock = std::chrono::steady_clock;
    // An untimed wait uses time_point::max as its deadline and waits on mailChanged without a
    // timeout.
    const bool timed = seconds != Forever;
    const Clock::time_point deadline =
        timed ? Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(seconds))
              : Clock::time_point::max();
    std::unique_lock<std::mutex> guard(mailLock);
    while (true) {
        // An Unassigned thread has no mailbox yet and takes only what it reads itself.
        if (channel != Unassigned) {
            std::deque<Message>& mine = mailboxes[channel];
            if (!mine.empty()) {
                message = std::move(mine.front());
                mine.pop_front();
                return true;
            }
        }
        // Mail already posted is still handed out after close; only an empty mailbox ends the
        // wait.
        if (!isOpen) return false;
        if (!reading) {
            std::chrono::duration<double> left = deadline - Clock::now();
            Loss loss{};
            // The time left shrinks with each round; a deadline already passed reads as 0, not a
            // negative wait.
            Read read = readFor(channel, message, timed ? std::max(left.count(), 0.0) : Forever,
                                guard, loss);
            if (read == Read::Mine) return true;
            if (read == Read::Lost) {
                // lose calls close, which takes mailLock, so the lock is released first.
                guard.unlock();
                lose(loss, message.header, seconds);
                return false;
            }
            // A message for another channel was posted or taken by Side; look in the mailbox again
            // before waiting.
            continue;
        }
        if (!timed) {
            mailChanged.wait(guard);
        } else if (mailChanged.wait_until(guard, deadline) == std::cv_status::timeout && reading &&
                   (channel == Unassigned || mailboxes[channel].empty())) {
            guard.unlock();
            lose(Loss::Unanswered, MessageHeader{}, seconds);
            return false;
        }
    }
}

MessageChannels::Read MessageChannels::readFor(std::int32_t& channel, Message& message,
                                               double seconds, std::unique_lock<std::mutex>& guard,
                                               Loss& loss) {
    reading = true;
    // The lock is released for the blocking read so that other threads can take their mail;
    // reading keeps them off the pipe meanwhile.
    guard.unlock();
    Message read;
    bool got = receive(read, seconds, loss);
    guard.lock();
    reading = false;
    // Waiters wake for posted mail and because the pipe is free for one of them to read.
    mailChanged.notify_all();
    if (!got) {
        // The header read so far goes to lose for its report.
        message.header = read.header;
        return Read::Lost;
    }
    if (side.takeUnchanneled(read)) return Read::Other;
    const std::int32_t to = read.header.channel;
    bool served = mailboxes.count(to) > 0;
    // A thread serving no channel takes the first message of a channel nobody serves;
    // mailboxes[to] creates that channel's empty mailbox, marking it served.
    if (channel == Unassigned && !served) {
        channel = to;
        mailboxes[to];
        served = true;
    }
    if (to == channel) {
        message = std::move(read);
        return Read::Mine;
    }
    mailboxes[to].push_back(std::move(read));
    // The channel has no thread yet and its first message waits in the mailbox, so Side is told.
    if (!served) side.opened(to);
    return Read::Other;
}
