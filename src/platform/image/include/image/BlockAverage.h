// The tracker reads a frame larger than its models' 320 x 240 as the average of n x n blocks of
// it. Whoever stores frames for the tracker can make that small picture as it copies each frame,
// band by band while the band is still in cache, and hand it along: the tracker then never reads
// the whole frame again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dova::image {

inline constexpr int kModelWidth = 320;
inline constexpr int kModelHeight = 240;
// Largest whole-number reduction averageBlocks takes.
inline constexpr int kMaxBlockSide = 64;

// Shrinks a packed 24-bit picture by a whole number n: each output pixel is the rounded mean of an
// n x n block. src: width x height pixels, rows srcStride bytes apart; dst: (width / n) x
// (height / n) pixels, rows packed. Columns and rows past the last whole block are not read.
// False (nothing written) for n outside 1..kMaxBlockSide or a picture smaller than one block.
bool averageBlocks(const unsigned char* src, std::size_t srcStride, int width, int height, int n,
                   unsigned char* dst);

// The whole-number reduction the tracker takes for frames of one size (24-bit, rows bottom-up
// and packed). Rows that fill no block are the picture's bottom ones (the first stored), columns
// that fill none its right ones; both are left out.
struct BlockLayout {
    int frameWidth = 0, frameHeight = 0;
    int step = 1;                       // 1: the frame is tracked as it is
    int usedWidth = 0, usedHeight = 0;  // the part of the frame the blocks cover
    int width() const { return usedWidth / step; }
    int height() const { return usedHeight / step; }
    std::size_t bytes() const { return static_cast<std::size_t>(width()) * height() * 3; }
    bool reduces() const { return step > 1; }
};

BlockLayout blockLayout(int width, int height);

// A frame's block average as the tracker takes it, for the frame size it was made for.
struct AveragedFrame {
    const unsigned char* pixels = nullptr;  // layout.width() x layout.height() x 3, rows packed
    int frameWidth = 0, frameHeight = 0;
};

// Copies a frame of layout's size into copy and writes its block average into averaged (the same
// bytes averageBlocks gives), averaging each band of rows right after copying it. False (nothing
// written) when the layout does not reduce.
class AveragingCopier {
public:
    bool copy(const unsigned char* frame, const BlockLayout& layout, unsigned char* copy,
              unsigned char* averaged);
    // The block average alone, for a frame kept where it is.
    bool average(const unsigned char* frame, const BlockLayout& layout, unsigned char* averaged);
    // One output row of it, for a writer that has just written the frame's rows of that block
    // row (frame is the whole frame, row 0 of averaged its first stored row): made while those
    // rows are still in cache. False for a row outside the average or a layout that does not
    // reduce.
    bool averageRow(const unsigned char* frame, const BlockLayout& layout, int row, unsigned char* averaged);

private:
    bool pass(const unsigned char* frame, const BlockLayout& layout, unsigned char* copy,
              unsigned char* averaged);

    std::vector<std::uint16_t> m_columns;
};

}  // namespace dova::image
