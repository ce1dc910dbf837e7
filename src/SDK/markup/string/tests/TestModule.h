// Interface of the two test shared objects; each compiles its own CStringA copy.
#pragma once

#include "cstringa/CStringA.h"

// Default visibility exports these functions even if the shared object is built with hidden
// symbols.
#define TEST_MODULE_API __attribute__((visibility("default")))
// Pasting the prefix in front keeps moduleA_make and moduleB_make apart when one program links
// both; a function added here needs its FN definition in TestModule.cpp.
#define DECLARE_TEST_MODULE(m)                                           \
    TEST_MODULE_API CStringA m##_make(const char*);                      \
    TEST_MODULE_API CStringA m##_makeEmpty();                            \
    TEST_MODULE_API void m##_assign(CStringA& dst, const CStringA& src); \
    TEST_MODULE_API CStringA m##_copy(const CStringA& src);              \
    TEST_MODULE_API void m##_append(CStringA& dst, const char* text);    \
    TEST_MODULE_API void m##_dispose(CStringA* heapString);              \
    TEST_MODULE_API const CStringAData* m##_emptyBlock();

DECLARE_TEST_MODULE(moduleA)
DECLARE_TEST_MODULE(moduleB)
