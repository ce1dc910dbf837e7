// The updater program: installs the files the main program downloaded and listed in
// "Update.xml", with backups, records them in "Manifest.xml" and cleans up. Runs
// once without a window and ends.
#pragma once

#include <memory>
#include <string>

#include "aufile/UpdateFiles.h"

class CAutoUpdate {
public:
    // `programFolder`: the folder every update path is joined to (the executable's).
    explicit CAutoUpdate(std::string programFolder);

    // The whole run; false when another instance runs (it then touches nothing).
    bool InitInstance();
    int InstallNewAUFile();
    int processUpdateXml(const std::string& updateXml, CAUFileManager& manifest);
    int AUFileProcess(const CAUFile& entry, CAUFileManager& manifest);
    int recordInManifest(const CAUFile& entry, CAUFileManager& manifest);
    void writeLog(const std::string& message) const;

    std::unique_ptr<CAUFileManager> readAUFileList(const std::string& path) const;
    int WriteManifest(const CAUFileManager& list, const std::string& path) const;

private:
    std::string file(const std::wstring& relative) const { return m_root.path(relative); }
    void refuseUpdate(const std::string& updateXml);

    dova::update::UpdateRoot m_root;
    dova::update::UpdateFileOps m_ops{dova::update::FileOpsKind::Updater};
    std::unique_ptr<CAUFileManager> m_signedList;  // the verified version list
    bool m_entryFailed = false;  // an entry could not be put in place: retry at the next log-in
};
