// Calibration and smoothing of tracking values. Each 3D object owns a GFXTrackingState:
// per-expression factor and limits from the model's definition, and weighted
// moving-average filters whose weights come from the shared smoothing table.
// Processing runs on the tracker's thread under the object's instance lock; the
// scratch buffers only grow, so steady processing allocates nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

class GFXCalibrationRecord {
public:
    GFXCalibrationRecord() = default;
    GFXCalibrationRecord(std::string name, bool enable, float factor, float minimum, float maximum)
        : name(std::move(name)), enable(enable), factor(factor), minimum(minimum), maximum(maximum) {}
    GFXCalibrationRecord(const GFXCalibrationRecord&) = default;
    GFXCalibrationRecord& operator=(const GFXCalibrationRecord&) = default;
    virtual ~GFXCalibrationRecord() = default;

    std::string name;
    bool enable = false;
    float factor = 1.0f;
    float minimum = -1.0f;
    float maximum = 1.0f;
};

// Record i calibrates value i: factor, then the minimum, then the maximum (so a minimum
// above the maximum yields the maximum). Values without an enabled record pass unchanged.
class GFXCalibrationSet {
public:
    void add(const GFXCalibrationRecord& record) { m_records.push_back(record); }
    int size() const { return static_cast<int>(m_records.size()); }
    const GFXCalibrationRecord& at(int i) const { return m_records[static_cast<std::size_t>(i)]; }
    void apply(float* values, int n);

private:
    std::vector<GFXCalibrationRecord> m_records;
    std::vector<float> m_scratch;
};

// One channel's weighted moving average. Weight 0 applies to the newest input; the
// weights are used as given (not normalised) and the history starts at 0.0.
class GFXSmoothingFilter {
public:
    GFXSmoothingFilter() = default;
    virtual ~GFXSmoothingFilter() = default;

    // n below 1 gives the single weight 1.0.
    void setWeights(const float* weights, int n);
    void push(float x);
    float filter(float x);

    int tapCount() const { return static_cast<int>(m_weights.size()); }
    const std::vector<float>& weights() const { return m_weights; }
    const std::vector<float>& history() const { return m_history; }

    bool enabled = false;
    // With the check on and a threshold other than 0.0, a jump above the threshold
    // passes the raw value (and is remembered).
    bool jumpCheck = false;
    float threshold = 0.0f;

private:
    std::vector<float> m_history;  // oldest first
    std::vector<float> m_weights;
};

// One filter per channel; values without an enabled filter pass unchanged.
class GFXSmoothingBank {
public:
    GFXSmoothingBank() = default;
    GFXSmoothingBank(const GFXSmoothingBank& other) { assign(other); }
    GFXSmoothingBank& operator=(const GFXSmoothingBank& other) {
        if (this != &other) assign(other);
        return *this;
    }
    virtual ~GFXSmoothingBank() = default;

    void addFilter(const float* weights, int n, bool jumpCheck, float threshold);
    void addFilters(const float* weights, int n, int channels, bool jumpCheck, float threshold);
    void process(float* values, int n);
    // Copies the other bank's filters (weights, jump check, threshold) with empty
    // histories, all enabled.
    void assign(const GFXSmoothingBank& other);
    void clear() { m_filters.clear(); }

    int size() const { return static_cast<int>(m_filters.size()); }
    GFXSmoothingFilter* filterAt(int i) { return m_filters[static_cast<std::size_t>(i)].get(); }
    const GFXSmoothingFilter* filterAt(int i) const { return m_filters[static_cast<std::size_t>(i)].get(); }

private:
    std::vector<std::unique_ptr<GFXSmoothingFilter>> m_filters;
    std::vector<float> m_scratch;
};

class GFXTrackingState {
public:
    // Expression values the state calibrates and smooths: 8 eye and brow values, 10 mouth values.
    static constexpr int kExpressionCount = 18;
    static constexpr int kEyeChannels = 8;
    static constexpr int kMouthChannels = 10;

    GFXTrackingState() = default;
    virtual ~GFXTrackingState() = default;

    // An all-zero frame is neither calibrated nor smoothed. At most the first 18 values
    // are worked on, whatever n says.
    void processExpressions(float* values, int n);

    GFXCalibrationSet& calibration() { return m_calibration; }
    void setCalibration(const GFXCalibrationSet& set) { m_calibration = set; }
    // Banks 1..4 (eyes, mouth, position, rotation); null for any other number.
    GFXSmoothingBank* getBank(int n);
    // Replaces bank n by a copy; other numbers are ignored.
    void setBank(int n, const GFXSmoothingBank& bank);

private:
    GFXCalibrationSet m_calibration;
    GFXSmoothingBank m_eyes;
    GFXSmoothingBank m_mouth;
    GFXSmoothingBank m_position;
    GFXSmoothingBank m_rotation;
};
