/* A tiny 32-bit plug-in that passes its input through and, from its third processing call on,
 * commits the fault it is built with: a write to unmapped memory (WRITE_UNMAPPED), a call of a
 * system function the emulator does not offer (MISSING_IMPORT), or a write of one sample past the
 * end of its last output (PAST_BUFFER_ENDS, which also writes an effect name of 80 bytes into
 * the host's 64, and over the 1024 bytes of the longest capability name a host passes). */

#include <string.h>
#include <windows.h>

#include "TestRecord.h"

static int processingCalls;

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance, (void)reason, (void)reserved;
    return TRUE;
}

static int __cdecl dispatch(Record* record, int opcode, int index, int value, void* ptr,
                            float opt) {
    (void)index, (void)value, (void)opt;
    if (opcode == OpClose) free(record);
#if defined(PAST_BUFFER_ENDS)
    if (opcode == OpEffectName && ptr != NULL) {
        memset(ptr, 'x', 79);
        ((char*)ptr)[79] = '\0';
    }
    if (opcode == OpCapability && ptr != NULL) {
        memset(ptr, 'x', 1100);
        ((char*)ptr)[1100] = '\0';
    }
#else
    (void)ptr;
#endif
    return 0;
}

static void commitFault(float** outputs, int frames) {
    (void)outputs, (void)frames;
#if defined(WRITE_UNMAPPED)
    float* volatile nullPage = (float*)0x100;
    *nullPage = 1.0f;
#elif defined(MISSING_IMPORT)
    Beep(440, 10);
#elif defined(PAST_BUFFER_ENDS)
    outputs[1][frames] = 0.5f;
#endif
}

static void process(float** inputs, float** outputs, int frames, int accumulate) {
    for (int channel = 0; channel < 2; ++channel)
        for (int frame = 0; frame < frames; ++frame)
            outputs[channel][frame] =
                inputs[channel][frame] + (accumulate ? outputs[channel][frame] : 0.0f);
    if (++processingCalls >= 3) commitFault(outputs, frames);
}

static void __cdecl overwrite(Record* record, float** inputs, float** outputs, int frames) {
    (void)record;
    process(inputs, outputs, frames, 0);
}

static void __cdecl accumulate(Record* record, float** inputs, float** outputs, int frames) {
    (void)record;
    process(inputs, outputs, frames, 1);
}

__declspec(dllexport) Record* __cdecl main(void* host) {
    (void)host;
    return newStereoRecord(dispatch, accumulate, overwrite);
}
