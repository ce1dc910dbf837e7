#include "TestModule.h"

#define CAT2(a, b) a##b
#define CAT(a, b) CAT2(a, b)
#define FN(name) CAT(MODULE_NAME, CAT(_, name))

CStringA FN(make)(const char* text) {
    return CStringA(text);
}
CStringA FN(makeEmpty)() {
    return CStringA();
}
void FN(assign)(CStringA& dst, const CStringA& src) {
    dst = src;
}
CStringA FN(copy)(const CStringA& src) {
    return CStringA(src);
}
void FN(append)(CStringA& dst, const char* text) {
    dst += text;
}
// The destructor runs in this module, as when the last holder lives here.
void FN(dispose)(CStringA* heapString) {
    delete heapString;
}
const CStringAData* FN(emptyBlock)() {
    return CStringA::ModuleEmptyBlock();
}
