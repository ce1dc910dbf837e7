// Where the remembered password is kept: the desktop's secret store when one runs (a
// Secret Service on the session bus, through libsecret), else nothing here and the
// configuration keeps it encrypted in "config.ini" (readable by the user only).
#pragma once

#include <memory>
#include <string>

class CSecretStore {
public:
    virtual ~CSecretStore() = default;
    // Each is false when no store runs or it refused; lookup also when it has nothing.
    virtual bool store(const std::wstring& user, const std::wstring& password) = 0;
    virtual bool lookup(const std::wstring& user, std::wstring& password) = 0;
    virtual bool remove(const std::wstring& user) = 0;
};

namespace dova::shell {
// The process's store: the desktop's (libsecret) unless a test set another.
CSecretStore& secretStore();
// Test seam: replaces the store (null: back to the desktop's).
void setSecretStore(std::unique_ptr<CSecretStore> store);
}  // namespace dova::shell
