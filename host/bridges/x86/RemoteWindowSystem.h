#pragma once

// The emulator server's window system: each window-system call of the emulated DLL goes to the
// bridge DLL in the host's process as a WindowCall request, on the channel of the host call it
// happens in, with what its arguments point to read from emulated memory by the table of window
// calls; what the call wrote comes back into emulated memory.

#include "Message.h"
#include "WindowSystem.h"

#include <functional>
#include <vector>

class Emulator;

class RemoteWindowSystem : public WindowSystem {
public:
    // Sends a request and waits for its Reply, serving what is nested in it; false when no host
    // call waits on this thread.
    using Ask = std::function<bool(const MessageHeader&, const std::vector<char>&, Message&)>;

    explicit RemoteWindowSystem(Ask ask) : ask(std::move(ask)) {}

    void carryOut(std::size_t index, NativeCall& call) override;

private:
    Ask ask;
};
