/*
 * Keeps remembered passwords in the desktop's secret service through libsecret, one entry per user
 * name. Callers reach the store through secretStore(), which makes the desktop version on first
 * use unless another was set. Each operation checks for a session bus first and passes its outcome
 * through done(), so failures reach the caller as false.
 */
#include "shell/SecretStore.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <mutex>

#include "base/Unicode.h"
#include "shell/Log.h"

namespace {

// The "user" attribute is the search key; store, lookup and remove must pass the same name, or
// entries are not found again.
const SecretSchema* schema() {
    static const SecretSchema s = {
        "org.dova.RememberedPassword",
        SECRET_SCHEMA_NONE,
        {{"user", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &s;
}

// The Secret Service on the session bus. Without a session bus there is none: nothing is
// tried (no bus is started for it).
class DesktopSecretStore : public CSecretStore {
public:
    bool store(const std::wstring& user, const std::wstring& password) override {
        if (!hasSessionBus()) return false;
        // GLib expects the error pointer to be null before the call and fills it only on failure.
        GError* error = nullptr;
        const std::string name = dova::wideToUtf8(user), secret = dova::wideToUtf8(password);
        // Storing again for the same user replaces the earlier password. The attribute list is
        // variadic, so the closing nullptr is required.
        const gboolean ok =
            secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Dova remembered password",
                                       secret.c_str(), nullptr, &error, "user", name.c_str(), nullptr);
        return done(ok, error, "store");
    }
    bool lookup(const std::wstring& user, std::wstring& password) override {
        if (!hasSessionBus()) return false;
        GError* error = nullptr;
        const std::string name = dova::wideToUtf8(user);
        gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "user", name.c_str(), nullptr);
        // A null result without an error means there is no entry: the method returns false,
        // nothing is logged and the caller's password string is unchanged.
        if (!done(found != nullptr, error, "lookup")) return false;
        password = dova::utf8ToWide(found);
        // The library's own free function wipes the memory as it releases it, which a plain free
        // would not do.
        secret_password_free(found);
        return true;
    }
    bool remove(const std::wstring& user) override {
        if (!hasSessionBus()) return false;
        GError* error = nullptr;
        const std::string name = dova::wideToUtf8(user);
        const gboolean ok =
            secret_password_clear_sync(schema(), nullptr, &error, "user", name.c_str(), nullptr);
        // False also comes back when there was no entry to remove.
        return done(ok, error, "remove");
    }

private:
    static bool hasSessionBus() {
        const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        return bus && *bus;
    }
    // Takes over the error object: it is logged and freed here, so callers must not touch it
    // afterwards.
    static bool done(bool ok, GError* error, const char* what) {
        if (error) {
            logDebug("[CSecretStore] %s: the desktop's secret store is not available (%s)", what,
                     error->message);
            g_error_free(error);
            return false;
        }
        return ok;
    }
};

// Guards the pointer only; calls on the store itself run outside this mutex.
std::mutex g_lock;
std::unique_ptr<CSecretStore> g_store;

}  // namespace

namespace dova::shell {

CSecretStore& secretStore() {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_store) g_store = std::make_unique<DesktopSecretStore>();
    return *g_store;
}

void setSecretStore(std::unique_ptr<CSecretStore> store) {
    std::lock_guard<std::mutex> lock(g_lock);
    // The former store is destroyed here, so references obtained from secretStore() earlier must
    // no longer be in use. Passing null brings the desktop store back at the next request.
    g_store = std::move(store);
}

}  // namespace dova::shell
