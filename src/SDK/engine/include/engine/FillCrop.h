// How a picture fills a target of another shape without being stretched: scaled by one factor
// in both directions until it covers the target, its middle kept and the overhang cut off at
// two opposite sides. The live video, the backgrounds, the frames taken from a view and the
// tracked points placed over the live video all use this one rule, so they agree.
#pragma once

namespace dova::engine {

// The part of a picture that a target shows, in the picture's pixels.
struct FillCrop {
    double x0 = 0, y0 = 0, width = 0, height = 0;
};

// The part of a w x h picture that fills a W x H target; the whole picture when either has no
// size or both have the same shape.
inline FillCrop fillCrop(double w, double h, double W, double H) {
    FillCrop c{0, 0, w, h};
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return c;
    if (w * H > W * h) {
        c.width = h * W / H;
        c.x0 = (w - c.width) / 2;
    } else if (w * H < W * h) {
        c.height = w * H / W;
        c.y0 = (h - c.height) / 2;
    }
    return c;
}

// How much farther from the middle a point of a picture of aspect sourceAspect (width / height)
// lies in a target of aspect targetAspect that the picture fills: the factors for x and y
// (one of them is 1).
inline void fillCropZoom(double sourceAspect, double targetAspect, double& zoomX, double& zoomY) {
    zoomX = zoomY = 1.0;
    if (sourceAspect <= 0 || targetAspect <= 0) return;
    if (sourceAspect > targetAspect)
        zoomX = sourceAspect / targetAspect;
    else
        zoomY = targetAspect / sourceAspect;
}

}  // namespace dova::engine
