// The markup documents of the default content, written through the scene markup library so
// they are exactly what its readers expect: scenes with their backgrounds, cameras and lights,
// smiley collections with their pictures and sounds, the smoothing table and the catalogue.
#pragma once

#include <string>
#include <vector>

namespace content {

// A scene folder below "Scenes/<user>", as the catalogue lists it.
struct SceneSpec {
    std::string name;        // folder and scene name, e.g. "Scene_Cameleon"
    std::string background;  // "studio" or "outdoor"
    std::vector<std::string> smileyCollections;
    // Not empty: the background is this movie ("FLASH"), drawn over the picture of `background`.
    std::string movie;
    // The avatar the scene shows (a folder below "Avatars/<user>").
    std::string avatar = "Default";
};

const std::vector<SceneSpec>& defaultScenes();
// The smiley collections below "Smileys/<user>".
const std::vector<std::string>& defaultSmileyCollections();

// Writes every document and its files below `root` (the content folder). The catalogue is
// written plain to `catalogueXml`; the build protects it into "LocalPCatalog.dat".
bool writeDocuments(const std::string& root, const std::string& catalogueXml);

// Writes one scene folder: Scene.xml (with `url` as its address), background, camera, light and
// thumbnail.
bool writeSceneFolder(const std::string& folder, const SceneSpec& scene, const std::string& url);
// Writes one scene of the install below `root`/Scenes/`user`, with the light where it is read
// ("Scenes/<scene name>").
bool writeScene(const std::string& root, const std::string& user, const SceneSpec& scene);

}  // namespace content
