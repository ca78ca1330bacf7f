/* The 32-bit layout of the interface's record, for the tiny plug-in DLLs the emulator's tests
 * build, and the start-up hooks such a DLL needs without the MinGW runtime. */

#pragma once

#include <stdlib.h>

enum { OpClose = 1, OpEvents = 25, OpEffectName = 45, OpCapability = 51 };

typedef struct Record Record;
typedef int(__cdecl* DispatchProc)(Record*, int, int, int, void*, float);
typedef void(__cdecl* ProcessProc)(Record*, float**, float**, int);
typedef void(__cdecl* SetParamProc)(Record*, int, float);
typedef float(__cdecl* GetParamProc)(Record*, int);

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

/* The interface's entry point is called main, whose form C otherwise reserves for programs; the
 * compiler has it call __main, the start-up hook of programs, which a DLL needs empty. */
#pragma GCC diagnostic ignored "-Wmain"
void __main(void) {}

static void __cdecl ignoreParameter(Record* record, int index, float value) {
    (void)record, (void)index, (void)value;
}

static float __cdecl parameterZero(Record* record, int index) {
    (void)record, (void)index;
    return 0.0f;
}

/* A stereo effect without parameters that overwrites its outputs, its record on the DLL's heap. */
static Record* newStereoRecord(DispatchProc dispatch, ProcessProc accumulate,
                               ProcessProc overwrite) {
    Record* record = calloc(1, sizeof(Record));
    if (record == NULL) return NULL;
    record->recordTag = 'Z' << 24 | 'u' << 16 | 'b' << 8 | 'P';
    record->dispatchProc = dispatch;
    record->processProc = accumulate;
    record->overwriteProc = overwrite;
    record->setParamProc = ignoreParameter;
    record->getParamProc = parameterZero;
    record->inputCount = 2;
    record->outputCount = 2;
    record->flagBits = 0x10; /* it overwrites its outputs */
    record->streamRatio = 1.0f;
    return record;
}
