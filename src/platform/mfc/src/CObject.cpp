/*
 * Describes classes at run time, so that an object can be tested against a base class and a class
 * can be found by name and instantiated. Objects answer through the descriptor from
 * GetRuntimeClass(), whose base pointers form a chain ending in null. Registered descriptors sit
 * in one list guarded by a mutex.
 */
#include "mfc/CObject.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace {
// Function-local statics are built on first use, so Register() also works while other globals are
// still being initialised.
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}
std::vector<const CRuntimeClass*>& registry() {
    static std::vector<const CRuntimeClass*> r;
    return r;
}
}  // namespace

const CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)), 0xFFFF, nullptr,
                                             nullptr};

const CRuntimeClass* CObject::GetRuntimeClass() const {
    return &classCObject;
}

void CObject::Serialize(CArchive& ar) {
    (void)ar;
}

bool CObject::IsKindOf(const CRuntimeClass* cls) const {
    return GetRuntimeClass()->IsDerivedFrom(cls);
}

bool CObject::IsSerializable() const {
    return GetRuntimeClass()->m_wSchema != 0xFFFF;
}

CObject* CRuntimeClass::CreateObject() const {
    return m_pfnCreateObject ? m_pfnCreateObject() : nullptr;
}

// Equal names count as a match even at different addresses; a null base gives false.
bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    for (const CRuntimeClass* c = this; c != nullptr; c = c->m_pBaseClass)
        if (c == base || (base != nullptr && std::strcmp(c->m_lpszClassName, base->m_lpszClassName) == 0))
            return true;
    return false;
}

const CRuntimeClass* CRuntimeClass::FromName(const char* className) {
    if (className == nullptr) return nullptr;
    std::lock_guard<std::mutex> g(registryMutex());
    for (const CRuntimeClass* c : registry())
        if (std::strcmp(c->m_lpszClassName, className) == 0) return c;
    return nullptr;
}

void CRuntimeClass::Register(const CRuntimeClass* cls) {
    std::lock_guard<std::mutex> g(registryMutex());
    registry().push_back(cls);
}
