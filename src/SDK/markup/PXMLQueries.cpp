// List queries over catalogue, scenes and smiley collections.
#include <cstdio>

#include "MarkupInternal.h"
#include "base/Path.h"
#include "MarkupPaths.h"
#include "markup/PXML.h"

using namespace markup;

namespace {

using Package = PCatalog::PPackage;
using File = PCatalog::PPackage::PFile;
using Smiley = PSmileys::PSmiley;

// Works on a copy, so the string passed in keeps its spelling.
std::string lowered(const CStringA& s) {
    std::string out = s.str();
    for (char& c : out) c = lowerAscii(c);
    return out;
}

// Case-insensitive "filter occurs in text"; an empty filter always matches.
bool contains(const CStringA& text, const CStringA& filter) {
    if (filter.IsEmpty()) return true;
    // With text "Big Grin" and filter "GRI" this looks for "gri" in "big grin", finds it at 4 and
    // returns true.
    return lowered(text).find(lowered(filter)) != std::string::npos;
}

// Copies what describes a package, not its files and not its loaded flag. Copying, updating and
// group filtering all go through here, so a new descriptive field needs adding only once.
void copyPackageFields(Package* from, Package* to) {
    to->setThumbnail(from->getThumbnail());
    to->setThumbnailVersion(from->getThumbnailVersion());
    to->setName(from->getName());
    to->setDescription(from->getDescription());
    to->setCategory(from->getCategory());
    to->setID(from->getID());
}

}  // namespace

PXML::PXML() = default;
PXML::~PXML() = default;

// ------------------------------------------------------------- catalogue

int PXML::findPPackageIndex(int id, PCatalog* catalog) {
    if (!catalog) return -1;
    auto* list = catalog->getPackageList();
    // The first package with the id wins if there are several. Null entries are passed over but
    // still counted, so the result is a valid index into the list itself.
    for (INT_PTR i = 0; i < list->GetSize(); ++i)
        if ((*list)[i] && (*list)[i]->getID() == id) return static_cast<int>(i);
    return -1;
}

// Looks for the id, not for the pointer, so a package of one catalogue finds its counterpart in
// another.
int PXML::findPPackageIndex(Package* package, PCatalog* catalog) {
    if (!package) return -1;
    return findPPackageIndex(package->getID(), catalog);
}

Package* PXML::findPPackage(int id, PCatalog* catalog) {
    int i = findPPackageIndex(id, catalog);
    // An index of 0 or more is only returned for a catalogue that is not null, which is why it can
    // be used here without another test.
    return i < 0 ? nullptr : (*catalog->getPackageList())[i];
}

Package* PXML::findPPackage(Package* package, PCatalog* catalog) {
    if (!package || !catalog) return nullptr;
    return findPPackage(package->getID(), catalog);
}

int PXML::copyPPackage(Package* from, Package* to, bool withFiles) {
    if (!from || !to) return 0;
    copyPackageFields(from, to);
    // The same package on both sides has to stop here: removeAll below would empty the very list
    // that is about to be copied.
    if (!withFiles || from == to) return 1;
    to->removeAll();
    auto* files = from->getFileList();
    // The list is walked from the end, so the copies stand in reverse: files A, B, C become C, B,
    // A. Group and status are not taken over, whereas updatePFile does take the group.
    for (INT_PTR i = files->GetSize() - 1; i >= 0; --i) {
        File* f = (*files)[i];
        if (!f) continue;
        auto* n = new File;
        n->setID(f->getID());
        n->setName(f->getName());
        n->setVersion(f->getVersion());
        n->setURL(f->getURL());
        n->setType(f->getType());
        to->getFileList()->Add(n);
    }
    return 1;
}

// Appends a copy, so the caller keeps its own package. There is no look-up by id first;
// updatePPackage is the method that changes an existing entry.
int PXML::addPPackage(Package* from, PCatalog* catalog, bool withFiles) {
    if (!from || !catalog) return 0;
    auto* p = new Package;
    copyPPackage(from, p, withFiles);
    catalog->getPackageList()->Add(p);
    return 1;
}

// Status is left out on purpose of the callers' view: an existing target keeps its own, and a new
// file keeps the one it was constructed with.
int PXML::updatePFile(File* from, File* to) {
    if (!from || !to) return 0;
    to->setID(from->getID());
    to->setName(from->getName());
    to->setVersion(from->getVersion());
    to->setURL(from->getURL());
    to->setType(from->getType());
    to->setGroup(from->getGroup());
    return 1;
}

int PXML::updatePPackage(Package* from, PCatalog* catalog) {
    if (!from) return 0;
    // A null catalogue needs no test of its own, since the look-up then finds nothing and 0 is
    // returned.
    Package* found = findPPackage(from->getID(), catalog);
    if (!found) return 0;
    copyPackageFields(from, found);
    // When the package is the catalogue's own entry, the loop below would compare the file list
    // with itself, so there is nothing left to do.
    if (found == from) return 1;
    auto* files = from->getFileList();
    auto* own = found->getFileList();
    // Files are matched by id: known ones are updated, new ones appended, and those missing from
    // the source stay. With source ids 1, 2 and own ids 2, 3, file 2 is updated and 1 added,
    // giving 2, 3, 1.
    for (INT_PTR i = files->GetSize() - 1; i >= 0; --i) {
        File* f = (*files)[i];
        if (!f) continue;
        File* match = nullptr;
        // The search also runs from the end, so among several own files with the same id the last
        // one is updated. The condition on match ends it at the first hit.
        for (INT_PTR k = own->GetSize() - 1; k >= 0 && !match; --k)
            if ((*own)[k] && (*own)[k]->getID() == f->getID()) match = (*own)[k];
        if (match) {
            updatePFile(f, match);
        } else {
            auto* n = new File;
            updatePFile(f, n);
            own->Add(n);
        }
    }
    return 1;
}

int PXML::getPackageByGroup(Package* from, Package* to, CStringA group) {
    if (!to) return 0;
    if (from == to) {
        // Reading and emptying one list: work from a private copy.
        Package copy;
        // Copied without files because copyPPackage drops the group, which the filter needs. The
        // loop below copies them with updatePFile instead and keeps their order.
        copyPPackage(from, &copy, false);
        auto* files = from->getFileList();
        for (INT_PTR i = 0; i < files->GetSize(); ++i)
            if ((*files)[i]) {
                auto* n = new File;
                updatePFile((*files)[i], n);
                n->setStatus((*files)[i]->getStatus());
                copy.getFileList()->Add(n);
            }
        // The copy is a different object from the target, so this second call takes the normal
        // path and does not recurse again.
        return getPackageByGroup(&copy, to, group);
    }
    // The target is emptied before the source is looked at, so a null source gives an empty
    // package and a result of 0.
    to->removeAll();
    if (from) {
        copyPackageFields(from, to);
        auto* files = from->getFileList();
        for (INT_PTR i = 0; i < files->GetSize(); ++i) {
            File* f = (*files)[i];
            // Case is ignored, but an empty group is no wildcard here, unlike in getSmileyList.
            if (!f || !equalsNoCaseA(f->getGroup(), group)) continue;
            auto* n = new File;
            updatePFile(f, n);
            to->getFileList()->Add(n);
        }
    }
    return to->getFileListSize();
}

int PXML::getFileGroupNameList(Package* package, CArray<CStringA, CStringA>* names) {
    if (!package || !names) return 0;
    names->RemoveAll();
    auto* files = package->getFileList();
    for (INT_PTR i = 0; i < files->GetSize(); ++i) {
        File* f = (*files)[i];
        if (!f) continue;
        CStringA g = f->getGroup();
        bool known = false;
        // Collects each group once, in the order and spelling in which it first appears: "Body",
        // "body", "Face" gives "Body", "Face" and a result of 2.
        for (INT_PTR k = 0; k < names->GetSize() && !known; ++k) known = equalsNoCaseA((*names)[k], g);
        if (!known) names->Add(g);
    }
    return static_cast<int>(names->GetSize());
}

// ---------------------------------------------------------------- scenes

int PXML::getSceneListByCategory(PCatalog* catalog, CArray<PScene*, PScene*>* scenes, CStringA scenesRoot,
                                 CStringA category, CStringA nameFilter, int myFace) {
    if (!scenes) return 0;
    // The scenes left from an earlier call are deleted, not just forgotten. The list passed in
    // must therefore own its scenes, and pointers a caller kept from it are no longer valid.
    if (scenes->GetSize() > 0) removeSceneList(scenes);
    if (catalog) {
        auto* packages = catalog->getPackageList();
        for (INT_PTR i = 0; i < packages->GetSize(); ++i) {
            Package* p = (*packages)[i];
            if (!p) continue;
            auto* files = p->getFileList();
            for (INT_PTR k = 0; k < files->GetSize(); ++k) {
                File* f = (*files)[k];
                // Of all the catalogue's files, only those of type 4 are opened as scenes.
                if (!f || f->getType() != 4) continue;
                const std::string url = f->getURL().str();
                // The url becomes part of a file path, so one that would lead out of the scenes
                // folder is not opened. It costs only this entry; the search goes on with the next
                // file.
                if (!dova::isConfinedRelative(url)) {
                    std::printf("[PXML::getSceneListByCategory] Warning url %s leaves the scenes folder\n",
                                url.c_str());
                    continue;
                }
                auto* scene = new PScene;
                // With root "Scenes" and url "Beach" this gives "Scenes\Beach\Scene.xml".
                CStringA path = scenesRoot + "\\" + f->getURL() + "\\" + "Scene.xml";
                // The category is stored in the scene's own file, so the file has to be parsed
                // before it can be compared. An empty category accepts every scene that could be
                // read.
                if (!parseSceneXML(scene, path) ||
                    (!category.IsEmpty() && !equalsNoCaseA(scene->getCategory(), category))) {
                    delete scene;
                    continue;
                }
                bool duplicate = false;
                // Several catalogue entries may lead to one folder; comparing the folder paths
                // lets it appear once in the result.
                for (INT_PTR s = 0; s < scenes->GetSize() && !duplicate; ++s)
                    duplicate =
                        (*scenes)[s] && equalsNoCaseA((*scenes)[s]->getFolderPath(), scene->getFolderPath());
                // The name filter may be empty to accept all, but myFace has to be equal in every
                // case. From here a scene either passes to the list or is deleted, so none is left
                // without an owner.
                if (!duplicate && contains(scene->getName(), nameFilter) && scene->getMyFace() == myFace)
                    scenes->Add(scene);
                else
                    delete scene;
            }
        }
    }
    return static_cast<int>(scenes->GetSize());
}

// For lists that own their scenes. Null entries do no harm, since delete ignores them. Contrast
// removeAllOfList, which leaves the objects alone.
bool PXML::removeSceneList(CArray<PScene*, PScene*>* scenes) {
    if (!scenes) return false;
    for (INT_PTR i = 0; i < scenes->GetSize(); ++i) delete (*scenes)[i];
    scenes->RemoveAll();
    scenes->FreeExtra();
    return true;
}

PSmileys* PXML::getSmileys(CStringA name, PScene* scene) {
    if (!scene) return nullptr;
    auto* refs = scene->getSmileyList();
    for (INT_PTR i = 0; i < refs->GetSize(); ++i) {
        PScene::PSmiley* r = (*refs)[i];
        // Reference names are compared exactly. A reference that is refused or cannot be read does
        // not end the search: a later one with the same name is still tried.
        if (!r || !equalsExact(r->getName(), name)) continue;
        const std::string source = r->getSource().str();
        if (!dova::isConfinedRelative(source)) {
            std::printf("[PXML::getSmileys] Warning source %s leaves the smileys folder\n", source.c_str());
            continue;
        }
        auto* smileys = new PSmileys;
        // A source of "Basic" gives "Smileys\Basic\Smileys.xml". The collection returned is newly
        // made and belongs to the caller, who has to delete it.
        if (parseSmileysXML(smileys, CStringA("Smileys\\") + r->getSource() + "\\" + "Smileys.xml"))
            return smileys;
        delete smileys;
    }
    return nullptr;
}

// --------------------------------------------------------------- smileys

int PXML::getSmileyListByGroup(CStringA group, PSmileys* smileys, CArray<Smiley*, Smiley*>* list,
                               CStringA nameFilter) {
    if (!list) return 0;
    // The list receives pointers to the collection's own smileys, not copies. They may be used
    // only as long as the collection keeps them, and must not be deleted through the list.
    list->RemoveAll();
    if (smileys) {
        auto* all = smileys->getSmileyList();
        for (INT_PTR i = 0; i < all->GetSize(); ++i) {
            Smiley* s = (*all)[i];
            if (s && equalsNoCaseA(s->getGroup(), group) && contains(s->getName(), nameFilter)) list->Add(s);
        }
    }
    return static_cast<int>(list->GetSize());
}

int PXML::getSmileyListByCategory(CStringA category, PSmileys* smileys, CArray<Smiley*, Smiley*>* list,
                                  CStringA nameFilter) {
    if (!list) return 0;
    list->RemoveAll();
    if (smileys) {
        auto* all = smileys->getSmileyList();
        for (INT_PTR i = 0; i < all->GetSize(); ++i) {
            Smiley* s = (*all)[i];
            // An empty category is compared like any other here, so it does not select all
            // smileys; getSmileyList offers that. Only the name filter may be left empty.
            if (s && equalsNoCaseA(s->getCategory(), category) && contains(s->getName(), nameFilter))
                list->Add(s);
        }
    }
    return static_cast<int>(list->GetSize());
}

int PXML::getSmileyList(PSmileys* smileys, CArray<Smiley*, Smiley*>* list, CStringA group, CStringA category,
                        CStringA nameFilter, bool empty) {
    if (!list) return 0;
    // Without clearing, the matches are added to what the list already holds, and the result
    // counts both. The overload for several collections relies on this.
    if (empty) list->RemoveAll();
    if (smileys) {
        auto* all = smileys->getSmileyList();
        for (INT_PTR i = 0; i < all->GetSize(); ++i) {
            Smiley* s = (*all)[i];
            if (!s) continue;
            // Empty group and empty category each mean no restriction, so with all three filters
            // empty the whole collection is listed.
            if (!group.IsEmpty() && !equalsNoCaseA(s->getGroup(), group)) continue;
            if (!category.IsEmpty() && !equalsNoCaseA(s->getCategory(), category)) continue;
            if (contains(s->getName(), nameFilter)) list->Add(s);
        }
    }
    return static_cast<int>(list->GetSize());
}

int PXML::getSmileyList(CArray<PSmileys*, PSmileys*>* collections, CArray<Smiley*, Smiley*>* list,
                        CStringA group, CStringA category, CStringA nameFilter) {
    if (!collections || !list) return 0;
    // Only the first round clears the list, and the later ones append: collections with 3 and 2
    // matches give 5. A null collection in first place still clears it, because that happens
    // before the null test.
    for (INT_PTR i = 0; i < collections->GetSize(); ++i)
        getSmileyList((*collections)[i], list, group, category, nameFilter, i == 0);
    return static_cast<int>(list->GetSize());
}

int PXML::getSmileyCategoryNameListByGroup(CStringA group, PSmileys* smileys,
                                           CArray<CStringA, CStringA>* names, bool empty) {
    if (!names) return 0;
    if (empty) names->RemoveAll();
    if (smileys) {
        auto* all = smileys->getSmileyList();
        for (INT_PTR i = 0; i < all->GetSize(); ++i) {
            Smiley* s = (*all)[i];
            // Group and category are compared exactly here, not case-insensitively as in the
            // smiley lists. "Fun" and "fun" are therefore two categories in the result.
            if (!s || !equalsExact(s->getGroup(), group)) continue;
            CStringA c = s->getCategory();
            bool known = false;
            // The check covers all names in the list, including those from earlier calls when it
            // was not cleared, so a category shared by several collections is listed once.
            for (INT_PTR k = 0; k < names->GetSize() && !known; ++k) known = equalsExact((*names)[k], c);
            if (!known) names->Add(c);
        }
    }
    return static_cast<int>(names->GetSize());
}

int PXML::getSmileyCategoryNameListByGroup(CStringA group, CArray<PSmileys*, PSmileys*>* collections,
                                           CArray<CStringA, CStringA>* names) {
    if (!collections || !names) return 0;
    // The names gather over all collections, as only the first round clears the list: "Happy",
    // "Sad" followed by "Sad", "Angry" gives three names.
    for (INT_PTR i = 0; i < collections->GetSize(); ++i)
        getSmileyCategoryNameListByGroup(group, (*collections)[i], names, i == 0);
    return static_cast<int>(names->GetSize());
}

// Forgets the pointers and releases the array's memory, but does not delete the smileys, which
// still belong to their collection. The result is false in every case, so it tells nothing about
// success.
bool PXML::removeAllOfList(CArray<Smiley*, Smiley*>* list) {
    if (list) {
        list->RemoveAll();
        list->FreeExtra();
    }
    return false;
}

// Here the list holds the strings themselves, so emptying it discards them. The result is false
// here as well, with or without a list.
bool PXML::removeAllOfList(CArray<CStringA, CStringA>* names) {
    if (names) {
        names->RemoveAll();
        names->FreeExtra();
    }
    return false;
}
