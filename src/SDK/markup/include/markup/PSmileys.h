// A smiley collection: collection-wide effects and objects, and the smileys
// with their timelines, accessories and settings, as the Smileys document
// holds them.
#pragma once

#include "cstringa/CStringA.h"
#include "mfc/CArray.h"
#include "markup/PParts.h"

// Keeps a smiley collection as a tree of plain values: a collection-wide definition beside a list
// of smileys, each with its control, definition and settings. Parts held by value are reached by
// address and filled in place, while entries that come in numbers are raw pointers in CArray
// lists. addPSmiley takes ownership and removePSmileyAt gives it back, so a caller must fetch the
// pointers before removing them or lose them. removeAll clears the smileys alone; the
// collection-wide effects and objects are emptied through their own parts.
class PSmileys : public markup::PDocument {
public:
    // Content that belongs to the whole collection. PSmiley declares another PDefinition that
    // hides this one inside its scope, so the full name matters: PSmileys::PDefinition holds
    // effects and objects, PSmileys::PSmiley::PDefinition holds accessories.
    class PDefinition {
    public:
        class PEffects {
        public:
            // Takes name, source and duration from PTimedSource and adds the type itself, because
            // PTypedSource is a separate branch from PSourced and does not carry a duration.
            class PEffect : public markup::PTimedSource {
            public:
                PEffect();
                ~PEffect() override;
                CStringA getType() const { return m_type; }
                void setType(CStringA v) { m_type = v; }

            private:
                CStringA m_type;
            };

            PEffects();
            virtual ~PEffects();
            CArray<PEffect*, PEffect*>* getEffectList() { return &m_effectList; }
            // PDefinition::removeAll does not pass the call on, so a caller that wants the effects
            // gone calls this through getEffects().
            void removeAll();

        private:
            CArray<PEffect*, PEffect*> m_effectList;
        };

        class PObjects {
        public:
            // A tracked 3D object with its tracking and position channels.
            using PObject = markup::PTrackedObject;

            PObjects();
            virtual ~PObjects();
            CArray<PObject*, PObject*>* getObjectList() { return &m_objectList; }
            // Has to be called directly as well, through getObjects(), for the same reason as the
            // removeAll of PEffects.
            void removeAll();

        private:
            CArray<PObject*, PObject*> m_objectList;
        };

        PDefinition();
        virtual ~PDefinition();
        // The effects and objects live inside the definition, so these pointers are never null and
        // last as long as the definition does. Callers must not delete them.
        PEffects* getEffects() { return &m_effects; }
        PObjects* getObjects() { return &m_objects; }
        // Empties nothing; the effects and objects go with the definition.
        void removeAll();

    private:
        PEffects m_effects;
        PObjects m_objects;
    };

    class PSmiley : public markup::PDescribed {
    public:
        // One named switch with a number. The two are stored independently: disabling a setting
        // that has value 5 keeps the 5, so enabling it again brings that value back.
        class PSetting {
        public:
            PSetting();
            virtual ~PSetting();
            CStringA getName() const { return m_name; }
            void setName(CStringA v) { m_name = v; }
            bool getEnable() const { return m_enable; }
            void setEnable(bool v) { m_enable = v; }
            int getValue() const { return m_value; }
            void setValue(int v) { m_value = v; }

        private:
            CStringA m_name;
            bool m_enable = false;
            int m_value = 0;
        };

        // The smiley's actions over time, in two levels: a list of PTimeLine entries, each with
        // one time and the actions that share it.
        class PControl {
        public:
            // The time belongs to the entry, not to the action. Two actions at time 0 can share
            // one entry, while one at 0 and one at 500 need two entries.
            class PTimeLine {
            public:
                // One action on the timeline. Types: 1 accessory, 2 animation,
                // 3 blend, 4 camera, 5 background, 6 light.
                class PObjectControl {
                public:
                    PObjectControl();
                    virtual ~PObjectControl();
                    float getDuration() const { return m_duration; }
                    void setDuration(float v) { m_duration = v; }
                    CStringA getName() const { return m_name; }
                    void setName(CStringA v) { m_name = v; }
                    int getType() const { return m_type; }
                    void setType(int v) { m_type = v; }
                    int getWeight() const { return m_weight; }
                    void setWeight(int v) { m_weight = v; }
                    CStringA getPosition() const { return m_position; }
                    void setPosition(CStringA v) { m_position = v; }

                private:
                    float m_duration = 0.0f;
                    CStringA m_name;
                    // Starts at 0, which is none of the listed types 1 to 6, so a new action has
                    // no kind until setType is called. Code that switches on the type has to
                    // expect other values, as the setter does not check the range.
                    int m_type = 0;
                    int m_weight = 0;
                    CStringA m_position;
                };

                PTimeLine();
                virtual ~PTimeLine();
                CArray<PObjectControl*, PObjectControl*>* getObjectControlList() {
                    return &m_objectControlList;
                }
                // A whole number, while the durations of the actions are floats; the setter takes
                // negative values as they come.
                int getTime() const { return m_time; }
                void setTime(int v) { m_time = v; }

            private:
                CArray<PObjectControl*, PObjectControl*> m_objectControlList;
                int m_time = 0;
            };

            PControl();
            virtual ~PControl();
            // Gives direct access to the list, so entries stand in the order callers put them in.
            // Code that needs them by rising time has to see to that order itself.
            CArray<PTimeLine*, PTimeLine*>* getTimeLineList() { return &m_timeLineList; }
            void removeAll();

        private:
            CArray<PTimeLine*, PTimeLine*> m_timeLineList;
        };

        class PDefinition {
        public:
            // Mirrors the collection's PEffect: the type comes from PTypedSource, and the duration
            // is added here. Size, mode, offset and effect exist once per accessory and are held
            // by value, while nodes can be many and are held by pointer.
            class PAccessory : public markup::PTypedSource {
            public:
                class PSize {
                public:
                    PSize();
                    virtual ~PSize();
                    int getHeight() const { return m_height; }
                    void setHeight(int v) { m_height = v; }
                    int getWidth() const { return m_width; }
                    void setWidth(int v) { m_width = v; }

                private:
                    int m_height = 0, m_width = 0;
                };
                class PMode {
                public:
                    PMode();
                    virtual ~PMode();
                    bool getFullScreen() const { return m_fullScreen; }
                    void setFullScreen(bool v) { m_fullScreen = v; }
                    // Text, and unrelated in storage to the accessory's own getLayer(), which
                    // returns a float. Setting one does not change the other.
                    CStringA getLayer() const { return m_layer; }
                    void setLayer(CStringA v) { m_layer = v; }
                    CStringA getTracking() const { return m_tracking; }
                    void setTracking(CStringA v) { m_tracking = v; }
                    CStringA getNode() const { return m_node; }
                    void setNode(CStringA v) { m_node = v; }

                private:
                    bool m_fullScreen = false;
                    CStringA m_layer, m_tracking, m_node;
                };
                // A flat placement with one scale and one rotation, not the three-axis
                // markup::POffset.
                class POffset {
                public:
                    POffset();
                    virtual ~POffset();
                    float getX() const { return m_x; }
                    void setX(float v) { m_x = v; }
                    float getY() const { return m_y; }
                    void setY(float v) { m_y = v; }
                    float getScale() const { return m_scale; }
                    void setScale(float v) { m_scale = v; }
                    float getRotation() const { return m_rotation; }
                    void setRotation(float v) { m_rotation = v; }

                private:
                    // The scale starts at 1, so an offset left unset means no shift, no rotation
                    // and unchanged size. In markup::POffset the scales start at 0, so the
                    // defaults of the two cannot be swapped.
                    float m_x = 0.0f, m_y = 0.0f, m_scale = 1.0f, m_rotation = 0.0f;
                };
                // Pairs an animation with a duration twice, once for arrival and once for exit.
                // Each half is set on its own: an arrival duration of 0.5 leaves the exit duration
                // at 0.
                class PEffect {
                public:
                    PEffect();
                    virtual ~PEffect();
                    CStringA getSource() const { return m_source; }
                    void setSource(CStringA v) { m_source = v; }
                    CStringA getType() const { return m_type; }
                    void setType(CStringA v) { m_type = v; }
                    CStringA getArrivalAnimation() const { return m_arrivalAnimation; }
                    void setArrivalAnimation(CStringA v) { m_arrivalAnimation = v; }
                    float getArrivalDuration() const { return m_arrivalDuration; }
                    void setArrivalDuration(float v) { m_arrivalDuration = v; }
                    CStringA getExitAnimation() const { return m_exitAnimation; }
                    void setExitAnimation(CStringA v) { m_exitAnimation = v; }
                    float getExitDuration() const { return m_exitDuration; }
                    void setExitDuration(float v) { m_exitDuration = v; }

                private:
                    CStringA m_source, m_type, m_arrivalAnimation;
                    float m_arrivalDuration = 0.0f;
                    CStringA m_exitAnimation;
                    float m_exitDuration = 0.0f;
                };
                // A named point with whole-number coordinates, whereas the accessory's POffset
                // uses floats; copying an offset of 1.5 into it would keep only 1.
                class PNode {
                public:
                    PNode();
                    virtual ~PNode();
                    CStringA getName() const { return m_name; }
                    void setName(CStringA v) { m_name = v; }
                    int getX() const { return m_x; }
                    void setX(int v) { m_x = v; }
                    int getY() const { return m_y; }
                    void setY(int v) { m_y = v; }

                private:
                    CStringA m_name;
                    int m_x = 0, m_y = 0;
                };

                PAccessory();
                ~PAccessory() override;
                int getFrame() const { return m_frame; }
                void setFrame(int v) { m_frame = v; }
                float getLayer() const { return m_layer; }
                void setLayer(float v) { m_layer = v; }
                float getDuration() const { return m_duration; }
                void setDuration(float v) { m_duration = v; }
                PSize* getSize() { return &m_size; }
                PMode* getMode() { return &m_mode; }
                POffset* getOffset() { return &m_offset; }
                PEffect* getEffect() { return &m_effect; }
                CArray<PNode*, PNode*>* getNodeList() { return &m_nodeList; }

            private:
                int m_frame = 0;
                // This duration is the accessory's own. The arrival and exit durations are kept in
                // m_effect, and nothing in these setters makes them fit within it.
                float m_layer = 0.0f, m_duration = 0.0f;
                PSize m_size;
                PMode m_mode;
                POffset m_offset;
                PEffect m_effect;
                CArray<PNode*, PNode*> m_nodeList;
            };

            PDefinition();
            virtual ~PDefinition();
            // PDefinition has no removeAll, unlike PControl. Code that empties this list early
            // must delete each accessory before dropping its pointer.
            CArray<PAccessory*, PAccessory*>* getAccessoryList() { return &m_accessoryList; }

        private:
            CArray<PAccessory*, PAccessory*> m_accessoryList;
        };

        PSmiley();
        ~PSmiley() override;
        // A copy would put the same timeline, accessory and setting pointers into two smileys, and
        // both would then count as their owner. Smileys are therefore passed around by pointer.
        PSmiley(const PSmiley&) = delete;
        PSmiley& operator=(const PSmiley&) = delete;

        // Stored without a check for duplicates, so two smileys in a collection can carry the same
        // id; code that searches by id has to decide which one counts.
        int getID() const { return m_id; }
        void setID(int v) { m_id = v; }
        CStringA getHotKey() const { return m_hotKey; }
        void setHotKey(CStringA v) { m_hotKey = v; }
        CStringA getThumbnail() const { return m_thumbnail; }
        void setThumbnail(CStringA v) { m_thumbnail = v; }
        CStringA getGroup() const { return m_group; }
        void setGroup(CStringA v) { m_group = v; }
        CStringA getCategory() const { return m_category; }
        void setCategory(CStringA v) { m_category = v; }
        CStringA getLayerName() const { return m_layerName; }
        void setLayerName(CStringA v) { m_layerName = v; }
        float getSpeed() const { return m_speed; }
        void setSpeed(float v) { m_speed = v; }
        // Stored, not derived from the timelines. Adding an action that runs for 3 to a smiley
        // whose duration is 2 leaves the 2 in place, so code that edits actions has to update this
        // too.
        float getDuration() const { return m_duration; }
        void setDuration(float v) { m_duration = v; }
        CStringA getMode() const { return m_mode; }
        void setMode(CStringA v) { m_mode = v; }
        PControl* getControl() { return &m_control; }
        // Returns PSmiley::PDefinition with the accessories, not the collection's definition that
        // the outer getDefinition() returns.
        PDefinition* getDefinition() { return &m_definition; }
        CArray<PSetting*, PSetting*>* getSettingList() { return &m_settingList; }

    private:
        int m_id = 0;
        CStringA m_hotKey, m_thumbnail, m_group, m_category, m_layerName;
        // Both start at 0. Code that multiplies or divides by the speed has to allow for a smiley
        // whose speed was not set.
        float m_speed = 0.0f, m_duration = 0.0f;
        CStringA m_mode;
        PControl m_control;
        PDefinition m_definition;
        CArray<PSetting*, PSetting*> m_settingList;
    };

    PSmileys();
    ~PSmileys() override;

    // Appending through this list bypasses addPSmiley but carries the same duty: the pointer then
    // belongs to the collection and must have no other owner.
    CArray<PSmiley*, PSmiley*>* getSmileyList() { return &m_smileyList; }
    // Appends and takes ownership; returns the new index.
    int addPSmiley(PSmiley* smiley);
    // Removes `count` pointers from `index` without deleting them.
    void removePSmileyAt(int index, int count);
    // Deletes every smiley; the definition stays.
    void removeAll();
    // Survives removeAll, so a collection filled a second time still has the earlier effects and
    // objects unless both parts are emptied first.
    PDefinition* getDefinition() { return &m_definition; }

private:
    CArray<PSmiley*, PSmiley*> m_smileyList;
    PDefinition m_definition;
};
