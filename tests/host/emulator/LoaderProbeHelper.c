/* The DLL the loader probe imports from by ordinal only. */
int helperTwice(int value) { return 2 * value; }
int __stdcall DllMainHelper(void* instance, unsigned reason, void* reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return 1;
}
