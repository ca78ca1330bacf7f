#pragma once

// The emulator server as the x86 bridge DLL sees it, from inside a Windows process under Wine:
// a Linux program started through Wine, reached through the two FIFOs it makes in a folder of
// the bridge's choosing under /dev/shm (Z:\dev\shm). Wine says nothing of how a Linux program
// ends, so the server's end shows as the end of its answers.

#include "RemotePeer.h"

#include <windows.h>

#include <string>

class ServerLink : public RemotePeer {
public:
    // Starts `server` (a Unix path) for `dll` (a Unix path) and opens its FIFOs; throws
    // std::runtime_error when it cannot.
    ServerLink(const std::string& server, const std::string& dll);
    ~ServerLink() override;
    ServerLink(const ServerLink&) = delete;
    ServerLink& operator=(const ServerLink&) = delete;

    bool send(const void* bytes, std::size_t size) override;
    bool receive(void* bytes, std::size_t size, double seconds) override;
    bool timedOut() const override { return false; }
    std::string ending(double seconds) override;
    // Closes this side's ends: the server reads the end of its requests and ends.
    void kill() override;
    std::string peerPath(const std::string& path) const override;

    // A Unix path as a Windows program opens it, through the drive Z:, and back.
    static std::string windowsPath(const std::string& path);
    static std::string unixPath(const std::string& path);

private:
    void close();

    HANDLE requests{INVALID_HANDLE_VALUE};
    HANDLE answers{INVALID_HANDLE_VALUE};
    bool ended{false};
};
