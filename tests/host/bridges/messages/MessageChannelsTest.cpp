// The message layer between a test's "far side", which writes raw messages into a socket, and
// the channels reading the other end: mail for each channel reaches it, nested requests are
// served before the Reply, and a broken pipe is told as what it is.

#include "MessageChannels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

class SocketSide : public MessageChannels::Side {
public:
    SocketSide() {
        int ends[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        mine = ends[0];
        far = ends[1];
    }
    ~SocketSide() override {
        close(mine);
        if (far >= 0) close(far);
    }

    bool read(void* bytes, std::size_t size, double) override {
        char* data = static_cast<char*>(bytes);
        while (size > 0) {
            ssize_t got = ::read(mine, data, size);
            if (got <= 0) return false;
            data += got;
            size -= std::size_t(got);
        }
        return true;
    }
    bool write(const void* bytes, std::size_t size) override {
        return ::write(mine, bytes, size) == ssize_t(size);
    }
    void lost(MessageChannels::Loss loss, const MessageHeader&, double) override {
        losses.push_back(loss);
    }
    bool takeUnchanneled(const Message& message) override {
        if (message.header.kind != MessageKind::Fault) return false;
        faults.emplace_back(message.payload.begin(), message.payload.end());
        return true;
    }
    void opened(std::int32_t channel) override { openedChannels.push_back(channel); }

    // What the far side says: a header for `channel` and its payload, or only part of it.
    void farSends(MessageKind kind, std::int32_t channel, const std::string& payload = "",
                  std::size_t announced = 0) {
        MessageHeader header;
        header.kind = kind;
        header.channel = channel;
        header.payloadSize = std::uint32_t(announced ? announced : payload.size());
        ASSERT_EQ(::write(far, &header, sizeof header), ssize_t(sizeof header));
        ASSERT_EQ(::write(far, payload.data(), payload.size()), ssize_t(payload.size()));
    }
    void farEnds() {
        close(far);
        far = -1;
    }
    // A message this side sent, which has arrived by the time send() returned; no wait.
    MessageHeader farReceives() {
        MessageHeader header;
        header.kind = MessageKind::Fault; // what no reply is
        EXPECT_EQ(recv(far, &header, sizeof header, MSG_DONTWAIT), ssize_t(sizeof header));
        return header;
    }

    std::vector<MessageChannels::Loss> losses;
    std::vector<std::string> faults;
    std::vector<std::int32_t> openedChannels;

private:
    int mine{-1};
    int far{-1};
};

std::string text(const Message& message) {
    return std::string(message.payload.begin(), message.payload.end());
}

TEST(MessageChannels, EachChannelGetsItsOwnMailWhoeverReadsThePipe) {
    SocketSide side;
    MessageChannels channels(side);
    side.farSends(MessageKind::Reply, 2, "for two");
    side.farSends(MessageKind::Fault, 0, "wrote past a buffer");
    side.farSends(MessageKind::Reply, 1, "for one");
    side.farEnds();

    Message message;
    std::int32_t one = 1;
    ASSERT_TRUE(channels.next(one, message));
    EXPECT_EQ(text(message), "for one");
    // Channel 2's message was read by channel 1's thread and waits in its mailbox, though the
    // pipe has ended since.
    std::int32_t two = 2;
    ASSERT_TRUE(channels.next(two, message));
    EXPECT_EQ(text(message), "for two");
    EXPECT_EQ(side.faults, std::vector<std::string>{"wrote past a buffer"});
    EXPECT_EQ(side.openedChannels, std::vector<std::int32_t>{2});
    EXPECT_FALSE(channels.next(two, message));
}

TEST(MessageChannels, AnUnassignedThreadTakesTheFirstChannelNobodyServes) {
    SocketSide side;
    MessageChannels channels(side);
    side.farSends(MessageKind::Dispatch, 7, "first");
    side.farSends(MessageKind::Dispatch, 9, "other");
    side.farSends(MessageKind::Dispatch, 7, "second");

    std::int32_t channel = MessageChannels::Unassigned;
    Message message;
    ASSERT_TRUE(channels.next(channel, message));
    EXPECT_EQ(channel, 7);
    ASSERT_TRUE(channels.next(channel, message));
    EXPECT_EQ(text(message), "second");
    EXPECT_EQ(side.openedChannels, std::vector<std::int32_t>{9});
}

TEST(MessageChannels, RequestsNestedInACallAreServedBeforeItsReply) {
    SocketSide side;
    MessageChannels channels(side);
    side.farSends(MessageKind::HostRequest, 3, "first request");
    side.farSends(MessageKind::HostRequest, 3, "second request");
    side.farSends(MessageKind::Reply, 3, "answer");

    std::vector<std::string> served;
    Message reply;
    ASSERT_TRUE(channels.awaitReply(3, reply, [&](Message& request) {
        served.push_back(text(request));
        ASSERT_TRUE(channels.send(MessageHeader{}));
    }));
    EXPECT_EQ(text(reply), "answer");
    EXPECT_EQ(served, (std::vector<std::string>{"first request", "second request"}));
    for (int answered = 0; answered < 2; ++answered)
        EXPECT_EQ(side.farReceives().kind, MessageKind::Reply);
}

TEST(MessageChannels, ABrokenPipeIsToldAsWhatItIsAndClosesEveryChannel) {
    struct Case {
        const char* what;
        std::size_t announced; // payload bytes the header claims; 0: as many as sent
        std::string payload;
        MessageChannels::Loss loss;
    };
    const Case cases[] = {
        {"a header beyond the largest payload", MaxPayload + 1, "",
         MessageChannels::Loss::Oversized},
        {"a payload cut short", 100, "only part", MessageChannels::Loss::Cut},
        {"no message at all", 0, "", MessageChannels::Loss::NoHeader},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SocketSide side;
        MessageChannels channels(side);
        if (c.announced) side.farSends(MessageKind::Reply, 1, c.payload, c.announced);
        side.farEnds();
        std::int32_t channel = 1;
        Message message;
        EXPECT_FALSE(channels.next(channel, message));
        EXPECT_EQ(side.losses, std::vector<MessageChannels::Loss>{c.loss});
        EXPECT_FALSE(channels.open());
    }
}

} // namespace
