// Named single-instance lock, standing in for a Win32 named mutex used to keep a
// second copy of a program from running. A lock file "<name>.lock" in
// $XDG_RUNTIME_DIR (else /tmp) is held with flock while the object lives; the
// kernel drops it when the process ends, so a crash leaves no stale lock.
#pragma once

#include <string>

namespace dova {

class SingleInstance {
public:
    // Tries to take the lock named `name` (characters outside [A-Za-z0-9._-] become '_').
    explicit SingleInstance(const std::string& name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this object holds the lock; false when another holder has it
    // ("already exists") or the lock file could not be opened.
    bool acquired() const { return m_fd >= 0; }
    bool alreadyExists() const { return m_alreadyExists; }
    const std::string& lockPath() const { return m_path; }

    static std::string lockFolder();

private:
    int m_fd = -1;
    bool m_alreadyExists = false;
    std::string m_path;
};

}  // namespace dova
