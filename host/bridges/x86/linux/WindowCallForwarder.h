#pragma once

// The emulator server's window system, on the Linux side of the x86 bridge: each window-system
// call of the emulated DLL is forwarded to the bridge DLL in the host's process (its
// WindowCallServer) as a WindowCall request, on the channel of the host call it happens in, with
// what its arguments point to read from emulated memory by the table of window calls; what the
// call wrote comes back into emulated memory.
//
// The native COM objects the DLL is handed are emulated proxies here: an object of two words,
// its virtual table (one native function per method, passing its arguments as the table says)
// and its token. The proxy counts the DLL's references itself; the last Release goes to the
// bridge and ends the token. The system's global blocks that the DLL locks are read in emulated
// copies.

#include "Message.h"
#include "WindowSystem.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class Emulator;
class PayloadWriter;
struct WindowCall;

class WindowCallForwarder : public WindowSystem {
public:
    // Sends a request and waits for its Reply, serving what is nested in it; false when no host
    // call waits on this thread.
    using Ask = std::function<bool(const MessageHeader&, const std::vector<char>&, Message&)>;

    explicit WindowCallForwarder(Ask ask) : ask(std::move(ask)) {}

    void carryOut(std::size_t index, NativeCall& call) override;
    // Calls method `slot` of the DLL's COM object at `object`, for the bridge's native proxy of
    // it (an EmulatedMethod request); `written` gets what the Reply carries. Throws
    // EmulationError when the request is malformed or the call faults.
    std::uint32_t callMethod(Emulator& cpu, std::uint32_t object, std::uint32_t slot,
                             const std::vector<char>& payload, std::vector<char>& written);

private:
    struct Proxy {
        std::uint32_t token;
        std::uint32_t held; // the DLL's references
    };
    struct LockedCopy {
        std::uint32_t address;
        std::uint32_t size;
        std::uint32_t locks;
    };

    bool countsReference(std::size_t index, NativeCall& call);
    std::uint32_t wrap(Emulator& cpu, std::uint32_t token, std::uint32_t interface,
                       std::uint32_t held);
    std::uint32_t tokenOf(std::uint32_t proxy) const;
    void drop(Emulator& cpu, std::uint32_t proxy);
    std::uint32_t virtualTable(Emulator& cpu, std::uint32_t interface);
    void appendIn(PayloadWriter& out, Emulator& cpu, const WindowCall& entry,
                  const std::uint32_t* arguments, std::size_t i);
    void placeOut(Emulator& cpu, const WindowCall& entry, const std::uint32_t* arguments,
                  std::size_t i, const std::string& bytes);
    std::uint32_t lockCopy(Emulator& cpu, std::uint32_t block, const std::string& bytes);
    void unlockCopy(Emulator& cpu, std::uint32_t block);

    Ask ask;
    std::map<std::uint32_t, Proxy> proxies;        // by the proxy's emulated address
    std::map<std::uint32_t, std::uint32_t> tables; // interface -> its virtual table
    std::map<std::uint32_t, LockedCopy> copies;    // by the block's token
};
