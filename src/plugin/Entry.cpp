// The library's only export and its load-time entry.

#include "GateInstance.h"
#include "ModuleHandle.h"
#include "PluginFactory.h"

#ifdef _WIN32
#include <windows.h>

// Exported as "main" through the module definition file.
extern "C" PluginRecord* TESSALY_CDECL pluginEntry(HostCallback callback) {
    return createPlugin<GateInstance>(callback);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD, LPVOID) {
    moduleHandle = instance;
    return TRUE;
}
#else
// A C++ function may not be called main unless it is the program's, so the symbol name is given
// to the assembler directly.
extern "C" __attribute__((visibility("default"))) PluginRecord*
pluginEntry(HostCallback callback) asm("main");

extern "C" PluginRecord* pluginEntry(HostCallback callback) {
    return createPlugin<GateInstance>(callback);
}
#endif
