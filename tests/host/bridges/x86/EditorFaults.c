/* A tiny 32-bit plug-in with an editor whose own code faults, built once for each way: its
 * window procedure writes to unmapped memory while the window paints (PAINT_FAULT), or its
 * editor loops forever while the window opens (RUNAWAY_OPEN). Only its window calls cross; the
 * fault stays on the emulator. */

#include <windows.h>

#include "../emulator/TestRecord.h"

enum { OpEditorRect = 13, OpEditorOpen = 14 };
enum { FlagHasEditor = 0x01 };

typedef struct {
    short top, left, bottom, right;
} EditorRect;

static EditorRect area = {0, 0, 120, 200};
static const char ClassName[] = "TessalyEditorFault";

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance, (void)reason, (void)reserved;
    return TRUE;
}

#if defined(PAINT_FAULT)
static int* volatile unmapped = (int*)0x100;
#endif

static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
#if defined(PAINT_FAULT)
    if (message == WM_PAINT) *unmapped = 1;
#endif
    return DefWindowProcA(window, message, w, l);
}

static int openEditor(HWND parent) {
#if defined(RUNAWAY_OPEN)
    for (volatile unsigned spin = 1; spin != 0; spin |= 1)
        ;
#endif
    WNDCLASSA windowClass = {0};
    windowClass.lpfnWndProc = procedure;
    windowClass.lpszClassName = ClassName;
    RegisterClassA(&windowClass);
    return CreateWindowExA(0, ClassName, "fault", WS_CHILD | WS_VISIBLE, 0, 0, area.right,
                           area.bottom, parent, NULL, NULL, NULL) != NULL;
}

static int __cdecl dispatch(Record* record, int opcode, int index, int value, void* ptr,
                            float opt) {
    (void)index, (void)value, (void)opt;
    if (opcode == OpClose) free(record);
    if (opcode == OpEditorRect && ptr != NULL) {
        *(EditorRect**)ptr = &area;
        return 1;
    }
    if (opcode == OpEditorOpen) return openEditor((HWND)ptr);
    return 0;
}

static void __cdecl overwrite(Record* record, float** inputs, float** outputs, int frames) {
    (void)record, (void)inputs, (void)outputs, (void)frames;
}

__declspec(dllexport) Record* __cdecl main(void* host) {
    (void)host;
    Record* record = newStereoRecord(dispatch, overwrite, overwrite);
    if (record != NULL) record->flagBits |= FlagHasEditor;
    return record;
}
