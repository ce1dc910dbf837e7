// The content lock: an exclusive lock on the temporary download folder of a content root
// ("SceneGallery\Default\Tmp"), so that programs sharing one content folder - whatever their
// runtime folders - never download, unpack or stage into it at once. It is the folder's own
// lock (flock on the folder), so nothing is added to the folder.
#pragma once

#include <functional>
#include <string>

namespace dova::online {

class ContentLock {
public:
    explicit ContentLock(const std::string& rootPath);
    ~ContentLock();
    ContentLock(const ContentLock&) = delete;
    ContentLock& operator=(const ContentLock&) = delete;

    // Takes the lock, trying every 50 ms while keepWaiting() says so; false when it gave up.
    bool acquire(const std::function<bool()>& keepWaiting);
    // Takes the lock when it is free now.
    bool tryAcquire();
    bool held() const { return m_held; }

private:
    std::string m_folder;
    int m_fd = -1;
    bool m_held = false;
};

// The temporary download folder of a content root.
std::string temporaryFolderOf(const std::string& rootPath);

// What a killed or failed install may have left, removed when no other program installs:
// the staged items and downloads in the temporary folder, and "<name>.tmp<pid>_<n>" files
// of ended processes in the content folders. Returns how many entries went.
int cleanStaleInstallFiles(const std::string& rootPath);

// Whether an XML document's elements are complete: every start tag closed by its end tag
// and the text not cut inside a tag. The element reader takes cut documents as far as they go.
bool isCompleteDocument(std::string_view text);

}  // namespace dova::online
