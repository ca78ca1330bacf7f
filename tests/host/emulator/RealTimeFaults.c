/* A tiny 32-bit plug-in whose audio path makes the calls a real-time path must not: every
 * processing call allocates and releases a scratch buffer, and every event block takes a lock.
 * Through the emulator, the validator must find these calls of the DLL's own. */

#include <stdlib.h>
#include <string.h>
#include <windows.h>

enum { OpClose = 1, OpEvents = 25 };

typedef struct Record Record;
typedef int(__cdecl* DispatchProc)(Record*, int, int, int, void*, float);
typedef void(__cdecl* ProcessProc)(Record*, float**, float**, int);
typedef void(__cdecl* SetParamProc)(Record*, int, float);
typedef float(__cdecl* GetParamProc)(Record*, int);

/* The 32-bit layout of the interface's record. */
struct Record {
    unsigned recordTag;
    DispatchProc dispatchProc;
    ProcessProc processProc;
    SetParamProc setParamProc;
    GetParamProc getParamProc;
    int programCount, paramCount, inputCount, outputCount;
    unsigned flagBits;
    int reservedA, reservedB, latencySamples, realtimeCost, offlineCost;
    float streamRatio;
    void* ownerObject;
    void* hostData;
    int pluginId, pluginVersion;
    ProcessProc overwriteProc;
    unsigned char spare[60];
};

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

static void __cdecl setParam(Record* record, int index, float value) {
    (void)record, (void)index, (void)value;
}

static float __cdecl getParam(Record* record, int index) {
    (void)record, (void)index;
    return 0.0f;
}

/* The interface's entry point is called main, whose form C otherwise reserves for programs; the
 * compiler has it call __main, the start-up hook of programs, which a DLL needs empty. */
#pragma GCC diagnostic ignored "-Wmain"
void __main(void) {}

__declspec(dllexport) Record* __cdecl main(void* host) {
    (void)host;
    Record* record = calloc(1, sizeof(Record));
    if (record == NULL) return NULL;
    record->recordTag = 'Z' << 24 | 'u' << 16 | 'b' << 8 | 'P';
    record->dispatchProc = dispatch;
    record->processProc = accumulate;
    record->overwriteProc = overwrite;
    record->setParamProc = setParam;
    record->getParamProc = getParam;
    record->inputCount = 2;
    record->outputCount = 2;
    record->flagBits = 0x10; /* it overwrites its outputs */
    record->streamRatio = 1.0f;
    return record;
}
