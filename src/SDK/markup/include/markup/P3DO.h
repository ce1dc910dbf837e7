// One 3D object of a content package: names, positioning, skeleton
// controls, animations, expression channels, blend shapes and smoothing
// levels, as its 3DO document describes them.
#pragma once

#include "cstringa/CStringA.h"
#include "mfc/CArray.h"
#include "markup/PParts.h"

// Holds the object's description as plain values, two embedded parts and four lists of heap
// objects. The getters for parts and lists return pointers into this object, through which callers
// fill it in place; they stay valid as long as the object lives. List entries must come from new,
// since removeAll and the destructor delete them. Because removeAll resets no plain values, an
// object filled a second time keeps the old ones wherever nothing overwrites them.
class P3DO : public markup::PDocument {
public:
    // The object's position (X, Y, Z), rotation, offsets and position channels.
    class PPositioning : public markup::PTriple<float> {
    public:
        using POffset = markup::POffset;

        class PRootOffset : public markup::PTriple<float> {
        public:
            float getScale() const { return m_scale; }
            void setScale(float v) { m_scale = v; }

        private:
            // Starts at 0, not 1, so code that multiplies by the scale must set it first.
            float m_scale = 0;
        };

        // One position channel.
        using PPosition = markup::PChannel;

        PPositioning();
        ~PPositioning() override;
        CStringA getRotation() const { return m_rotation; }
        void setRotation(CStringA v) { m_rotation = v; }
        POffset* getOffset() { return &m_offset; }
        PRootOffset* getRootOffset() { return &m_rootOffset; }
        // Channels added here pass to the positioning, which deletes them in its destructor;
        // P3DO::removeAll deletes them earlier.
        CArray<PPosition*, PPosition*>* getPositionList() { return &m_positionList; }

    private:
        CStringA m_rotation;
        POffset m_offset;
        PRootOffset m_rootOffset;
        CArray<PPosition*, PPosition*> m_positionList;
    };

    // One skeleton control.
    class PSkeleton : public markup::PNamed {
    public:
        class PFlag : public markup::PTriple<int> {
        public:
            // Until set, the three flags are 1, 2 and 3, so an untouched flag is not a zero
            // triple.
            PFlag() : PTriple(1, 2, 3) {}
        };

        class PFactor : public markup::PTriple<float> {
        public:
            // Factors of 1 leave a value unchanged when multiplied by it, so an untouched control
            // does not scale anything.
            PFactor() : PTriple(1.0f, 1.0f, 1.0f) {}
        };

        bool getEnable() const { return m_enable; }
        void setEnable(bool v) { m_enable = v; }
        PFlag* getFlag() { return &m_flag; }
        PFactor* getFactor() { return &m_factor; }

    private:
        // A new control is off until setEnable(true) is called.
        bool m_enable = false;
        PFlag m_flag;
        PFactor m_factor;
    };

    using PAnimation = markup::PTimedSource;

    // One expression channel.
    using PExpression = markup::PChannel;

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

    // Holds four level numbers only, unlike PSmoothings::PSmoothing, whose level carries the
    // factors themselves.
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
        // The value -1 marks a level that was never set, which keeps it distinct from a level of
        // 0.
        int m_position = -1, m_rotation = -1, m_eye = -1, m_mouth = -1;
    };

    P3DO();
    ~P3DO() override;

    // Deletes every skeleton, animation, blend, expression and position
    // channel; texts, flags, numbers and embedded parts keep their values.
    void removeAll();

    bool getBigHead() const { return m_bigHead; }
    void setBigHead(bool v) { m_bigHead = v; }
    CStringA getType() const { return m_type; }
    void setType(CStringA v) { m_type = v; }
    float getWidth() const { return m_width; }
    void setWidth(float v) { m_width = v; }
    PPositioning* getPositioning() { return &m_positioning; }
    PSmoothing* getSmoothing() { return &m_smoothing; }
    CArray<PSkeleton*, PSkeleton*>* getSkeletonList() { return &m_skeletonList; }
    CArray<PAnimation*, PAnimation*>* getAnimationList() { return &m_animationList; }
    CArray<PExpression*, PExpression*>* getExpressionList() { return &m_expressionList; }
    CArray<PBlend*, PBlend*>* getBlendList() { return &m_blendList; }

private:
    bool m_bigHead = false;
    CStringA m_type;
    // A width that is never set reads as 45, and removeAll does not bring a changed width back to
    // it.
    float m_width = 45.0f;
    PPositioning m_positioning;
    PSmoothing m_smoothing;
    // The arrays store bare pointers, so a new list added here also needs its own deleteAll line
    // in removeAll, or its entries leak.
    CArray<PSkeleton*, PSkeleton*> m_skeletonList;
    CArray<PAnimation*, PAnimation*> m_animationList;
    CArray<PExpression*, PExpression*> m_expressionList;
    CArray<PBlend*, PBlend*> m_blendList;
};
