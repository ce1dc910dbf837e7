// One 3D object of a content package: names, positioning, skeleton
// controls, animations, expression channels, blend shapes and smoothing
// levels, as its 3DO document describes them.
#pragma once

#include "cstringa/CStringA.h"
#include "mfc/CArray.h"

class P3DO {
public:
    class PPositioning {
    public:
        class POffset {
        public:
            POffset();
            virtual ~POffset();
            float getX() const { return m_x; }
            float getY() const { return m_y; }
            float getZ() const { return m_z; }
            float getAX() const { return m_aX; }
            float getAY() const { return m_aY; }
            float getAZ() const { return m_aZ; }
            float getSX() const { return m_sX; }
            float getSY() const { return m_sY; }
            float getSZ() const { return m_sZ; }
            void setX(float v) { m_x = v; }
            void setY(float v) { m_y = v; }
            void setZ(float v) { m_z = v; }
            void setAX(float v) { m_aX = v; }
            void setAY(float v) { m_aY = v; }
            void setAZ(float v) { m_aZ = v; }
            void setSX(float v) { m_sX = v; }
            void setSY(float v) { m_sY = v; }
            void setSZ(float v) { m_sZ = v; }

        private:
            float m_x = 0, m_y = 0, m_z = 0, m_aX = 0, m_aY = 0, m_aZ = 0, m_sX = 0, m_sY = 0, m_sZ = 0;
        };

        class PRootOffset {
        public:
            PRootOffset();
            virtual ~PRootOffset();
            float getX() const { return m_x; }
            float getY() const { return m_y; }
            float getZ() const { return m_z; }
            float getScale() const { return m_scale; }
            void setX(float v) { m_x = v; }
            void setY(float v) { m_y = v; }
            void setZ(float v) { m_z = v; }
            void setScale(float v) { m_scale = v; }

        private:
            float m_x = 0, m_y = 0, m_z = 0, m_scale = 0;
        };

        // One position channel.
        class PPosition {
        public:
            PPosition();
            virtual ~PPosition();
            CStringA getName() const { return m_name; }
            void setName(CStringA v) { m_name = v; }
            bool getEnable() const { return m_enable; }
            void setEnable(bool v) { m_enable = v; }
            float getFactor() const { return m_factor; }
            void setFactor(float v) { m_factor = v; }
            float getMinimum() const { return m_minimum; }
            void setMinimum(float v) { m_minimum = v; }
            float getMaximum() const { return m_maximum; }
            void setMaximum(float v) { m_maximum = v; }

        private:
            CStringA m_name;
            bool m_enable = false;
            float m_factor = 1.0f, m_minimum = 0.0f, m_maximum = 1.0f;
        };

        PPositioning();
        virtual ~PPositioning();
        float getX() const { return m_x; }
        float getY() const { return m_y; }
        float getZ() const { return m_z; }
        void setX(float v) { m_x = v; }
        void setY(float v) { m_y = v; }
        void setZ(float v) { m_z = v; }
        CStringA getRotation() const { return m_rotation; }
        void setRotation(CStringA v) { m_rotation = v; }
        POffset* getOffset() { return &m_offset; }
        PRootOffset* getRootOffset() { return &m_rootOffset; }
        CArray<PPosition*, PPosition*>* getPositionList() { return &m_positionList; }

    private:
        float m_x = 0, m_y = 0, m_z = 0;
        CStringA m_rotation;
        POffset m_offset;
        PRootOffset m_rootOffset;
        CArray<PPosition*, PPosition*> m_positionList;
    };

    // One skeleton control.
    class PSkeleton {
    public:
        class PFlag {
        public:
            PFlag();
            virtual ~PFlag();
            int getX() const { return m_x; }
            int getY() const { return m_y; }
            int getZ() const { return m_z; }
            void setX(int v) { m_x = v; }
            void setY(int v) { m_y = v; }
            void setZ(int v) { m_z = v; }

        private:
            int m_x = 1, m_y = 2, m_z = 3;
        };

        class PFactor {
        public:
            PFactor();
            virtual ~PFactor();
            float getX() const { return m_x; }
            float getY() const { return m_y; }
            float getZ() const { return m_z; }
            void setX(float v) { m_x = v; }
            void setY(float v) { m_y = v; }
            void setZ(float v) { m_z = v; }

        private:
            float m_x = 1.0f, m_y = 1.0f, m_z = 1.0f;
        };

        PSkeleton();
        virtual ~PSkeleton();
        CStringA getName() const { return m_name; }
        void setName(CStringA v) { m_name = v; }
        bool getEnable() const { return m_enable; }
        void setEnable(bool v) { m_enable = v; }
        PFlag* getFlag() { return &m_flag; }
        PFactor* getFactor() { return &m_factor; }

    private:
        CStringA m_name;
        bool m_enable = false;
        PFlag m_flag;
        PFactor m_factor;
    };

    class PAnimation {
    public:
        PAnimation();
        virtual ~PAnimation();
        CStringA getName() const { return m_name; }
        void setName(CStringA v) { m_name = v; }
        CStringA getSource() const { return m_source; }
        void setSource(CStringA v) { m_source = v; }
        float getDuration() const { return m_duration; }
        void setDuration(float v) { m_duration = v; }

    private:
        CStringA m_name, m_source;
        float m_duration = 0;
    };

    // One expression channel.
    class PExpression {
    public:
        PExpression();
        virtual ~PExpression();
        CStringA getName() const { return m_name; }
        void setName(CStringA v) { m_name = v; }
        bool getEnable() const { return m_enable; }
        void setEnable(bool v) { m_enable = v; }
        float getFactor() const { return m_factor; }
        void setFactor(float v) { m_factor = v; }
        float getMinimum() const { return m_minimum; }
        void setMinimum(float v) { m_minimum = v; }
        float getMaximum() const { return m_maximum; }
        void setMaximum(float v) { m_maximum = v; }

    private:
        CStringA m_name;
        bool m_enable = false;
        float m_factor = 1.0f, m_minimum = 0.0f, m_maximum = 1.0f;
    };

    class PBlend {
    public:
        PBlend();
        virtual ~PBlend();
        int getID() const { return m_id; }
        void setID(int v) { m_id = v; }
        CStringA getExpression() const { return m_expression; }
        void setExpression(CStringA v) { m_expression = v; }

    private:
        int m_id = 0;
        CStringA m_expression;
    };

    class PSmoothing {
    public:
        PSmoothing();
        virtual ~PSmoothing();
        int getPositionLevel() const { return m_position; }
        int getRotationLevel() const { return m_rotation; }
        int getEyeLevel() const { return m_eye; }
        int getMouthLevel() const { return m_mouth; }
        void setPositionLevel(int v) { m_position = v; }
        void setRotationLevel(int v) { m_rotation = v; }
        void setEyeLevel(int v) { m_eye = v; }
        void setMouthLevel(int v) { m_mouth = v; }

    private:
        int m_position = -1, m_rotation = -1, m_eye = -1, m_mouth = -1;
    };

    P3DO();
    virtual ~P3DO();
    P3DO(const P3DO&) = delete;
    P3DO& operator=(const P3DO&) = delete;

    // Deletes every skeleton, animation, blend, expression and position
    // channel; texts, flags, numbers and embedded parts keep their values.
    void removeAll();

    CStringA getFolderPath() const { return m_folderPath; }
    CStringA getFileName() const { return m_fileName; }
    CStringA getURL() const { return m_url; }
    void setURL(CStringA v) { m_url = v; }
    bool getBigHead() const { return m_bigHead; }
    void setBigHead(bool v) { m_bigHead = v; }
    CStringA getName() const { return m_name; }
    void setName(CStringA v) { m_name = v; }
    CStringA getDescription() const { return m_description; }
    void setDescription(CStringA v) { m_description = v; }
    CStringA getType() const { return m_type; }
    void setType(CStringA v) { m_type = v; }
    CStringA getUpdated() const { return m_updated; }
    void setUpdated(CStringA v) { m_updated = v; }
    float getWidth() const { return m_width; }
    void setWidth(float v) { m_width = v; }
    PPositioning* getPositioning() { return &m_positioning; }
    PSmoothing* getSmoothing() { return &m_smoothing; }
    CArray<PSkeleton*, PSkeleton*>* getSkeletonList() { return &m_skeletonList; }
    CArray<PAnimation*, PAnimation*>* getAnimationList() { return &m_animationList; }
    CArray<PExpression*, PExpression*>* getExpressionList() { return &m_expressionList; }
    CArray<PBlend*, PBlend*>* getBlendList() { return &m_blendList; }

    // Set by the document readers.
    void setFolderPath(CStringA v) { m_folderPath = v; }
    void setFileName(CStringA v) { m_fileName = v; }

private:
    CStringA m_folderPath, m_fileName, m_url;
    bool m_bigHead = false;
    CStringA m_name, m_description, m_type, m_updated;
    float m_width = 45.0f;
    PPositioning m_positioning;
    PSmoothing m_smoothing;
    CArray<PSkeleton*, PSkeleton*> m_skeletonList;
    CArray<PAnimation*, PAnimation*> m_animationList;
    CArray<PExpression*, PExpression*> m_expressionList;
    CArray<PBlend*, PBlend*> m_blendList;
};
