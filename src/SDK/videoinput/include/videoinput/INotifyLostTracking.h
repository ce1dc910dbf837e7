// Told after each processed frame whether the face was lost (1) or tracked (0).
#pragma once

class INotifyLostTracking {
public:
    virtual void onLostTracking(int lost) = 0;
    virtual ~INotifyLostTracking() = default;
};
