#pragma once

// A 64-bit Windows program running under Debian's 64-bit Wine loader, with its standard input
// and output as pipes to this process and its standard error shared with this one. The program
// sees the caller's Wine prefix (or the user's default one), a quiet Wine (no debug channels,
// no offer to install add-ons) unless the caller's environment says otherwise, and any extra
// variables given. The program is killed when the object goes.

#include "RemotePeer.h"

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

class WineProcess : public RemotePeer {
public:
    using Environment = std::vector<std::pair<std::string, std::string>>;

    // Throws std::runtime_error when Wine is not installed or the loader cannot be started.
    WineProcess(const std::string& program, const std::vector<std::string>& arguments,
                const Environment& extra = {});
    ~WineProcess() override;
    WineProcess(const WineProcess&) = delete;
    WineProcess& operator=(const WineProcess&) = delete;

    // Debian's 64-bit Wine loader; throws std::runtime_error naming what to install without it.
    static std::string loader();
    // A Unix path as programs under Wine open it: through the drive Z:, which is the root.
    static std::string windowsPath(const std::string& path);
    std::string peerPath(const std::string& path) const override { return windowsPath(path); }

    // Writes all of `bytes` to the program's input; false once the program no longer reads.
    // A program gone never raises SIGPIPE in this process.
    bool send(const void* bytes, std::size_t size) override;
    // Reads exactly `size` bytes of the program's output; false when the output ends first or
    // nothing arrives for `seconds`. timedOut() tells the two apart.
    bool receive(void* bytes, std::size_t size, double seconds) override;
    bool timedOut() const override { return lastTimedOut; }
    // Waits up to `seconds` for the program's first output: true when its output ended before a
    // byte of it arrived.
    bool endsBeforeOutput(double seconds);

    // Empty while the program runs, else how it ended: "exited with status 3", "was ended by
    // Killed". Waits up to `seconds` for it to end.
    std::string ending(double seconds = 0.0) override;
    // Ends the program at once with SIGKILL; ending() then names the signal.
    void kill() override;
    pid_t id() const { return child; }

private:
    pid_t child{-1};
    int inputFd{-1};
    int outputFd{-1};
    bool reaped{false};
    int status{0};
    bool lastTimedOut{false};
};
