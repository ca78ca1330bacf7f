// 64-bit Windows DLLs whose editor `zubhost editor` cannot show, each failing in one way: with
// FAULT_NoMain its entry is not exported as main; FAULT_Crash's main crashes, FAULT_Hang's never
// returns, and FAULT_NoEditor's makes an instance without an editor.

#include "PluginRecord.h"

#include <windows.h>

namespace {

std::intptr_t TESSALY_CDECL answerNothing(PluginRecord*, std::int32_t, std::int32_t, std::intptr_t,
                                          void*, float) {
    return 0;
}

} // namespace

// Exported as "main" through the module definition file, except by the DLL without main.
extern "C" __declspec(dllexport) PluginRecord* TESSALY_CDECL faultEntry(HostCallback) {
#if defined(FAULT_Crash)
    volatile int* nowhere = nullptr;
    *nowhere = 1;
#elif defined(FAULT_Hang)
    for (;;)
        Sleep(1000);
#endif
    static PluginRecord record{};
    record.recordTag = RecordTag;
    record.dispatchProc = answerNothing;
    record.paramCount = 1;
    return &record;
}
