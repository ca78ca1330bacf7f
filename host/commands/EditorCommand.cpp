#include "Arguments.h"
#include "Commands.h"
#include "EditorPicture.h"
#include "EditorRequest.h"
#include "FileIdentity.h"
#include "HostedInstance.h"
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

// Only a Windows DLL's editor can be shown (a 32-bit one's through the x86 bridge); anything
// else says why not. A library's first look keeps to the command's time limit.
void refuseUnshowable(const std::string& path, double timeLimitSeconds) {
    switch (pluginFileKind(path)) {
    case PluginFileKind::Windows64: return;
    case PluginFileKind::Windows32: WineEditor::x86Bridge(); return;
    case PluginFileKind::SharedLibrary: break;
    }
    PluginProbe::check(path, timeLimitSeconds);
    PluginModule module(path);
    HostedInstance plugin(module.entry());
    if (!(plugin.record().flagBits & FlagHasEditor))
        throw std::runtime_error(path + " has no editor: its flags lack the editor's bit");
    throw std::runtime_error(path + " is a native library; zubhost shows the editors of Windows "
                                    "DLLs only");
}

} // namespace

int editorCommand(const std::vector<std::string>& words) {
    EditorRequest request;
    try {
        request = EditorRequest::parse(words, "--screenshot");
    } catch (const EditorRequestError& error) {
        throw UsageError(error.what());
    }
    refuseUnshowable(request.plugin, request.timeLimitSeconds);
    WineProcess::loader();
    WineEditor::program();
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
    WineEditor::show(request, raw, privateDisplay ? privateDisplay->name() : "", std::cout);
    if (!screenshot) return 0;
    EditorPicture picture = EditorPicture::load(raw);
    picture.savePng(raw);
    screenshot->commit();
    std::cout << "wrote " << request.picture << " (" << picture.width() << " x " << picture.height()
              << " pixels)\n";
    return 0;
}
