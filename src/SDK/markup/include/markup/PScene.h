// One scene of a content package: tracked 3D objects, video inputs, render
// views, outputs, smiley collections and the component pools the views
// refer to by name.
#pragma once

#include "cstringa/CStringA.h"
#include "mfc/CArray.h"

class PScene {
public:
    class PComponents {
    public:
        class PBackground {
        public:
            PBackground();
            virtual ~PBackground();
            CStringA getName() const { return m_name; }
            void setName(CStringA v) { m_name = v; }
            CStringA getType() const { return m_type; }
            void setType(CStringA v) { m_type = v; }
            CStringA getSource() const { return m_source; }
            void setSource(CStringA v) { m_source = v; }

        private:
            CStringA m_name, m_type, m_source;
        };

        class PCamera {
        public:
            class PAnimated {
            public:
                PAnimated();
                virtual ~PAnimated();
                float getSpeed() const { return m_speed; }
                void setSpeed(float v) { m_speed = v; }

            private:
                float m_speed = 0;
            };
            class PDefaultPosition {
            public:
                PDefaultPosition();
                virtual ~PDefaultPosition();
                float getX() const { return m_x; }
                float getY() const { return m_y; }
                float getZ() const { return m_z; }
                void setX(float v) { m_x = v; }
                void setY(float v) { m_y = v; }
                void setZ(float v) { m_z = v; }

            private:
                float m_x = 0, m_y = 0, m_z = 0;
            };
            class PDefaultRotation {
            public:
                PDefaultRotation();
                virtual ~PDefaultRotation();
                float getX() const { return m_x; }
                float getY() const { return m_y; }
                float getZ() const { return m_z; }
                void setX(float v) { m_x = v; }
                void setY(float v) { m_y = v; }
                void setZ(float v) { m_z = v; }

            private:
                float m_x = 0, m_y = 0, m_z = 0;
            };

            PCamera();
            virtual ~PCamera();
            CStringA getName() const { return m_name; }
            void setName(CStringA v) { m_name = v; }
            CStringA getSource() const { return m_source; }
            void setSource(CStringA v) { m_source = v; }
            PAnimated* getAnimated() { return &m_animated; }
            PDefaultPosition* getDefaultPosition() { return &m_defaultPosition; }
            PDefaultRotation* getDefaultRotation() { return &m_defaultRotation; }

        private:
            CStringA m_name, m_source;
            PAnimated m_animated;
            PDefaultPosition m_defaultPosition;
            PDefaultRotation m_defaultRotation;
        };

        class PLight {
        public:
            class PAnimated {
            public:
                PAnimated();
                virtual ~PAnimated();
                float getSpeed() const { return m_speed; }
                void setSpeed(float v) { m_speed = v; }

            private:
                float m_speed = 0;
            };

            PLight();
            virtual ~PLight();
            CStringA getName() const { return m_name; }
            void setName(CStringA v) { m_name = v; }
            CStringA getSource() const { return m_source; }
            void setSource(CStringA v) { m_source = v; }
            PAnimated* getAnimated() { return &m_animated; }

        private:
            CStringA m_name, m_source;
            PAnimated m_animated;
        };

        // A preset position.
        class PPosition {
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

            PPosition();
            virtual ~PPosition();
            CStringA getName() const { return m_name; }
            void setName(CStringA v) { m_name = v; }
            POffset* getOffset() { return &m_offset; }

        private:
            CStringA m_name;
            POffset m_offset;
        };

        PComponents();
        virtual ~PComponents();
        CArray<PCamera*, PCamera*>* getCameraList() { return &m_cameraList; }
        CArray<PLight*, PLight*>* getLightList() { return &m_lightList; }
        CArray<PPosition*, PPosition*>* getPositionList() { return &m_positionList; }
        CArray<PBackground*, PBackground*>* getBackgroundList() { return &m_backgroundList; }
        // Deletes the entries of the four lists.
        void removeAll();

    private:
        CArray<PCamera*, PCamera*> m_cameraList;
        CArray<PLight*, PLight*> m_lightList;
        CArray<PPosition*, PPosition*> m_positionList;
        CArray<PBackground*, PBackground*> m_backgroundList;
    };

    class PObject {
    public:
        class PTracking {
        public:
            PTracking();
            virtual ~PTracking();
            CStringA getMode() const { return m_mode; }
            void setMode(CStringA v) { m_mode = v; }
            CStringA getSource() const { return m_source; }
            void setSource(CStringA v) { m_source = v; }

        private:
            CStringA m_mode, m_source;
        };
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

        PObject();
        virtual ~PObject();
        CStringA getName() const { return m_name; }
        void setName(CStringA v) { m_name = v; }
        CStringA getSource() const { return m_source; }
        void setSource(CStringA v) { m_source = v; }
        PTracking* getTracking() { return &m_tracking; }
        CArray<PPosition*, PPosition*>* getPositionList() { return &m_positionList; }
        void removeAll();

    private:
        CStringA m_name, m_source;
        PTracking m_tracking;
        CArray<PPosition*, PPosition*> m_positionList;
    };

    class PVideoInput {
    public:
        class PFormat {
        public:
            PFormat();
            virtual ~PFormat();
            int getWidth() const { return m_width; }
            void setWidth(int v) { m_width = v; }
            int getHeight() const { return m_height; }
            void setHeight(int v) { m_height = v; }
            float getFrameRate() const { return m_frameRate; }
            void setFrameRate(float v) { m_frameRate = v; }

        private:
            int m_width = 0, m_height = 0;
            float m_frameRate = 30.0f;
        };

        PVideoInput();
        virtual ~PVideoInput();
        CStringA getName() const { return m_name; }
        void setName(CStringA v) { m_name = v; }
        CStringA getType() const { return m_type; }
        void setType(CStringA v) { m_type = v; }
        CStringA getSource() const { return m_source; }
        void setSource(CStringA v) { m_source = v; }
        bool getTracking() const { return m_tracking; }
        void setTracking(bool v) { m_tracking = v; }
        PFormat* getFormat() { return &m_format; }

    private:
        CStringA m_name, m_type, m_source;
        bool m_tracking = false;
        PFormat m_format;
    };

    class PView {
    public:
        class PBackground {
        public:
            PBackground();
            virtual ~PBackground();
            CStringA getName() const { return m_name; }
            void setName(CStringA v) { m_name = v; }

        private:
            CStringA m_name;
        };
        class PCamera {
        public:
            PCamera();
            virtual ~PCamera();
            CStringA getName() const { return m_name; }
            void setName(CStringA v) { m_name = v; }

        private:
            CStringA m_name;
        };
        class PLight {
        public:
            PLight();
            virtual ~PLight();
            CStringA getName() const { return m_name; }
            void setName(CStringA v) { m_name = v; }

        private:
            CStringA m_name;
        };
        class PObject {
        public:
            class PPosition {
            public:
                PPosition();
                virtual ~PPosition();
                CStringA getName() const { return m_name; }
                void setName(CStringA v) { m_name = v; }

            private:
                CStringA m_name;
            };

            PObject();
            virtual ~PObject();
            CStringA getName() const { return m_name; }
            void setName(CStringA v) { m_name = v; }
            PPosition* getPosition() { return &m_position; }

        private:
            CStringA m_name;
            PPosition m_position;
        };

        PView();
        virtual ~PView();
        CStringA getName() const { return m_name; }
        void setName(CStringA v) { m_name = v; }
        int getDeviceId() const { return m_deviceId; }
        void setDeviceId(int v) { m_deviceId = v; }
        int getWidth() const { return m_width; }
        void setWidth(int v) { m_width = v; }
        int getHeight() const { return m_height; }
        void setHeight(int v) { m_height = v; }
        float getFrameRate() const { return m_frameRate; }
        void setFrameRate(float v) { m_frameRate = v; }
        bool getVisible() const { return m_visible; }
        void setVisible(bool v) { m_visible = v; }
        PBackground* getBackground() { return &m_background; }
        PCamera* getCamera() { return &m_camera; }
        PLight* getLight() { return &m_light; }
        CArray<PObject*, PObject*>* getObjectList() { return &m_objectList; }

    private:
        CStringA m_name;
        int m_deviceId = 0, m_width = 0, m_height = 0;
        float m_frameRate = 30.0f;
        bool m_visible = false;
        PBackground m_background;
        PCamera m_camera;
        PLight m_light;
        CArray<PObject*, PObject*> m_objectList;
    };

    class POutput {
    public:
        POutput();
        virtual ~POutput();
        CStringA getView() const { return m_view; }
        void setView(CStringA v) { m_view = v; }
        CStringA getTarget() const { return m_target; }
        void setTarget(CStringA v) { m_target = v; }
        float getFrameRate() const { return m_frameRate; }
        void setFrameRate(float v) { m_frameRate = v; }

    private:
        CStringA m_view, m_target;
        float m_frameRate = 30.0f;
    };

    class PSmiley {
    public:
        PSmiley();
        virtual ~PSmiley();
        CStringA getName() const { return m_name; }
        void setName(CStringA v) { m_name = v; }
        CStringA getSource() const { return m_source; }
        void setSource(CStringA v) { m_source = v; }

    private:
        CStringA m_name, m_source;
    };

    PScene();
    virtual ~PScene();
    PScene(const PScene&) = delete;
    PScene& operator=(const PScene&) = delete;

    // Deletes every object, video input, view, output, smiley and component
    // entry; texts and numbers stay.
    void removeAll();

    CStringA getFolderPath() const { return m_folderPath; }
    CStringA getFileName() const { return m_fileName; }
    int getID() const { return m_id; }
    void setID(int v) { m_id = v; }
    CStringA getURL() const { return m_url; }
    void setURL(CStringA v) { m_url = v; }
    CStringA getName() const { return m_name; }
    void setName(CStringA v) { m_name = v; }
    CStringA getDescription() const { return m_description; }
    void setDescription(CStringA v) { m_description = v; }
    CStringA getUpdated() const { return m_updated; }
    void setUpdated(CStringA v) { m_updated = v; }
    int getMyFace() const { return m_myFace; }
    void setMyFace(int v) { m_myFace = v; }
    CStringA getCustomizable() const { return m_customizable; }
    void setCustomizable(CStringA v) { m_customizable = v; }
    CStringA getCategory() const { return m_category; }
    void setCategory(CStringA v) { m_category = v; }
    PComponents* getComponents() { return &m_components; }
    CArray<PObject*, PObject*>* getObjectList() { return &m_objectList; }
    CArray<PVideoInput*, PVideoInput*>* getVideoInputList() { return &m_videoInputList; }
    CArray<PView*, PView*>* getViewList() { return &m_viewList; }
    CArray<POutput*, POutput*>* getOutputList() { return &m_outputList; }
    CArray<PSmiley*, PSmiley*>* getSmileyList() { return &m_smileyList; }

    // Set by the document readers.
    void setFolderPath(CStringA v) { m_folderPath = v; }
    void setFileName(CStringA v) { m_fileName = v; }

private:
    CStringA m_folderPath, m_fileName;
    int m_id = 0;
    CStringA m_url, m_name, m_description, m_updated;
    int m_myFace = 0;
    CStringA m_customizable, m_category;
    PComponents m_components;
    CArray<PObject*, PObject*> m_objectList;
    CArray<PVideoInput*, PVideoInput*> m_videoInputList;
    CArray<PView*, PView*> m_viewList;
    CArray<POutput*, POutput*> m_outputList;
    CArray<PSmiley*, PSmiley*> m_smileyList;
};
