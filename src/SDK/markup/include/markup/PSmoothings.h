// Smoothing table: smoothing level -> filter factors, plus one maximum
// smoothing threshold, as the Smoothing document holds them.
#pragma once

#include "cstringa/CStringA.h"
#include "mfc/CArray.h"

class PSmoothings {
public:
    class PSmoothing {
    public:
        class PLevel {
        public:
            PLevel();
            virtual ~PLevel();
            PLevel(const PLevel&) = delete;
            PLevel& operator=(const PLevel&) = delete;

            int getValue() const { return m_value; }
            void setValue(int v) { m_value = v; }
            // Hands out the level's own array (valid until the next setFactors).
            void getFactors(float*& factors, int& count);
            // Copies `count` floats (the level's own array may be passed) and
            // rebuilds the factor text. A negative count stores none.
            void setFactors(float* factors, int count);
            // Parses comma-separated factors and stores them as above.
            void setFactors(CStringA text);
            CStringA getFactors() const { return m_factorText; }

        private:
            int m_value = 0;
            CStringA m_factorText;
            float* m_factors = nullptr;
            int m_count = 0;
        };

        PSmoothing();
        virtual ~PSmoothing();
        PLevel* getLevel() { return &m_level; }

    private:
        PLevel m_level;
    };

    PSmoothings();
    virtual ~PSmoothings();
    PSmoothings(const PSmoothings&) = delete;
    PSmoothings& operator=(const PSmoothings&) = delete;

    // First entry whose level value equals `level`; null when none does.
    PSmoothing* getSmoothing(int level);
    void removeAll();
    CArray<PSmoothing*, PSmoothing*>* getSmoothingList() { return &m_smoothingList; }
    float getMaxSmoothingThreshold() const { return m_maxSmoothingThreshold; }
    void setMaxSmoothingThreshold(float v) { m_maxSmoothingThreshold = v; }
    CStringA getFolderPath() const { return m_folderPath; }
    CStringA getFileName() const { return m_fileName; }

    // Set by the document readers.
    void setFolderPath(CStringA v) { m_folderPath = v; }
    void setFileName(CStringA v) { m_fileName = v; }

private:
    float m_maxSmoothingThreshold = 0.0f;
    CArray<PSmoothing*, PSmoothing*> m_smoothingList;
    CStringA m_folderPath, m_fileName;
};
