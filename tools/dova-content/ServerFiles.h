// What the fake content server serves to a default install: a scene package the install does not
// have yet (its folder, its zip, and zips of the avatar and smiley collections the scene names), the
// catalogue answer that offers it, the address of its zip, a login account, the gate page, and the program's
// version list beside the install's manifest.
#pragma once

#include <string>

namespace content {

// The package the server offers and the account the main job logs in with.
struct ServerOffer {
    int packageId;
    int fileId;
    const char* scene;
    const char* user;
    const char* password;
};
const ServerOffer& serverOffer();

// Writes below `serverRoot`: "server.script" (fake-content-server's script), "packages/<scene>/"
// and "packages/<item>.zip" for the scene, the avatar and each smiley collection, "catalog-offer.xml",
// "gate.html", "catalog.html" (the catalogue page at "/catalog"), "update/1000/VersionList.xml". The
// install under `contentRoot` gets "Manifest.xml" listing the same files and versions, so a default
// install is up to date. The sync of a new catalogue (package 21) answers "catalog-new.xml", a copy
// of the default catalogue `catalogueXml`: the server's packages that a new user starts with.
bool writeServerFiles(const std::string& serverRoot, const std::string& contentRoot,
                      const std::string& catalogueXml);

}  // namespace content
