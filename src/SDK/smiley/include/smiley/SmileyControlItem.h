// One control item of a playing smiley: an accessory, an animation of the tracked
// 3D object or one of its expression blends, with the time window the smiley's
// timeline gives it and, for blends, the weight key frames.
#pragma once

#include <string>
#include <vector>

#include "cstringa/CStringA.h"
#include "markup/P3DO.h"
#include "markup/PSmileys.h"

class GFXAccessory;
class GFX3DObject;

// A blend weight (percent) at a smiley time (milliseconds).
class CSmileyKeyFrame {
public:
    CSmileyKeyFrame(double time, int weight) : m_fTime(time), m_nWeight(weight) {}
    virtual ~CSmileyKeyFrame() = default;

    double getTime() const { return m_fTime; }
    int getWeight() const { return m_nWeight; }

private:
    double m_fTime;
    int m_nWeight;
};

class CSmileyControlItem {
public:
    CSmileyControlItem(int type, CStringA name) : m_nType(type), m_strName(name) {}
    // Frees the key frames too: every mode releases them with the item.
    virtual ~CSmileyControlItem();
    CSmileyControlItem(const CSmileyControlItem&) = delete;
    CSmileyControlItem& operator=(const CSmileyControlItem&) = delete;

    std::vector<CSmileyKeyFrame*>& getKeyFrames() { return m_arrKeyFrames; }
    const std::vector<CSmileyKeyFrame*>& getKeyFrames() const { return m_arrKeyFrames; }
    void addKeyFrame(double time, int weight) { m_arrKeyFrames.push_back(new CSmileyKeyFrame(time, weight)); }
    void removeAllKeyFrames();

    int getType() const { return m_nType; }
    void setType(int type) { m_nType = type; }
    int getFrame() const { return m_nFrame; }
    void setFrame(int frame) { m_nFrame = frame; }
    double getActivationTime() const { return m_fActivationTime; }
    void setActivationTime(double t) { m_fActivationTime = t; }
    double getDuration() const { return m_fDuration; }
    void setDuration(double d) { m_fDuration = d; }
    double getStart() const { return m_fStart; }
    void setStart(double t) { m_fStart = t; }
    double getEnd() const { return m_fEnd; }
    void setEnd(double t) { m_fEnd = t; }
    bool isActive() const { return m_bActive; }
    void setActive(bool active) { m_bActive = active; }
    // Its movie or picture did not open in this play: not tried again before the next start.
    bool isRefused() const { return m_bRefused; }
    void setRefused(bool refused) { m_bRefused = refused; }
    CStringA getName() const { return m_strName; }
    void setName(CStringA name) { m_strName = name; }
    CStringA getAccessoryType() const { return m_strAccessoryType; }
    void setAccessoryType(CStringA type) { m_strAccessoryType = type; }
    CStringA getPath() const { return m_strPath; }
    void setPath(CStringA path) { m_strPath = path; }
    GFXAccessory* getAccessory() const { return m_pAccessory; }
    void setAccessory(GFXAccessory* accessory) { m_pAccessory = accessory; }
    GFX3DObject* get3DObject() const { return m_p3DObject; }
    void set3DObject(GFX3DObject* object) { m_p3DObject = object; }
    PSmileys::PSmiley::PDefinition::PAccessory* getDefinition() const { return m_pDefinition; }
    void setDefinition(PSmileys::PSmiley::PDefinition::PAccessory* def) { m_pDefinition = def; }
    P3DO* get3DO() const { return m_p3DO; }
    void set3DO(P3DO* def) { m_p3DO = def; }

private:
    std::vector<CSmileyKeyFrame*> m_arrKeyFrames;
    int m_nType;
    int m_nFrame = 0;
    double m_fActivationTime = 0.0;
    double m_fDuration = 0.0;
    double m_fStart = 0.0;
    double m_fEnd = 0.0;
    bool m_bActive = false;
    bool m_bRefused = false;
    CStringA m_strName;
    CStringA m_strAccessoryType;
    CStringA m_strPath;
    GFXAccessory* m_pAccessory = nullptr;  // owned by the smiley through the item
    GFX3DObject* m_p3DObject = nullptr;    // in the player's shared instance list
    PSmileys::PSmiley::PDefinition::PAccessory* m_pDefinition = nullptr;
    P3DO* m_p3DO = nullptr;  // the plane accessory's definition, owned by the smiley
};
