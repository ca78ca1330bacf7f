#pragma once

// The process on the other side of a bridge's pipe, as the host's side sees it: the bytes it
// takes and gives, how it ended, and how a file of this side is named over there.

#include <cstddef>
#include <string>

class RemotePeer {
public:
    virtual ~RemotePeer() = default;

    // Writes all of `bytes`; false once the peer no longer reads.
    virtual bool send(const void* bytes, std::size_t size) = 0;
    // Reads exactly `size` bytes; false when the pipe ends first or nothing arrives for
    // `seconds`. timedOut() tells the two apart.
    virtual bool receive(void* bytes, std::size_t size, double seconds) = 0;
    virtual bool timedOut() const = 0;
    // Empty while the peer runs, else how it ended ("exited with status 3"); waits up to
    // `seconds` for it to end.
    virtual std::string ending(double seconds) = 0;
    // Ends the peer at once.
    virtual void kill() = 0;
    // A path of this side's as the peer opens it.
    virtual std::string peerPath(const std::string& path) const = 0;
};
