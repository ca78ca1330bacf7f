/* A tiny 32-bit DLL for the emulator's loader tests: no C runtime, its own TLS directory, one
 * import by ordinal from its helper DLL, and functions that fault on purpose. */

#include <math.h>
#include <stdio.h>
#include <windows.h>

int helperTwice(int value); /* imported by ordinal */

static int attaches;
static int tlsCalls;
static DWORD firstTlsReason = 0xFFFF;
static int counter;

/* The TLS directory the linker points the image at; its addresses are relocated with the rest. */
ULONG _tls_index = 0x7777;
char _tls_start __attribute__((section(".tls"))) = 0;
char _tls_end __attribute__((section(".tls$ZZZ"))) = 0;

static void NTAPI tlsCallback(PVOID module, DWORD reason, PVOID reserved) {
    (void)module;
    (void)reserved;
    if (tlsCalls++ == 0) firstTlsReason = reason;
}

PIMAGE_TLS_CALLBACK tlsCallbacks[] = {tlsCallback, 0};
const IMAGE_TLS_DIRECTORY _tls_used = {
    (DWORD)&_tls_start, (DWORD)&_tls_end, (DWORD)&_tls_index, (DWORD)tlsCallbacks, 0, 0};

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) ++attaches;
    if (reason == DLL_PROCESS_DETACH) OutputDebugStringA("LoaderProbe: process detach\n");
    return TRUE;
}

__declspec(dllexport) int probeAttaches(void) { return attaches; }
/* Attaches seen by the TLS callback before DllMain ran, the first reason, and the TLS index the
 * loader assigned, packed as decimal digits: callbacks * 10000 + reason * 100 + index. */
__declspec(dllexport) int probeTls(void) {
    return tlsCalls * 10000 + (int)firstTlsReason * 100 + (int)_tls_index;
}
__declspec(dllexport) unsigned probeOwnAddress(void) { return (unsigned)&probeOwnAddress; }
__declspec(dllexport) int probeCount(void) { return ++counter; }
__declspec(dllexport) int probeCompareNoCase(const char* a, const char* b) {
    return lstrcmpiA(a, b);
}
__declspec(dllexport) int probeTwiceByOrdinal(int value) { return helperTwice(value); }
__declspec(dllexport) float probeDecibels(float value) { return (float)(20.0 * log10(value)); }
/* The SSE control and status register and the x87 control word, as the code finds them. */
__declspec(dllexport) unsigned probeSseControl(void) {
    unsigned control;
    __asm__ volatile("stmxcsr %0" : "=m"(control));
    return control;
}
__declspec(dllexport) unsigned probeX87Control(void) {
    unsigned short control;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    return control;
}
__declspec(dllexport) void probePrint(void) {
    printf("%d|%5.2f|%-5s|%c|%x|%lld|%*d|%%\n", -42, 3.14159, "ab", 'Z', 255, -5000000000LL, 4, 7);
    const char* volatile nothing = 0; /* msvcrt prints a null text as (null) */
    fprintf(stderr, "%s %u\n", nothing, 4000000000u);
}
__declspec(dllexport) int probeOpenWindow(void) {
    return CreateWindowExA(0, "STATIC", "", 0, 0, 0, 1, 1, 0, 0, 0, 0) != 0;
}
__declspec(dllexport) int probeBeep(void) { return Beep(440, 10); }
__declspec(dllexport) int probeReadNull(void) { return *(volatile int*)0; }
__declspec(dllexport) void probeSpin(void) {
    volatile int turns = 0;
    for (;;)
        ++turns;
}

/* A breakpoint in the DLL's own code, which is no call of a system function. */
__declspec(dllexport) void probeBreakpoint(void) { __asm__ volatile("int3"); }

/* Calls one byte into a system function's slot, where no function starts. */
__declspec(dllexport) void probeCallBesideImport(void) {
    FARPROC function = GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetLastError");
    ((void (*)(void))((char*)function + 1))();
}
