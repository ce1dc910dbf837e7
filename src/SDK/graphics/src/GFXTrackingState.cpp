/*
 * Calibrates and smooths tracked values in place, channel by channel. processExpressions first
 * scales and clamps the values, then runs the leading eye channels and the mouth channels after
 * them through separate banks of weighted-sum filters. Each filter keeps its recent inputs, so
 * results depend on the order of calls. The position and rotation banks are reached through
 * getBank and take no part in processExpressions.
 */
#include "graphics/GFXTrackingState.h"

#include <algorithm>
#include <cmath>

// Channels without an enabled record pass through unchanged. With factor 2 and a range of 0 to 1,
// 0.7 becomes 1.4 and is held at 1.
void GFXCalibrationSet::apply(float* values, int n) {
    if (!values || n <= 0) return;
    if (m_scratch.size() < static_cast<std::size_t>(n)) m_scratch.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        float v = values[i];
        if (i < size() && m_records[static_cast<std::size_t>(i)].enable) {
            const GFXCalibrationRecord& r = m_records[static_cast<std::size_t>(i)];
            v = r.factor * v;
            if (v < r.minimum) v = r.minimum;
            if (v > r.maximum) v = r.maximum;
        }
        m_scratch[static_cast<std::size_t>(i)] = v;
    }
    std::copy_n(m_scratch.begin(), n, values);
}

// Missing weights leave a single tap of weight 1, which returns its input as is. The history
// restarts at zero, so the first sums of a longer filter blend in zeros.
void GFXSmoothingFilter::setWeights(const float* weights, int n) {
    if (n < 1 || !weights) {
        m_weights.assign(1, 1.0f);
        m_history.assign(1, 0.0f);
        return;
    }
    m_weights.assign(weights, weights + n);
    m_history.assign(static_cast<std::size_t>(n), 0.0f);
}

void GFXSmoothingFilter::push(float x) {
    if (m_history.empty()) return;
    std::rotate(m_history.begin(), m_history.begin() + 1, m_history.end());
    m_history.back() = x;
}

float GFXSmoothingFilter::filter(float x) {
    const int taps = tapCount();
    if (taps < 1) return x;
    // Compares with the previous raw input; a threshold of 0 turns the check off. A jump is
    // returned unsmoothed but still stored, so later sums include it.
    if (jumpCheck && threshold != 0.0f && std::fabs(m_history.back() - x) > threshold) {
        push(x);
        return x;
    }
    push(x);
    // History runs oldest to newest, weights newest first: weights 0.5, 0.3, 0.2 after inputs 1,
    // 2, 3 give 1.5 + 0.6 + 0.2 = 2.3.
    float sum = 0.0f;
    for (int k = 0; k < taps; ++k)
        sum += m_history[static_cast<std::size_t>(taps - 1 - k)] * m_weights[static_cast<std::size_t>(k)];
    return sum;
}

void GFXSmoothingBank::addFilter(const float* weights, int n, bool jumpCheck, float threshold) {
    auto filter = std::make_unique<GFXSmoothingFilter>();
    filter->setWeights(weights, n);
    filter->enabled = true;
    filter->jumpCheck = jumpCheck;
    filter->threshold = threshold;
    m_filters.push_back(std::move(filter));
}

void GFXSmoothingBank::addFilters(const float* weights, int n, int channels, bool jumpCheck,
                                  float threshold) {
    for (int i = 0; i < channels; ++i) addFilter(weights, n, jumpCheck, threshold);
}

void GFXSmoothingBank::process(float* values, int n) {
    if (!values || n <= 0) return;
    if (m_scratch.size() < static_cast<std::size_t>(n)) m_scratch.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        GFXSmoothingFilter* f = i < size() ? m_filters[static_cast<std::size_t>(i)].get() : nullptr;
        // A disabled filter is not fed, so its history stands still meanwhile.
        m_scratch[static_cast<std::size_t>(i)] = f && f->enabled ? f->filter(values[i]) : values[i];
    }
    std::copy_n(m_scratch.begin(), n, values);
}

void GFXSmoothingBank::assign(const GFXSmoothingBank& other) {
    // Without this, clear() would destroy the filters about to be copied.
    if (&other == this) return;
    m_filters.clear();
    for (const auto& f : other.m_filters)
        addFilter(f->weights().data(), f->tapCount(), f->jumpCheck, f->threshold);
}

void GFXTrackingState::processExpressions(float* values, int n) {
    if (!values || n <= 0) return;
    // The tracker's copy holds 18 values; a larger count must not reach past them.
    n = std::min(n, kExpressionCount);
    // An all-zero set is left as it is and does not enter the filter histories.
    if (std::none_of(values, values + n, [](float v) { return v != 0.0f; })) return;
    m_calibration.apply(values, n);
    m_eyes.process(values, std::min(n, kEyeChannels));
    if (n > kEyeChannels) m_mouth.process(values + kEyeChannels, std::min(n - kEyeChannels, kMouthChannels));
}

GFXSmoothingBank* GFXTrackingState::getBank(int n) {
    switch (n) {
        case 1:
            return &m_eyes;
        case 2:
            return &m_mouth;
        case 3:
            return &m_position;
        case 4:
            return &m_rotation;
        default:
            return nullptr;
    }
}

void GFXTrackingState::setBank(int n, const GFXSmoothingBank& bank) {
    if (GFXSmoothingBank* b = getBank(n)) b->assign(bank);
}
