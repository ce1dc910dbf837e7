// The engine's locks: one re-entrant mutex per engine, model, sprite and button menu,
// held for a scope by CEngineLock and waited for without time-out.
#pragma once

#include "base/RecursiveTimedMutex.h"

class CEngineMutex {
public:
    CEngineMutex() = default;
    virtual ~CEngineMutex() = default;
    CEngineMutex(const CEngineMutex&) = delete;
    CEngineMutex& operator=(const CEngineMutex&) = delete;

    dova::RecursiveTimedMutex& handle() { return m_mutex; }

private:
    dova::RecursiveTimedMutex m_mutex;
};

class CEngineLock {
public:
    explicit CEngineLock(CEngineMutex& mutex) : m_mutex(mutex.handle()) { m_mutex.lock(); }
    virtual ~CEngineLock() { m_mutex.unlock(); }
    CEngineLock(const CEngineLock&) = delete;
    CEngineLock& operator=(const CEngineLock&) = delete;

private:
    dova::RecursiveTimedMutex& m_mutex;
};

// Empty base with a virtual destructor; the model class derives from it.
class CEngineObject {
public:
    virtual ~CEngineObject() = default;
};
