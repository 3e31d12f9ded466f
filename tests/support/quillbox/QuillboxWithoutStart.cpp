// A library by the feedback tool's name that loads but lacks its start function.

extern "C" __attribute__((visibility("default"))) int initFeedback(const char16_t*, int) {
    return 0;
}
