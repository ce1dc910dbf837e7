// Entry point for documents: reading documents (file, text, encrypted file)
// into schema objects, writing them back, merging smiley collections and
// the list queries over catalogue, scenes and smileys. All static; the
// schema object always stays owned by the caller.
#pragma once

#include "cstringa/CStringA.h"
#include "mfc/CArray.h"
#include "markup/P3DO.h"
#include "markup/PCatalog.h"
#include "markup/PScene.h"
#include "markup/PSmileys.h"
#include "markup/PSmoothings.h"

// Reads documents into schema objects, writes them out again and answers list queries over the
// filled objects. Each document kind has parse calls for a path, for text in memory and for an
// encrypted file, next to a compose call that takes the same object type. Data goes from a parse
// call into an object the caller passes in, and from there to the queries or to a compose call. No
// data member is declared, so calls are tied together just by the pointers handed to them.
class PXML {
public:
    PXML();
    virtual ~PXML();

    // 3DO documents (root "3DO").
    static bool parse3DOXML(P3DO* object, CStringA path);
    // The text is taken by value, yet copying a CStringA that holds text normally raises a count
    // on the shared block, so the document's bytes are not duplicated for the call.
    static bool parse3DOXMLFromString(P3DO* object, CStringA text);
    static bool parse3DOXMLEncrypted(P3DO* object, const char* path, const char* key);
    static bool compose3DOXML(P3DO* object, CStringA path);

    // Scene documents (root "Scene").
    static bool parseSceneXML(PScene* scene, CStringA path);
    // Overload resolution picks this one for a writable char* because it is an exact match; a
    // const char*, which includes a string literal, converts to CStringA and goes to the overload
    // above.
    static bool parseSceneXML(PScene* scene, char* path);
    static bool parseSceneXMLFromString(PScene* scene, CStringA text);
    static bool parseSceneXMLEncrypted(PScene* scene, const char* path, const char* key);
    static bool composeSceneXML(PScene* scene, CStringA path);

    // Smoothing documents (root "Smoothing").
    static bool parseSmoothingsXML(PSmoothings* table, CStringA path);
    static bool parseSmoothingsXMLFromString(PSmoothings* table, CStringA text);
    static bool parseSmoothingsXMLEncrypted(PSmoothings* table, const char* path, const char* key);
    static bool composeSmoothingsXML(PSmoothings* table, CStringA path);

    // Smileys documents (root "Smileys").
    static bool parseSmileysXML(PSmileys* smileys, CStringA path);
    static bool parseSmileysXMLFromString(PSmileys* smileys, CStringA text);
    static bool parseSmileysXMLEncrypted(PSmileys* smileys, const char* path, const char* key);
    static bool composeSmileysXML(PSmileys* smileys, CStringA path);
    // Adds deep copies of the smileys `target` lacks; false when the names differ.
    static bool mergeSmileys(PSmileys* source, PSmileys* target);

    // Catalogue documents (root "PCatalog").
    static bool parseCatalogXML(PCatalog* catalog, CStringA path);
    static bool parseCatalogXMLFromString(PCatalog* catalog, CStringA text);
    // Unlike the other encrypted parse calls this one has no key parameter, and its path is a
    // CStringA instead of a const char*.
    static bool parseCatalogXMLEncrypted(PCatalog* catalog, CStringA path);
    static bool composeCatalogXML(PCatalog* catalog, CStringA path);
    // The result comes back through a non-const reference, so the caller must pass a CStringA
    // variable; a temporary does not compile.
    static bool composeCatalogXMLToString(PCatalog* catalog, CStringA& text);
    static bool composeCatalogXMLEncrypted(PCatalog* catalog, CStringA path);

    // Catalogue queries.
    static int findPPackageIndex(int id, PCatalog* catalog);
    // Shares its name with the lookup by id. A literal 0 as first argument selects the int
    // overload, while nullptr selects this one.
    static int findPPackageIndex(PCatalog::PPackage* package, PCatalog* catalog);
    static PCatalog::PPackage* findPPackage(int id, PCatalog* catalog);
    static PCatalog::PPackage* findPPackage(PCatalog::PPackage* package, PCatalog* catalog);
    static int copyPPackage(PCatalog::PPackage* from, PCatalog::PPackage* to, bool withFiles);
    static int addPPackage(PCatalog::PPackage* from, PCatalog* catalog, bool withFiles);
    static int updatePFile(PCatalog::PPackage::PFile* from, PCatalog::PPackage::PFile* to);
    static int updatePPackage(PCatalog::PPackage* from, PCatalog* catalog);
    static int getPackageByGroup(PCatalog::PPackage* from, PCatalog::PPackage* to, CStringA group);
    static int getFileGroupNameList(PCatalog::PPackage* package, CArray<CStringA, CStringA>* names);

    // Scene and smiley queries.
    static int getSceneListByCategory(PCatalog* catalog, CArray<PScene*, PScene*>* scenes,
                                      CStringA scenesRoot, CStringA category, CStringA nameFilter,
                                      int myFace);
    static bool removeSceneList(CArray<PScene*, PScene*>* scenes);
    static PSmileys* getSmileys(CStringA name, PScene* scene);
    static int getSmileyListByGroup(CStringA group, PSmileys* smileys,
                                    CArray<PSmileys::PSmiley*, PSmileys::PSmiley*>* list,
                                    CStringA nameFilter);
    static int getSmileyListByCategory(CStringA category, PSmileys* smileys,
                                       CArray<PSmileys::PSmiley*, PSmileys::PSmiley*>* list,
                                       CStringA nameFilter);
    // Group, category and name filter have the same type and stand side by side, so swapped
    // arguments compile without a warning. The collection comes first here, while
    // getSmileyListByGroup and getSmileyListByCategory put their text first.
    static int getSmileyList(PSmileys* smileys, CArray<PSmileys::PSmiley*, PSmileys::PSmiley*>* list,
                             CStringA group, CStringA category, CStringA nameFilter, bool empty);
    static int getSmileyList(CArray<PSmileys*, PSmileys*>* collections,
                             CArray<PSmileys::PSmiley*, PSmileys::PSmiley*>* list, CStringA group,
                             CStringA category, CStringA nameFilter);
    static int getSmileyCategoryNameListByGroup(CStringA group, PSmileys* smileys,
                                                CArray<CStringA, CStringA>* names, bool empty);
    static int getSmileyCategoryNameListByGroup(CStringA group, CArray<PSmileys*, PSmileys*>* collections,
                                                CArray<CStringA, CStringA>* names);
    // The two overloads differ just in the element type of the array, so a bare nullptr is
    // ambiguous and needs a cast.
    static bool removeAllOfList(CArray<PSmileys::PSmiley*, PSmileys::PSmiley*>* list);
    static bool removeAllOfList(CArray<CStringA, CStringA>* names);
};
