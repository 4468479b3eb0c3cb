// Linked into the targets that open a GL window. Mesa's driver is unloaded at exit while some
// of its blocks are still held, which the leak check at exit reports without a usable stack;
// the check after each input, which libFuzzer runs itself, stays on.
extern "C" const char* __lsan_default_options() {
    return "leak_check_at_exit=0";
}
