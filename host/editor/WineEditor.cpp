#include "WineEditor.h"

#include "PluginFile.h"
#include "PluginRoute.h"
#include "Routes.h"
#include "StandardErrorToLog.h"
#include "WineProcess.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace {

constexpr char ProgramName[] = "editor-host.exe";
constexpr double UserWaitSeconds = 3600.0; // one wait for a window the user closes; repeated

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// What the program said of itself while its lines were passed on.
struct Relay {
    std::string failure;
    bool open{false};
};

// Passes the program's lines on until its output ends or the time limit runs out, the limit
// counted afresh from the window's opening; a window kept for the user is waited for as long as
// it stays.
Relay relayLines(WineProcess& process, const EditorRequest& request, std::ostream& report) {
    Relay relay;
    const bool forUser = request.picture.empty();
    Clock::time_point start = Clock::now();
    std::string line;
    char c = 0;
    for (;;) {
        const double wait = relay.open && forUser
                                ? UserWaitSeconds
                                : std::max(request.timeLimitSeconds - secondsSince(start), 0.0);
        if (!process.receive(&c, 1, wait)) {
            if (relay.open && forUser && process.timedOut()) continue;
            return relay;
        }
        if (c != '\n') {
            line += c;
            continue;
        }
        if (line.rfind(EditorErrorPrefix, 0) == 0)
            relay.failure = line.substr(sizeof EditorErrorPrefix - 1);
        else
            report << line << '\n' << std::flush;
        if (!relay.open && line.rfind(EditorOpenLine, 0) == 0) {
            relay.open = true;
            start = Clock::now();
        }
        line.clear();
    }
}

// Turns the way the program ended into an error, unless it ended well.
void checkEnding(WineProcess& process, const Relay& relay, double limit,
                 const StandardErrorToLog& wineLog) {
    if (process.timedOut()) {
        process.kill();
        std::ostringstream message;
        message << "the editor " << (relay.open ? "did not finish" : "did not open") << " within "
                << limit << " s and was killed";
        throw std::runtime_error(message.str());
    }
    const std::string ending = process.ending(limit);
    if (!relay.failure.empty()) throw std::runtime_error(relay.failure);
    if (ending.empty()) {
        process.kill();
        throw std::runtime_error("the editor's program closed its output but did not end");
    }
    if (ending != "exited with status 0") {
        const std::string said = wineLog.lastLine();
        throw std::runtime_error("the editor's program under Wine " + ending +
                                 (said.empty() ? "" : " (Wine said: " + said + ")"));
    }
}

} // namespace

namespace {
// A Windows file zubhost runs under Wine, beside zubhost or else in the 64-bit Windows build.
std::string windowsCompanion(const char* name, const char* purpose) {
    const std::string companion = companionFile(name);
    if (access(companion.c_str(), R_OK) == 0) return companion;
    if (!runsFromItsBuild())
        throw std::runtime_error(std::string(name) + ", which " + purpose + ", is " +
                                 "neither beside zubhost nor in lib/tessaly beside its folder");
    const std::string built = std::string(ZUBHOST_WINDOWS_BUILD) + "/bin/" + name;
    if (access(built.c_str(), R_OK) == 0) return built;
    throw std::runtime_error(std::string(name) + ", which " + purpose + ", is " +
                             "neither beside zubhost nor in " + ZUBHOST_WINDOWS_BUILD +
                             "/bin: build the win64 preset first");
}
} // namespace

std::string WineEditor::program() { return windowsCompanion(ProgramName, "shows Windows editors"); }

WineEditor::X86Bridge WineEditor::x86Bridge() {
    X86Bridge bridge;
    bridge.dll = windowsCompanion(X86BridgeFile, "serves a 32-bit DLL's editor");
    bridge.server = companionFile(X86ServerProgram);
    if (access(bridge.server.c_str(), X_OK) != 0)
        throw std::runtime_error(std::string(X86ServerProgram) + ", which runs a 32-bit DLL's " +
                                 "editor on the emulator, is not beside zubhost");
    return bridge;
}

void WineEditor::show(const EditorRequest& request, const std::string& picture,
                      const std::string& display, std::ostream& report) {
    WineProcess::Environment environment;
    if (!display.empty()) environment.emplace_back("DISPLAY", display);
    // The Windows side reads the same words, with its files given as Wine paths.
    EditorRequest forWindows = request;
    forWindows.plugin = WineProcess::windowsPath(request.plugin);
    // A 32-bit DLL's editor runs its code on the emulator, served by the x86 bridge DLL, which
    // the Windows program opens in its place.
    if (pluginFileKind(request.plugin) == PluginFileKind::Windows32) {
        const X86Bridge bridge = x86Bridge();
        forWindows.plugin = WineProcess::windowsPath(bridge.dll);
        environment.emplace_back(EmulatedDllVariable,
                                 std::filesystem::absolute(request.plugin).string());
        environment.emplace_back(X86ServerVariable, bridge.server);
    }
    if (!request.picture.empty()) forWindows.picture = WineProcess::windowsPath(picture);
    StandardErrorToLog wineLog;
    WineProcess process(program(), forWindows.words("--picture"), environment);
    const Relay relay = relayLines(process, request, report);
    checkEnding(process, relay, request.timeLimitSeconds, wineLog);
}
