#pragma once

// Whether a bridge offers the DLL's editor: only where the DLL's window calls reach a real
// window system. Without one, the host is told the instance has no editor, and every call of
// the editor's answers 0 without reaching the DLL.

#include "OpcodeContract.h"
#include "PluginRecord.h"

#include <cstdint>

inline std::uint32_t offeredFlags(std::uint32_t flags, bool windows) {
    return windows ? flags : flags & ~std::uint32_t(FlagHasEditor);
}

inline bool editorRefused(const OpcodeContract& contract, bool windows) {
    return contract.editor && !windows;
}
