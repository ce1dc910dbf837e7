// Parts that the 3DO, Scene and Smileys documents hold alike: three numbers
// along the axes, a placement offset, a name, a named channel with its range,
// a named file (with its type or duration), an object's tracking, a tracked
// object with its channels and an animation speed. Each document names them in its own scope
// (P3DO::PExpression, PScene::PObject, ...); the classes with text members
// are constructed in the library (Schema.cpp), as every schema class is.
#pragma once

#include "cstringa/CStringA.h"
#include "mfc/CArray.h"

namespace markup {

// X, Y and Z of one kind: a position, angles, a scale or flags.
template <typename T>
class PTriple {
public:
    explicit PTriple(T x = T(), T y = T(), T z = T()) : m_x(x), m_y(y), m_z(z) {}
    virtual ~PTriple() = default;
    T getX() const { return m_x; }
    T getY() const { return m_y; }
    T getZ() const { return m_z; }
    void setX(T v) { m_x = v; }
    void setY(T v) { m_y = v; }
    void setZ(T v) { m_z = v; }

private:
    T m_x, m_y, m_z;
};

// A placement's offset: position (X, Y, Z), angles (AX, AY, AZ) and scales
// (SX, SY, SZ), all zero until read.
class POffset : public PTriple<float> {
public:
    float getAX() const { return m_aX; }
    float getAY() const { return m_aY; }
    float getAZ() const { return m_aZ; }
    float getSX() const { return m_sX; }
    float getSY() const { return m_sY; }
    float getSZ() const { return m_sZ; }
    void setAX(float v) { m_aX = v; }
    void setAY(float v) { m_aY = v; }
    void setAZ(float v) { m_aZ = v; }
    void setSX(float v) { m_sX = v; }
    void setSY(float v) { m_sY = v; }
    void setSZ(float v) { m_sZ = v; }

private:
    float m_aX = 0, m_aY = 0, m_aZ = 0, m_sX = 0, m_sY = 0, m_sZ = 0;
};

// A name (a view's background, camera, light or position refers to one by it).
class PNamed {
public:
    PNamed();
    virtual ~PNamed();
    CStringA getName() const { return m_name; }
    void setName(CStringA v) { m_name = v; }

private:
    CStringA m_name;
};

// A name and a description (a document, a smiley, a package).
class PDescribed : public PNamed {
public:
    PDescribed();
    ~PDescribed() override;
    CStringA getDescription() const { return m_description; }
    void setDescription(CStringA v) { m_description = v; }

private:
    CStringA m_description;
};

// One named channel (a position or an expression): on or off, with its
// factor and range.
class PChannel : public PNamed {
public:
    bool getEnable() const { return m_enable; }
    void setEnable(bool v) { m_enable = v; }
    float getFactor() const { return m_factor; }
    void setFactor(float v) { m_factor = v; }
    float getMinimum() const { return m_minimum; }
    void setMinimum(float v) { m_minimum = v; }
    float getMaximum() const { return m_maximum; }
    void setMaximum(float v) { m_maximum = v; }

private:
    bool m_enable = false;
    float m_factor = 1.0f, m_minimum = 0.0f, m_maximum = 1.0f;
};

// How an object follows the face: the mode and what it follows.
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

// A named item and the file it comes from.
class PSourced : public PNamed {
public:
    PSourced();
    ~PSourced() override;
    CStringA getSource() const { return m_source; }
    void setSource(CStringA v) { m_source = v; }

private:
    CStringA m_source;
};

// ... of a type (a background, a video input, an accessory).
class PTypedSource : public PSourced {
public:
    PTypedSource();
    ~PTypedSource() override;
    CStringA getType() const { return m_type; }
    void setType(CStringA v) { m_type = v; }

private:
    CStringA m_type;
};

// ... played for a duration in seconds (an animation, an effect).
class PTimedSource : public PSourced {
public:
    float getDuration() const { return m_duration; }
    void setDuration(float v) { m_duration = v; }

private:
    float m_duration = 0.0f;
};

// A camera's or light's animation speed.
class PAnimated {
public:
    virtual ~PAnimated() = default;
    float getSpeed() const { return m_speed; }
    void setSpeed(float v) { m_speed = v; }

private:
    float m_speed = 0;
};

// A camera or a light of a scene's components: its file and its animation.
class PAnimatedSource : public PSourced {
public:
    using PAnimated = markup::PAnimated;

    PAnimated* getAnimated() { return &m_animated; }

private:
    PAnimated m_animated;
};

// A tracked 3D object of a scene or a smiley collection: its model, its
// tracking and its position channels (owned).
class PTrackedObject : public PSourced {
public:
    using PTracking = markup::PTracking;
    using PPosition = PChannel;

    PTrackedObject();
    ~PTrackedObject() override;
    PTrackedObject(const PTrackedObject&) = delete;
    PTrackedObject& operator=(const PTrackedObject&) = delete;
    PTracking* getTracking() { return &m_tracking; }
    CArray<PPosition*, PPosition*>* getPositionList() { return &m_positionList; }
    // Deletes the position channels.
    void removeAll();

private:
    PTracking m_tracking;
    CArray<PPosition*, PPosition*> m_positionList;
};

// What the 3DO, Scene and Smileys documents say of themselves, and where the
// document was read from (set by the document readers).
class PDocument : public PDescribed {
public:
    PDocument();
    ~PDocument() override;
    PDocument(const PDocument&) = delete;
    PDocument& operator=(const PDocument&) = delete;
    CStringA getURL() const { return m_url; }
    void setURL(CStringA v) { m_url = v; }
    CStringA getUpdated() const { return m_updated; }
    void setUpdated(CStringA v) { m_updated = v; }
    CStringA getFolderPath() const { return m_folderPath; }
    CStringA getFileName() const { return m_fileName; }
    void setFolderPath(CStringA v) { m_folderPath = v; }
    void setFileName(CStringA v) { m_fileName = v; }

private:
    CStringA m_url, m_updated, m_folderPath, m_fileName;
};

}  // namespace markup
