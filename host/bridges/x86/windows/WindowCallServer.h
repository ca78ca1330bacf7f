#pragma once

// The x86 bridge DLL's side of the emulated DLL's window calls, in the host's process under
// Wine: each WindowCall request the emulator server forwards is carried out by Wine's own
// function, on the thread whose call it came in, with its arguments widened and its structures
// translated by the table of window calls; the answer and what the function wrote go back
// narrowed to 32 bits. The few calls the bridge carries out itself (classes, window procedures,
// drop targets, the release of a proxy) go to WindowProcedures and EmulatedObjects.

#include "EmulatedObjects.h"
#include "RemoteLink.h"
#include "WindowCalls.h"
#include "WindowProcedures.h"

#include <windows.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class WindowCallServer {
public:
    // Serves the window calls of the DLL at `dll` (a Windows path) that `link` reaches.
    WindowCallServer(RemoteLink& link, const std::string& dll);

    void serve(const Message& request, MessageHeader& reply, std::vector<char>& written);

private:
    struct Call;

    void carryOut(Call& call);
    // Carries out the calls the bridge answers itself rather than through Wine's function;
    // false for every other call.
    bool carryOutInBridge(Call& call);
    void prepare(Call& call, std::size_t i);
    bool widenValue(Call& call, std::size_t i);
    bool translateIn(Call& call, std::size_t i);
    void makeRoom(Call& call, std::size_t i);
    void finish(Call& call, std::size_t i);
    void refuse(Call& call, const std::string& reason);

    void registerClass(Call& call);
    void registerDropTarget(Call& call);
    HMODULE resources();

    std::string dllPath;
    HMODULE dllResources{nullptr};
    std::set<std::string> refusalsReported;
    WindowProcedures procedures;
    EmulatedObjects objects;
};
