// One scene of a content package: tracked 3D objects, video inputs, render
// views, outputs, smiley collections and the component pools the views
// refer to by name.
#pragma once

#include "cstringa/CStringA.h"
#include "mfc/CArray.h"
#include "markup/PParts.h"

// Holds one scene in memory as a tree of plain values that callers fill and read through the
// accessors. Nested parts are handed out by address and filled in place, while the lists hold raw
// pointers to entries that the scene owns and removeAll deletes. Views do not point into the
// component pools: they carry names, and whoever uses a view looks each name up in the matching
// list of getComponents(). Setters store what they are given without checks. The base document
// class rules out copying, which keeps each entry with one owner.
class PScene : public markup::PDocument {
public:
    // Pools that views share by name: a view whose camera is named "front" means the PCamera in
    // m_cameraList whose inherited name is "front". The lists accept duplicate names as they
    // stand, so a lookup has to settle which entry wins.
    class PComponents {
    public:
        using PBackground = markup::PTypedSource;

        class PCamera : public markup::PAnimatedSource {
        public:
            using PDefaultPosition = markup::PTriple<float>;
            using PDefaultRotation = markup::PTriple<float>;

            PDefaultPosition* getDefaultPosition() { return &m_defaultPosition; }
            PDefaultRotation* getDefaultRotation() { return &m_defaultRotation; }

        private:
            // Both triples start at 0, 0, 0 through PTriple's default arguments, so a value that
            // was not set cannot be told from one set to zero.
            PDefaultPosition m_defaultPosition;
            PDefaultRotation m_defaultRotation;
        };

        using PLight = markup::PAnimatedSource;

        // A preset position.
        class PPosition : public markup::PNamed {
        public:
            using POffset = markup::POffset;

            POffset* getOffset() { return &m_offset; }

        private:
            // The scales start at 0 like the position and angles, not at 1. A new entry that
            // should hold a scale of 1 needs setSX, setSY and setSZ called with 1.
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

    // A tracked 3D object with its tracking and position channels.
    using PObject = markup::PTrackedObject;

    // Adds an on/off tracking flag and a frame format to a typed source. The flag is a plain bool,
    // unlike PTrackedObject::getTracking(), which returns a part with a mode and a source.
    class PVideoInput : public markup::PTypedSource {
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
            // A new format is 0 by 0 at 30 frames per second, so code that divides by the height
            // has to check for 0 first.
            int m_width = 0, m_height = 0;
            float m_frameRate = 30.0f;
        };

        bool getTracking() const { return m_tracking; }
        void setTracking(bool v) { m_tracking = v; }
        PFormat* getFormat() { return &m_format; }

    private:
        bool m_tracking = false;
        PFormat m_format;
    };

    // The background, camera and light here are bare names, not the component types of the same
    // name: PView::PCamera has only a name, while PComponents::PCamera also has a source, an
    // animation and default placement.
    class PView : public markup::PNamed {
    public:
        // The view's background, camera and light, and its objects' positions,
        // by their names in the scene's components.
        using PBackground = markup::PNamed;
        using PCamera = markup::PNamed;
        using PLight = markup::PNamed;
        // Holds two names: the inherited one is the object's own, and m_position names the preset
        // whose offset is found in PComponents::getPositionList().
        class PObject : public markup::PNamed {
        public:
            using PPosition = markup::PNamed;

            PPosition* getPosition() { return &m_position; }

        private:
            PPosition m_position;
        };

        PView();
        ~PView() override;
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
        // Takes PView::PObject entries, not the PTrackedObject entries of PScene::getObjectList();
        // inside PView the short name PObject means the former.
        CArray<PObject*, PObject*>* getObjectList() { return &m_objectList; }

    private:
        int m_deviceId = 0, m_width = 0, m_height = 0;
        float m_frameRate = 30.0f;
        bool m_visible = false;
        PBackground m_background;
        PCamera m_camera;
        PLight m_light;
        CArray<PObject*, PObject*> m_objectList;
    };

    // Refers to its view as text rather than by pointer, so deleting a PView leaves no dangling
    // pointer here, though the text may then match no view.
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
        // Separate from the view's own rate: setting a view to 15 leaves an output at 30 until
        // setFrameRate is called on the output too.
        float m_frameRate = 30.0f;
    };

    using PSmiley = markup::PSourced;

    PScene();
    ~PScene() override;

    // Deletes every object, video input, view, output, smiley and component
    // entry; texts and numbers stay.
    void removeAll();

    int getID() const { return m_id; }
    void setID(int v) { m_id = v; }
    int getMyFace() const { return m_myFace; }
    void setMyFace(int v) { m_myFace = v; }
    // Text, not a flag: the string is kept as given and its meaning is left to the caller.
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

private:
    int m_id = 0;
    int m_myFace = 0;
    CStringA m_customizable, m_category;
    // Held by value, so getComponents() never returns null and its pointer stays good as long as
    // the scene lives. The scene's removeAll empties the pools but keeps this object.
    PComponents m_components;
    // CArray does not delete what its pointers refer to. Code that takes an entry out of one of
    // these lists must delete it or pass it on, and an entry put in must come from new and have no
    // other owner.
    CArray<PObject*, PObject*> m_objectList;
    CArray<PVideoInput*, PVideoInput*> m_videoInputList;
    CArray<PView*, PView*> m_viewList;
    CArray<POutput*, POutput*> m_outputList;
    CArray<PSmiley*, PSmiley*> m_smileyList;
};
