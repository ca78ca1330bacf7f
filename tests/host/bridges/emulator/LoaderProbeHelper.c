/* The DLL the loader probe imports from by ordinal only. Its main is no plug-in's: it answers
 * records the emulator bridge must refuse. */
int helperTwice(int value) { return 2 * value; }

/* First a record without the plug-in tag, then one with the tag but no entry points. */
static unsigned untagged[36] = {0x12345678u};
static unsigned withoutEntries[36] = {0x5A756250u}; /* "ZubP" */
void* helperMain(void* host) __asm__("_main");
static int mainCalls;
void* helperMain(void* host) {
    (void)host;
    return mainCalls++ == 0 ? untagged : withoutEntries;
}

int __stdcall DllMainHelper(void* instance, unsigned reason, void* reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return 1;
}
