// YUYV camera rows into packed BGR rows with the studio-range arithmetic of OpenCV's conversion
// (20-bit fixed point), bit for bit, written straight into their place in a bottom-up frame.
#pragma once

#include <cstdint>

namespace dova::dshow {

// True when this processor runs the vector rows (AVX2); otherwise callers convert another way.
bool yuyvVectorRows();

// True when it also runs 32 pixels at a step (AVX-512 with byte permutes).
bool yuyvWideRows();

// The widest vector code a row may use (tests pick each in turn): the processor's widest is taken.
enum class YuyvVectors { None, Avx2, Avx512 };

// One row of an even width: yuyv holds width / 2 pairs (Y0 U Y1 V), bgr width pixels.
void yuyvRowToBgr(const std::uint8_t* yuyv, int width, std::uint8_t* bgr,
                  YuyvVectors widest = YuyvVectors::Avx512);

}  // namespace dova::dshow
