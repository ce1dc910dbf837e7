// The recording's size, frame rate, quality index and bit rate.
#pragma once

#include <string>

class CRecordQuality {
public:
    CRecordQuality() { setQuality(1); }

    // 0 to 4 take the size and frame rate from the quality table; any other index keeps them.
    void setQuality(int index);

    int width = 0;
    int height = 0;
    int framesPerSecond = 0;
    int quality = 0;
    int bitRate = 400;
    std::wstring defaultFilePath = L"Video\\dova_video01.mpg";
};
