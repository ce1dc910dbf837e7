// The user's package catalogue: packages with their files (scenes, smiley
// collections and other content).
#pragma once

#include "cstringa/CStringA.h"
#include "mfc/CArray.h"
#include "markup/PParts.h"

class PCatalog {
public:
    class PPackage : public markup::PDescribed {
    public:
        class PFile {
        public:
            PFile();
            virtual ~PFile();
            int getID() const { return m_id; }
            void setID(int v) { m_id = v; }
            CStringA getName() const { return m_name; }
            void setName(CStringA v) { m_name = v; }
            int getVersion() const { return m_version; }
            void setVersion(int v) { m_version = v; }
            // Kind of content; 4 is a scene folder holding "Scene.xml".
            int getType() const { return m_type; }
            void setType(int v) { m_type = v; }
            CStringA getURL() const { return m_url; }
            void setURL(CStringA v) { m_url = v; }
            int getStatus() const { return m_status; }
            void setStatus(int v) { m_status = v; }
            CStringA getGroup() const { return m_group; }
            void setGroup(CStringA v) { m_group = v; }

        private:
            int m_id = 0;
            CStringA m_name;
            int m_version = 0;
            int m_type = -1;
            CStringA m_url;
            int m_status = -1;
            CStringA m_group;
        };

        PPackage();
        ~PPackage() override;
        PPackage(const PPackage&) = delete;
        PPackage& operator=(const PPackage&) = delete;

        int getID() const { return m_id; }
        void setID(int v) { m_id = v; }
        CStringA getCategory() const { return m_category; }
        void setCategory(CStringA v) { m_category = v; }
        CStringA getThumbnail() const { return m_thumbnail; }
        void setThumbnail(CStringA v) { m_thumbnail = v; }
        int getThumbnailVersion() const { return m_thumbnailVersion; }
        void setThumbnailVersion(int v) { m_thumbnailVersion = v; }
        bool isLoaded() const { return m_loaded; }
        void setLoaded(bool v) { m_loaded = v; }
        CArray<PFile*, PFile*>* getFileList() { return &m_fileList; }
        int getFileListSize() const { return static_cast<int>(m_fileList.GetSize()); }
        // First file whose id equals `id`; null when none does.
        PFile* getFile(int id);
        // Deletes every file.
        void removeAll();

    private:
        int m_id = 0;
        CStringA m_category, m_thumbnail;
        int m_thumbnailVersion = 0;
        bool m_loaded = false;
        CArray<PFile*, PFile*> m_fileList;
    };

    PCatalog();
    virtual ~PCatalog();
    PCatalog(const PCatalog&) = delete;
    PCatalog& operator=(const PCatalog&) = delete;

    CStringA getFolderPath() const { return m_folderPath; }
    CStringA getFileName() const { return m_fileName; }
    CArray<PPackage*, PPackage*>* getPackageList() { return &m_packageList; }
    int getPackageListSize() const { return static_cast<int>(m_packageList.GetSize()); }
    // First package whose id equals `id`; null when none does.
    PPackage* getPackage(int id);
    // Appends and takes ownership; returns the new index.
    int addPPackage(PPackage* package);
    // Removes one pointer without deleting the package.
    void removePPackageAt(int index);
    // Deletes every package.
    void removeAll();
    // The files of package `packageId` whose type equals `type`, in file
    // order. The list is the catalogue's own and the next call replaces it;
    // the files stay owned by their package.
    CArray<PPackage::PFile*, PPackage::PFile*>* getKVAObjectFileList(int packageId, int type);

    // Set by the document readers.
    void setFolderPath(CStringA v) { m_folderPath = v; }
    void setFileName(CStringA v) { m_fileName = v; }

private:
    CStringA m_folderPath, m_fileName;
    CArray<PPackage*, PPackage*> m_packageList;
    CArray<PPackage::PFile*, PPackage::PFile*> m_fileSelection;
};
