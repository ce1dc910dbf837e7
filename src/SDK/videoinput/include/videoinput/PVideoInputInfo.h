// One video source: a webcam of the device list or a video file.
#pragma once

class PVideoInputInfo {
public:
    static constexpr int kTextSize = 2048;

    PVideoInputInfo();
    PVideoInputInfo(int type, char* location);
    virtual ~PVideoInputInfo();

    int getWidth() { return m_width; }
    void setWidth(int width) { m_width = width; }
    int getHeight() { return m_height; }
    void setHeight(int height) { m_height = height; }
    int getBitCount() { return m_bitCount; }
    void setBitCount(int bitCount) { m_bitCount = bitCount; }
    int getFrameRate() { return m_frameRate; }
    void setFrameRate(int frameRate) { m_frameRate = frameRate; }
    char* getLocation() { return m_location; }
    // Texts longer than the field are cut to it.
    void setLocation(const char* location);
    char* getDevicePath() { return m_devicePath; }
    void setDevicePath(const char* devicePath);
    char* getDriverKeyName() { return m_driverKeyName; }
    void setDriverKeyName(const char* driverKeyName);
    int getIndex() { return m_index; }
    void setIndex(int index) { m_index = index; }
    int getType() { return m_type; }  // 0 none, 1 webcam, 2 video file
    void setType(int type) { m_type = type; }

private:
    int m_index = 0;
    int m_width = 0;
    int m_height = 0;
    int m_bitCount = 0;
    int m_frameRate = 30;  // -1: the device's own rate
    char m_location[kTextSize] = {};
    int m_type = 0;
    char m_devicePath[kTextSize] = {};
    char m_driverKeyName[kTextSize] = {};
};
