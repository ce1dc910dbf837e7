// Reading a user's local catalogue so that a damaged file never costs the user his list:
// the damaged file is kept aside and a new catalogue is built from what is installed.
#pragma once

#include <string>

#include "markup/PCatalog.h"

class CTessiLanguage;

namespace dova::online {

// What became of a damaged catalogue.
struct CatalogRecovery {
    bool recovered = false;  // the file existed and did not read
    std::string keptAs;      // where the damaged file went (empty: it could not be moved)
    int foundInstalled = 0;  // installed items the new catalogue lists
    bool written = false;    // the new catalogue was stored
};

// Reads the catalogue at `path` into `catalog`. A missing file reads as empty (false, nothing
// done). A file that exists but does not read is renamed to "<path>.damaged-<n>", and the new
// catalogue is `seedPath`'s (when not empty and readable) plus a package for every item installed
// under "<root>/Scenes|Smileys|Avatars/<user>" that it does not list; it is written to `path`.
// Returns whether `catalog` holds a catalogue.
bool readLocalCatalog(PCatalog& catalog, const std::string& path, const std::string& rootPath,
                      const std::string& user, const std::string& seedPath, CatalogRecovery* recovery);

// Adds a package for every installed item of the user that the catalogue does not list; returns
// how many were added. Packages made here carry id 0: the server knows none of them.
int addUnlistedInstalledItems(PCatalog& catalog, const std::string& rootPath, const std::string& user);

// After a server package was stored: drops packages of id 0 whose files are all listed by it.
void dropStandInsCoveredBy(PCatalog& catalog, PCatalog::PPackage* package);

// Gives rebuilt entries back their server numbers: a package of `offered` (a sync's answer) that
// the catalogue does not list by id, and each of whose files names an item a package of id 0
// lists (same type; the file's name, without ".zip", or the last part of its address equals the
// item's name), takes the place of those stand-ins with the server's ids and the installed
// items' addresses and versions. The next sync of that id then gets the server's offers.
// Returns how many packages were taken over.
int adoptStandIns(PCatalog& catalog, PCatalog& offered);

// The one notice a recovery gives the user.
std::wstring catalogRecoveryNotice(CTessiLanguage* language, const CatalogRecovery& recovery);

}  // namespace dova::online
