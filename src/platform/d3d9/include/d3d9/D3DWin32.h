// Win32-shaped basics the Direct3D layer needs. The project-wide definitions
// in base/Win32Types.h win when that header is present.
#pragma once
#include <cstddef>
#include <cstdint>

#if __has_include("base/Win32Types.h")
#include "base/Win32Types.h"
// Set when the project's own definitions were found, so the fallback block below is skipped and no
// type gets defined twice.
#define DOVA_D3D9_HAVE_BASE_TYPES 1
#endif

#ifndef DOVA_D3D9_HAVE_BASE_TYPES
// Fixed-width types keep the records the same size on platforms where long is 64 bits wide.
typedef std::int32_t LONG;
typedef std::uint32_t DWORD;
typedef std::uint32_t UINT;
typedef std::int32_t INT;
typedef std::int32_t BOOL;
typedef std::uint8_t BYTE;
typedef std::uint16_t WORD;
// Signed on purpose: 0x80004005 becomes -2147467259, and the sign is what SUCCEEDED and FAILED
// test.
typedef std::int32_t HRESULT;
typedef float FLOAT;
typedef void* HANDLE;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef std::uintptr_t ULONG_PTR;
typedef std::int64_t LONGLONG;
typedef std::uint32_t ULONG;
struct HWND__;
typedef HWND__* HWND;
struct HINSTANCE__;
typedef HINSTANCE__* HMODULE;
typedef HINSTANCE__* HINSTANCE;
struct RECT {
    LONG left, top, right, bottom;
};
struct POINT {
    LONG x, y;
};
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
// S_FALSE is 1 and so counts as success; compare with S_OK where the difference matters.
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#endif

// Helpers the base layer does not define.
typedef void VOID;
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
#ifndef MAKEINTRESOURCEA
// The WORD cast keeps the low 16 bits, so id 102 becomes a pointer whose value is 102. It must not
// be dereferenced; test with IS_INTRESOURCE first.
#define MAKEINTRESOURCEA(i) ((LPCSTR)((ULONG_PTR)((WORD)(i))))
#endif
#ifndef IS_INTRESOURCE
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
#endif
