// Root object of the class library: virtual destructor, run-time class
// information with registration by name (dynamic creation) and a Serialize slot.
#pragma once

#include "base/Win32Types.h"

// Gives each class that uses the macros a static record with its name, size, schema, factory
// function and a pointer to its base class's record. A DECLARE macro goes in the class body and
// the matching IMPLEMENT macro at namespace scope in one source file, where a static initializer
// registers the record before it is looked up by name. Objects return their own record through the
// virtual GetRuntimeClass, and the base pointers form a chain that ends at CObject.
class CObject;
class CArchive;

struct CRuntimeClass {
    // The IMPLEMENT macros fill this aggregate by position, so the order of the fields must match
    // DOVA_IMPLEMENT_RUNTIMECLASS.
    const char* m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema;
    // Null for classes set up with IMPLEMENT_DYNAMIC.
    CObject* (*m_pfnCreateObject)();
    const CRuntimeClass* m_pBaseClass;

    // New object of this class, or null when it cannot be created dynamically.
    CObject* CreateObject() const;
    bool IsDerivedFrom(const CRuntimeClass* base) const;
    // A registered class by name, or null.
    static const CRuntimeClass* FromName(const char* className);
    // Adds a class to the process-wide registry (done by IMPLEMENT_* macros).
    static void Register(const CRuntimeClass* cls);
};

class CObject {
public:
    virtual const CRuntimeClass* GetRuntimeClass() const;
    virtual ~CObject() = default;
    virtual void Serialize(CArchive& ar);
    virtual void AssertValid() const {}
    virtual void Dump(void* dumpContext) const { (void)dumpContext; }

    bool IsKindOf(const CRuntimeClass* cls) const;
    bool IsSerializable() const;

    static const CRuntimeClass classCObject;

protected:
    // Protected so that a plain CObject can't be created or sliced off a derived object, while
    // derived classes can still be built and copied.
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

#define RUNTIME_CLASS(cls) (&cls::class##cls)

// Leaves public access in force, so members declared after the macro need their own access label.
#define DECLARE_DYNAMIC(cls)               \
public:                                    \
    static const CRuntimeClass class##cls; \
    const CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(cls) \
    DECLARE_DYNAMIC(cls)       \
    static CObject* CreateObject();

#define DECLARE_SERIAL(cls) DECLARE_DYNCREATE(cls)

// The record holds addresses and constants, so a derived class can point at its base's record
// whatever order the source files are initialized in. The static bool exists for the call to
// Register in its initializer. cls is pasted into identifiers and so must be an unqualified name.
#define DOVA_IMPLEMENT_RUNTIMECLASS(cls, base, schema, create)                                  \
    const CRuntimeClass cls::class##cls = {#cls, static_cast<int>(sizeof(cls)), schema, create, \
                                           RUNTIME_CLASS(base)};                                \
    const CRuntimeClass* cls::GetRuntimeClass() const {                                         \
        return RUNTIME_CLASS(cls);                                                              \
    }                                                                                           \
    static const bool dova_registered_##cls = (CRuntimeClass::Register(RUNTIME_CLASS(cls)), true);

#define IMPLEMENT_DYNAMIC(cls, base) DOVA_IMPLEMENT_RUNTIMECLASS(cls, base, 0xFFFF, nullptr)
// CreateObject uses plain new, so the class needs a default constructor and must not be abstract.
#define IMPLEMENT_DYNCREATE(cls, base) \
    CObject* cls::CreateObject() {     \
        return new cls;                \
    }                                  \
    DOVA_IMPLEMENT_RUNTIMECLASS(cls, base, 0xFFFF, cls::CreateObject)
#define IMPLEMENT_SERIAL(cls, base, schema) \
    CObject* cls::CreateObject() {          \
        return new cls;                     \
    }                                       \
    DOVA_IMPLEMENT_RUNTIMECLASS(cls, base, schema, cls::CreateObject)
