// The publisher's signature on served version lists.
#include "fakeserver/FakeContentServer.h"
#include "updatekey/UpdateKey.h"

namespace dova::fakeserver {

// Reads already served content back by path, signs those exact bytes and serves the signature at
// the path plus ".sig". The version-list pass applies this by name ending and stops at the first
// failure.
bool FakeContentServer::signServed(const std::string& path, const std::string& privateKeyPem) {
    std::string bytes;
    if (!served(path, bytes)) return false;
    std::string signature = updatekey::sign(privateKeyPem, bytes);
    if (signature.empty()) return false;
    serve(path + ".sig", signature);
    return true;
}

bool FakeContentServer::signVersionLists(const std::string& privateKeyPem) {
    static const std::string kList = "VersionList.xml";
    // With no path ending in the name, nothing is signed and the result is true.
    for (const std::string& path : servedPaths())
        if (path.size() >= kList.size() &&
            path.compare(path.size() - kList.size(), kList.size(), kList) == 0 &&
            !signServed(path, privateKeyPem))
            return false;
    return true;
}

}  // namespace dova::fakeserver
