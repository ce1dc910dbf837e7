// A skin library that offers only its first three procedures (for the loader's test).
extern "C" __attribute__((visibility("default"))) int SkinStart(const char*, int, const char*) {
    return 1;
}
extern "C" __attribute__((visibility("default"))) int SkinStartW(const wchar_t*, int, const wchar_t*) {
    return 1;
}
extern "C" __attribute__((visibility("default"))) void SkinRemove() {}
// Found only by a loader that does not stop at the first missing procedure.
extern "C" __attribute__((visibility("default"))) int SkinThread() {
    return 1;
}
