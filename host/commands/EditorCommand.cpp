#include "Arguments.h"
#include "Commands.h"
#include "EditorPicture.h"
#include "EditorRequest.h"
#include "FileIdentity.h"
#include "HostedInstance.h"
#include "NativeEditor.h"
#include "OutputFile.h"
#include "PluginFile.h"
#include "PluginProbe.h"
#include "PrivateDisplay.h"
#include "UserDisplay.h"
#include "WineEditor.h"
#include "WineProcess.h"

#include <cstdlib>
#include <iostream>
#include <optional>

namespace {

// A Windows DLL's editor is shown under Wine (a 32-bit one's through the x86 bridge), a native
// library's on X11 in zubhost itself; a library without an editor says so. A library's first
// look keeps to the command's time limit. True for a native library.
bool checkShowable(const std::string& path, double timeLimitSeconds) {
    switch (pluginFileKind(path)) {
    case PluginFileKind::Windows64: return false;
    case PluginFileKind::Windows32: WineEditor::x86Bridge(); return false;
    case PluginFileKind::SharedLibrary: break;
    }
    PluginProbe::check(path, timeLimitSeconds);
    PluginModule module(path);
    HostedInstance plugin(module.entry());
    if (!(plugin.record().flagBits & FlagHasEditor))
        throw std::runtime_error(path + " has no editor: its flags lack the editor's bit");
    return true;
}

} // namespace

int editorCommand(const std::vector<std::string>& words) {
    EditorRequest request;
    try {
        request = EditorRequest::parse(words, "--screenshot");
    } catch (const EditorRequestError& error) {
        throw UsageError(error.what());
    }
    const bool native = checkShowable(request.plugin, request.timeLimitSeconds);
    if (!native) {
        WineProcess::loader();
        WineEditor::program();
    }
    std::optional<OutputFile> screenshot;
    if (!request.picture.empty()) {
        if (FileIdentity::of(request.picture) == FileIdentity::of(request.plugin))
            throw UsageError("--screenshot " + request.picture +
                             " is the same file as the plug-in");
        screenshot.emplace(request.picture);
    }
    const char* userDisplay = std::getenv("DISPLAY");
    std::optional<PrivateDisplay> privateDisplay;
    if (userDisplay == nullptr || *userDisplay == '\0') {
        if (!screenshot)
            throw std::runtime_error("there is no X display to show the editor on: set DISPLAY, "
                                     "or ask for a --screenshot");
        privateDisplay.emplace();
    } else {
        UserDisplay::requireReachable(userDisplay);
    }
    // The raw picture lands in the screenshot's temporary file, which the PNG then replaces:
    // whatever ends zubhost, that file goes with it.
    const std::string raw = screenshot ? screenshot->temporaryPath() : "";
    const std::string display = privateDisplay ? privateDisplay->name() : "";
    if (native)
        NativeEditor::show(request, raw, display, std::cout);
    else
        WineEditor::show(request, raw, display, std::cout);
    if (!screenshot) return 0;
    EditorPicture picture = EditorPicture::load(raw);
    picture.savePng(raw);
    screenshot->commit();
    std::cout << "wrote " << request.picture << " (" << picture.width() << " x " << picture.height()
              << " pixels)\n";
    return 0;
}
