/* A tiny 32-bit plug-in whose audio path makes the calls a real-time path must not: every
 * processing call allocates and releases a scratch buffer, and every event block takes a lock.
 * Through the emulator, the validator must find these calls of the DLL's own. */

#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "TestRecord.h"

static CRITICAL_SECTION lock;

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) InitializeCriticalSection(&lock);
    return TRUE;
}

static int __cdecl dispatch(Record* record, int opcode, int index, int value, void* ptr,
                            float opt) {
    (void)index, (void)value, (void)ptr, (void)opt;
    if (opcode == OpEvents) {
        EnterCriticalSection(&lock);
        LeaveCriticalSection(&lock);
        return 1;
    }
    if (opcode == OpClose) free(record);
    return 0;
}

static void __cdecl overwrite(Record* record, float** inputs, float** outputs, int frames) {
    (void)record;
    if (frames <= 0) return;
    float* scratch = malloc((size_t)frames * sizeof(float));
    if (scratch == NULL) return;
    for (int channel = 0; channel < 2; ++channel) {
        memcpy(scratch, inputs[channel], (size_t)frames * sizeof(float));
        memcpy(outputs[channel], scratch, (size_t)frames * sizeof(float));
    }
    free(scratch);
}

static void __cdecl accumulate(Record* record, float** inputs, float** outputs, int frames) {
    (void)record;
    for (int channel = 0; channel < 2; ++channel)
        for (int frame = 0; frame < frames; ++frame)
            outputs[channel][frame] += inputs[channel][frame];
}

__declspec(dllexport) Record* __cdecl main(void* host) {
    (void)host;
    return newStereoRecord(dispatch, accumulate, overwrite);
}
