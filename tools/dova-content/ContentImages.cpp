/*
 * Draws small pictures and a sound by formula and writes them to disk, with no input artwork. Each
 * painter visits its pixels, turns the pixel centre into u and v between 0 and 1 (or -0.5 and 0.5
 * for shapes around the middle), chooses a colour in floating point and packs it into ARGB at the
 * end. Within a pixel, later layers cover earlier ones, so the order of the statements is the
 * stacking order. The GIF and WAV writers build the whole file in memory before opening it.
 * Nothing is kept between calls, and the noise is a pure hash, so the same arguments give the same
 * pixels.
 */
#include "ContentImages.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <cstdio>

#include "image/ImageIO.h"

namespace content {

using dova::image::Image;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Rgb {
    double r, g, b;
};

// Clamping t lets callers pass weights that overshoot, as the iris pattern does, without leaving
// the range between the two colours.
Rgb mix(Rgb a, Rgb b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

uint32_t pack(Rgb c, double alpha = 1.0) {
    auto ch = [](double v) { return uint32_t(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5); };
    return (ch(alpha) << 24) | (ch(c.r) << 16) | (ch(c.g) << 8) | ch(c.b);
}

// Drops the alpha byte, so a colour that goes through here and back through pack comes out opaque
// unless an alpha is given again.
Rgb unpack(uint32_t argb) {
    return {double((argb >> 16) & 0xFF) / 255.0, double((argb >> 8) & 0xFF) / 255.0,
            double(argb & 0xFF) / 255.0};
}

// A soft elliptical spot: 1 at the centre, falling to 1/e (about 0.37) at a distance of sx or sy
// along an axis. Neither width may be zero.
double gauss(double dx, double sx, double dy, double sy) {
    return std::exp(-(dx / sx) * (dx / sx) - (dy / sy) * (dy / sy));
}

// A repeatable hash noise in [0, 1).
double noise(int x, int y, int seed) {
    // Unsigned arithmetic makes the overflow wrap in a defined way, which the hash relies on; with
    // int it would be undefined behaviour.
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    // Keeps 16 bits, so the largest result is 65535/65536 and 1 is not reached.
    return double((h ^ (h >> 16)) & 0xFFFF) / 65536.0;
}

// Eased step from 0 at e0 to 1 at e1, flat at both ends. The two edges must differ, as their
// distance is a divisor.
double smooth(double e0, double e1, double x) {
    double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

}  // namespace

bool saveImage(const Image& img, const std::string& path) {
    return dova::image::saveImage(img, path, 92) == dova::image::ImageError::None;
}

// Treats the texture as an unrolled sphere, so features are placed by direction on the head and
// not by pixel. Skin tints are blended one over another, and hair goes last because it replaces
// the colour beneath it.
bool writeSkinTexture(const std::string& path) {
    const int size = 256;
    Image img(size, size);
    const Rgb skin{0.91, 0.73, 0.61}, shade{0.78, 0.58, 0.47}, blush{0.93, 0.58, 0.52}, lip{0.74, 0.38, 0.36},
        hair{0.25, 0.16, 0.10}, hairLight{0.36, 0.24, 0.15}, nostril{0.35, 0.2, 0.17};
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double u = (x + 0.5) / size, v = (y + 0.5) / size;
            double th = v * kPi, ph = (u - 0.5) * 2 * kPi;
            // Unit direction for the pixel: v runs from the top pole to the bottom, u once around.
            // The image centre (u = v = 0.5) gives (0, 0, -1), so the face looks along -z and the
            // left and right image edges meet at the back.
            double nx = std::sin(th) * std::sin(ph), ny = std::cos(th), nz = -std::sin(th) * std::cos(ph);
            // front is zero on the rear half and keeps facial tints off it; ax folds left onto
            // right, so one spot paints both cheeks, sockets or nostrils.
            double front = std::max(0.0, -nz), ax = std::fabs(nx);
            Rgb c = mix(skin, shade, 0.15 * noise(x, y, 1));
            c = mix(c, blush, 0.55 * gauss(ax - 0.42, 0.12, ny + 0.14, 0.1) * front);
            c = mix(c, shade, 0.6 * gauss(ax - 0.33, 0.14, ny - 0.21, 0.1) * front);  // eye sockets
            c = mix(c, lip, 0.8 * gauss(nx, 0.17, ny + 0.43, 0.05) * front);
            c = mix(c, nostril, 0.9 * gauss(ax - 0.045, 0.025, ny + 0.29, 0.02) * front);
            c = mix(c, shade, 0.35 * smooth(0.2, 0.9, nz));  // back of the neck line, in shadow
            // Hair: the top and the back, a hairline above the forehead, sideburns before the ears.
            double hairline = 0.56 + 0.08 * std::cos(nx * 5.0);
            // The height that counts as hair drops towards the back. Straight ahead (nx = 0, nz =
            // -1) hair starts at ny = 0.64; at the very back the limit falls by 0.55 * 1.15, to
            // about 0.01, and the last condition takes hair further down to -0.3.
            bool onHair = ny > hairline - 0.55 * std::max(0.0, nz + 0.15) ||
                          (ax > 0.78 && ny > 0.05 && nz > -0.45) || (nz > 0.25 && ny > -0.3);
            if (onHair) {
                // ph spans one full turn, so a factor of 60 gives 60 whole waves. The noise shifts
                // the phase per row and per group of four columns, which breaks up the straight
                // lines.
                double strand = 0.5 + 0.5 * std::sin(ph * 60.0 + 3.0 * noise(x / 4, y, 2));
                c = mix(hair, hairLight, 0.35 * strand + 0.2 * noise(x, y, 3));
            }
            img.setArgb(x, y, pack(c));
        }
    // Qualified so that argument-dependent lookup on Image does not also bring in the library's
    // saveImage.
    return content::saveImage(img, path);
}

// The row alone picks the zone, so the picture is a stack of bands: rows 0 to 7 are pupil, 8 to 18
// iris (the last two a dark rim) and the rest white, reddening from v = 0.55 down.
bool writeEyeTexture(const std::string& path) {
    const int size = 64;
    Image img(size, size);
    const Rgb white{0.95, 0.94, 0.92}, vein{0.92, 0.75, 0.72}, iris{0.30, 0.45, 0.62},
        irisDark{0.15, 0.25, 0.38}, pupil{0.03, 0.03, 0.04};
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double v = (y + 0.5) / size, u = (x + 0.5) / size;
            Rgb c;
            if (v < 0.12) {
                c = pupil;
            } else if (v < 0.29) {
                // Nine whole waves across u make the iris streaks match at the left and right
                // edges. The weight can run below 0 or above 1 here; mix clamps it.
                c = mix(irisDark, iris, (v - 0.12) / 0.17 + 0.25 * std::sin(u * 2 * kPi * 9.0));
                if (v > 0.27) c = irisDark;
            } else {
                c = mix(white, vein, smooth(0.55, 1.0, v));
            }
            img.setArgb(x, y, pack(c));
        }
    return content::saveImage(img, path);
}

// A style other than "winter" or "outdoor" gets the studio. Shapes are set in fractions of the
// size, so they stretch with the picture, while the snow is chosen per pixel. v grows downwards,
// so "v < ground" means above the horizon.
Image backgroundImage(const std::string& style, int width, int height) {
    Image img(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double u = (x + 0.5) / width, v = (y + 0.5) / height;
            Rgb c;
            if (style == "winter") {
                // Snow under a pale sky, a few dark trees.
                double ground = 0.66 + 0.03 * std::sin(u * 9.0);
                c = v < ground
                        ? mix(Rgb{0.62, 0.72, 0.86}, Rgb{0.9, 0.93, 0.97}, v / ground)
                        : mix(Rgb{0.96, 0.97, 1.0}, Rgb{0.85, 0.88, 0.95}, (v - ground) / (1 - ground));
                for (double tree : {0.12, 0.3, 0.78, 0.9}) {
                    // The half width grows from 0 at the tip, 0.3 above the ground, to 0.054 at
                    // the foot, which makes a triangle.
                    double half = (v - (ground - 0.3)) * 0.18;
                    if (v < ground && v > ground - 0.3 && std::fabs(u - tree) < half) c = Rgb{0.12, 0.3, 0.2};
                }
                // Hits about one pixel in 200. It comes after the trees so that flakes also fall
                // in front of them.
                if (noise(x, y, 7) > 0.995) c = Rgb{1, 1, 1};  // falling snow
            } else if (style == "outdoor") {
                double hill = 0.62 + 0.06 * std::sin(u * 7.0) + 0.04 * std::sin(u * 17.0 + 1.0);
                if (v < hill) {
                    c = mix(Rgb{0.35, 0.58, 0.9}, Rgb{0.8, 0.9, 0.98}, v / hill);
                    c = mix(c, Rgb{1, 1, 1}, 0.8 * gauss(u - 0.25, 0.08, v - 0.2, 0.04));  // a cloud
                    c = mix(c, Rgb{1, 0.95, 0.7}, gauss(u - 0.82, 0.04, v - 0.16, 0.05));  // the sun
                } else {
                    c = mix(Rgb{0.36, 0.62, 0.3}, Rgb{0.2, 0.42, 0.18}, (v - hill) / (1 - hill));
                }
            } else {
                // A studio: a wall with panels, a window strip and a desk at the bottom.
                c = mix(Rgb{0.16, 0.22, 0.36}, Rgb{0.08, 0.1, 0.18}, v);
                // Splits the width into eight panels and lightens the first 3% of each; the screen
                // and desk drawn afterwards hide the lines behind them.
                if (std::fmod(u * 8.0, 1.0) < 0.03) c = mix(c, Rgb{0.3, 0.4, 0.6}, 0.6);
                if (v > 0.12 && v < 0.42 && u > 0.06 && u < 0.38)
                    c = mix(Rgb{0.5, 0.7, 0.9}, Rgb{0.25, 0.45, 0.75}, (v - 0.12) / 0.3);  // a screen
                if (v > 0.78) c = mix(Rgb{0.45, 0.3, 0.18}, Rgb{0.3, 0.2, 0.12}, (v - 0.78) / 0.22);
                // Straddles the top of the desk at 0.78, so it has to follow the desk to show as
                // its front edge.
                if (v > 0.77 && v < 0.79) c = Rgb{0.7, 0.55, 0.35};
            }
            img.setArgb(x, y, pack(c));
        }
    return img;
}

// Normal, disabled (grey), hover (lighter), press (darker), focus (bluer).
uint32_t buttonStateColour(uint32_t c, int state) {
    // The input's alpha is ignored and the result is opaque. State numbers follow the order of
    // kButtonStates, and any number outside 1 to 4 leaves the colour as it is.
    auto ch = [&](int shift) { return int((c >> shift) & 0xFF); };
    int r = ch(16), g = ch(8), b = ch(0);
    switch (state) {
        case 1:
            // Halves the average and lifts it, squeezing any colour into greys from 90 to 217. For
            // example (200, 100, 60) averages 120 and becomes 150.
            r = g = b = (r + g + b) / 3 / 2 + 90;
            break;
        case 2:
            r = std::min(255, r + 40), g = std::min(255, g + 40), b = std::min(255, b + 40);
            break;
        case 3:
            // Multiplying before dividing matters in integers: 3 / 4 on its own would be 0.
            r = r * 3 / 4, g = g * 3 / 4, b = b * 3 / 4;
            break;
        case 4:
            r = std::min(255, r + 20), g = std::min(255, g + 20), b = std::min(255, b + 60);
            break;
        default:
            break;
    }
    return 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
}

// Indexed by the state number of buttonStateColour; keep both in the same order.
const char* const kButtonStates[5] = {"Normal", "Disabled", "Hover", "Press", "Focus"};

// Draws a button face with rounded corners, a lighter rim and an optional glyph. The alpha in argb
// is not used; transparency comes from the outline alone. A glyph number outside 1 to 5 leaves the
// panel plain.
Image panelImage(int width, int height, uint32_t argb, int glyph) {
    Image img(width, height);
    const Rgb base = unpack(argb), rim = mix(base, Rgb{1, 1, 1}, 0.45), mark{0.97, 0.97, 0.97};
    const double radius = std::min(width, height) * 0.2;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Distance outside the rounded rectangle gives the alpha of the corners.
            double dx = std::max({radius - x - 0.5, x + 0.5 - (width - radius), 0.0});
            double dy = std::max({radius - y - 0.5, y + 0.5 - (height - radius), 0.0});
            // Signed distance in pixels from the rounded outline, negative inside. It is measured
            // from the inner rectangle that lies one radius in from each side.
            double d = std::sqrt(dx * dx + dy * dy) - radius;
            // Fades over one pixel centred on the outline, which smooths the corners.
            double alpha = std::clamp(0.5 - d, 0.0, 1.0);
            // Full rim from half a pixel inside the outline, gone at 1.5 pixels. On a 100 by 50
            // panel (radius 10), halfway down the left side, column 0 has d = -0.5 and is all rim,
            // while column 1 has d = -1.5 and is none.
            double edge = std::clamp(1.5 + d, 0.0, 1.0);
            Rgb c = mix(mix(base, rim, 0.35 * (1.0 - double(y) / height)), rim, edge);
            double u = (x + 0.5) / width - 0.5, v = (y + 0.5) / height - 0.5;
            double s = 0.28;
            bool on = false;
            switch (glyph) {
                case 1:
                    // A triangle pointing right: half height 0.168 at its left edge, shrinking by
                    // half the distance travelled, so the tip lies at u = 0.168.
                    on = u > -s * 0.6 && std::fabs(v) < (s * 0.6 - (u + s * 0.6) * 0.5);
                    break;
                case 2:
                    on = std::fabs(u) < s * 0.5 && std::fabs(v) < s * 0.5;
                    break;
                case 3:
                    on = (std::fabs(u - v) < 0.06 || std::fabs(u + v) < 0.06) && std::fabs(u) < s;
                    break;
                case 4:
                    on = std::fabs(std::hypot(u, v) - s * 0.7) < 0.05;
                    break;
                case 5:
                    // Vertical bars repeating every 0.16. The added 1 keeps fmod's argument
                    // positive; a negative remainder would pass the test everywhere left of the
                    // centre.
                    on = std::fabs(v) < s * 0.6 && std::fmod(u + 1.0, 0.16) < 0.07 && std::fabs(u) < s;
                    break;
                default:
                    break;
            }
            if (on) c = mark;
            img.setArgb(x, y, pack(c, alpha));
        }
    return img;
}

// Draws a sticker on a transparent square, with the origin in the middle and v growing downwards.
// An unknown kind gives the star. Pixels that no shape claims keep a = 0 and stay as fill left
// them.
Image smileyImage(const std::string& kind, int size) {
    Image img(size, size);
    img.fill(0);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double u = (x + 0.5) / size - 0.5, v = (y + 0.5) / size - 0.5;
            Rgb c{0, 0, 0};
            double a = 0;
            if (kind == "glasses") {
                for (double side : {-0.22, 0.22}) {
                    double d = std::hypot((u - side) / 1.2, v);
                    if (d < 0.16) c = Rgb{0.05, 0.05, 0.08}, a = 0.85;
                    // Tested after the lens so that the opaque frame replaces the translucent
                    // glass where they overlap.
                    if (std::fabs(d - 0.16) < 0.018) c = Rgb{0.1, 0.1, 0.1}, a = 1;
                }
                if (std::fabs(v + 0.02) < 0.015 && std::fabs(u) < 0.08) c = Rgb{0.1, 0.1, 0.1}, a = 1;
            } else if (kind == "hat") {
                // Brim a little above the middle (the eyes' place on the face), crown above it.
                if (v > -0.23 && v < -0.17 && std::fabs(u) < 0.32) c = Rgb{0.15, 0.12, 0.1}, a = 1;
                if (v > -0.49 && v <= -0.23 && std::fabs(u) < 0.2) c = Rgb{0.2, 0.16, 0.12}, a = 1;
                // The hat band overlaps the crown and must be painted after it.
                if (v > -0.3 && v < -0.24 && std::fabs(u) < 0.2) c = Rgb{0.7, 0.15, 0.12}, a = 1;
            } else if (kind == "heart") {
                // Flips v because the heart curve expects y to point up; the inside is where f is
                // negative.
                double hx = u * 2.4, hy = -v * 2.4 + 0.2;
                double f = std::pow(hx * hx + hy * hy - 0.5, 3) - hx * hx * hy * hy * hy;
                if (f < 0) c = Rgb{0.9, 0.15, 0.25}, a = 1;
            } else if (kind == "question") {
                double r = std::hypot(u, v + 0.08);
                // Three quarters of a ring: the lower left quarter is left out, and the stem and
                // dot below complete the mark.
                if (std::fabs(r - 0.18) < 0.05 && (v < -0.08 || u > 0)) c = Rgb{1, 0.85, 0.1}, a = 1;
                if (std::fabs(u) < 0.05 && v > 0.08 && v < 0.2) c = Rgb{1, 0.85, 0.1}, a = 1;
                if (std::hypot(u, v - 0.33) < 0.06) c = Rgb{1, 0.85, 0.1}, a = 1;
            } else if (kind == "happy" || kind == "sad" || kind == "mad" || kind == "shocked") {
                // A round yellow face; eyes, brows and mouth tell the feeling.
                const double r = std::hypot(u, v);
                if (r < 0.46) {
                    c = mix(Rgb{1, 0.9, 0.3}, Rgb{0.95, 0.7, 0.1}, r / 0.46), a = 1;
                    const Rgb ink{0.25, 0.15, 0.05};
                    for (double side : {-0.15, 0.15}) {
                        const double eye = kind == "shocked" ? 0.07 : 0.05;
                        if (std::hypot(u - side, v + 0.1) < eye) c = ink;
                        // The slope changes sign with the side, so both brows drop towards the
                        // nose.
                        if (kind == "mad" &&
                            std::fabs(v + 0.22 - (u - side) * (side < 0 ? 0.5 : -0.5)) < 0.025 &&
                            std::fabs(u - side) < 0.1)
                            c = ink;
                    }
                    const double mouthY = v - 0.17;
                    bool mouth = false;
                    if (kind == "happy")
                        mouth = std::fabs(std::hypot(u, v + 0.02) - 0.24) < 0.035 && v > 0.07;
                    if (kind == "sad") mouth = std::fabs(std::hypot(u, v - 0.4) - 0.2) < 0.035 && v < 0.27;
                    if (kind == "mad") mouth = std::fabs(mouthY - 0.03) < 0.03 && std::fabs(u) < 0.16;
                    if (kind == "shocked") mouth = std::hypot(u / 0.8, mouthY - 0.02) < 0.1;
                    if (mouth) c = ink;
                }
            } else if (kind == "found") {
                // A green tick in a green ring: the face is seen again.
                const auto toSegment = [&](double x0, double y0, double x1, double y1) {
                    const double dx = x1 - x0, dy = y1 - y0;
                    const double t =
                        std::clamp(((u - x0) * dx + (v - y0) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
                    return std::hypot(u - x0 - t * dx, v - y0 - t * dy);
                };
                if (std::fabs(std::hypot(u, v) - 0.3) < 0.04 || toSegment(-0.15, 0.0, -0.04, 0.11) < 0.045 ||
                    toSegment(-0.04, 0.11, 0.16, -0.12) < 0.045)
                    c = Rgb{0.15, 0.8, 0.25}, a = 1;
            } else if (kind == "bubble") {
                // Three bubbles, rims and highlights.
                for (auto [bx, by, br] :
                     {std::tuple{-0.15, 0.12, 0.22}, {0.2, -0.05, 0.16}, {-0.05, -0.3, 0.1}}) {
                    const double d = std::hypot(u - bx, v - by) / br;
                    // Clear in the middle and dense at the rim: alpha is 0.35 at the centre, about
                    // 0.70 at d = 0.9 and 1 at the edge. Taking the maximum keeps a rim visible
                    // where another bubble overlaps it.
                    if (d < 1.0) c = Rgb{0.55, 0.8, 1.0}, a = std::max(a, 0.35 + 0.65 * std::pow(d, 6));
                    if (std::hypot(u - bx + br * 0.35, v - by + br * 0.35) < br * 0.2)
                        c = Rgb{1, 1, 1}, a = 1;
                }
            } else {  // stars
                double ang = std::atan2(v, u), r = std::hypot(u, v);
                // The radius swings five times per turn between 0.42 at the tips and 0.08 in the
                // notches, giving five points.
                double edge = 0.25 + 0.17 * std::cos(5.0 * ang);
                if (r < edge) c = mix(Rgb{1, 0.95, 0.4}, Rgb{1, 0.7, 0.1}, r / 0.42), a = 1;
            }
            if (a > 0) img.setArgb(x, y, pack(c, a));
        }
    return img;
}

Image aboutImage(int width, int height) {
    Image img(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double u = (x + 0.5) / width, v = (y + 0.5) / height;
            Rgb c = mix(Rgb{0.12, 0.2, 0.42}, Rgb{0.3, 0.5, 0.8}, u * 0.7 + v * 0.3);
            // A head mark on the left: face, two eyes, a smile.
            double hx = (u - 0.2) * width / height, hy = v - 0.5;
            double r = std::hypot(hx / 0.8, hy);
            if (r < 0.3) c = Rgb{0.95, 0.8, 0.65};
            if (std::hypot(std::fabs(hx) - 0.09, hy + 0.07) < 0.035) c = Rgb{0.1, 0.1, 0.15};
            if (std::fabs(std::hypot(hx, hy + 0.02) - 0.14) < 0.02 && hy > 0.05) c = Rgb{0.7, 0.25, 0.25};
            img.setArgb(x, y, pack(c));
        }
    return img;
}

namespace {

// GIF with a 6x6x6 colour cube (index 216 transparent): every pixel becomes a literal code;
// a clear code before the table would grow past 9 bits keeps the code width fixed.
class GifBits {
public:
    // Packs codes lowest bit first, as GIF requires. Fewer than 8 bits remain between calls, so a
    // 9-bit code fits easily in acc. Putting 256 emits byte 0x00 and keeps a single 1 bit; a
    // following 5 then emits 0x0B. The code must fit in width, as excess bits are not masked off.
    void put(unsigned code, int width) {
        acc |= uint32_t(code) << bits;
        bits += width;
        while (bits >= 8) {
            bytes.push_back(uint8_t(acc & 0xFF));
            acc >>= 8;
            bits -= 8;
        }
    }
    // Pads the last partial byte with zero bits. It does not clear the pending bits, so call it
    // once, after the end code.
    std::vector<uint8_t> finish() {
        if (bits > 0) bytes.push_back(uint8_t(acc & 0xFF));
        return bytes;
    }

private:
    uint32_t acc = 0;
    int bits = 0;
    std::vector<uint8_t> bytes;
};

uint8_t cubeIndex(const uint8_t* bgra) {
    // GIF transparency is all or nothing, so alpha is cut at one half.
    if (bgra[3] < 128) return 216;
    // Rounds to the nearest of six levels 51 apart: 128 gives 3, which the palette shows as 153.
    // The 36/6/1 weights must agree with the table built in writeGif.
    auto q = [](uint8_t c) { return (int(c) * 5 + 127) / 255; };
    return uint8_t(q(bgra[2]) * 36 + q(bgra[1]) * 6 + q(bgra[0]));
}

void le16(std::vector<uint8_t>& out, unsigned v) {
    out.push_back(uint8_t(v & 0xFF));
    out.push_back(uint8_t((v >> 8) & 0xFF));
}

bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the condition so the file is closed even after a short write, and a
    // failure while flushing is reported too.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

// Writes a looping animation. Frames must all have the size of the first; an empty list or a
// mismatch returns false before the file is opened, so an existing file stays untouched.
bool writeGif(const std::string& path, const std::vector<Image>& frames, int delayMs) {
    if (frames.empty()) return false;
    const int w = frames[0].width(), h = frames[0].height();
    std::vector<uint8_t> out{'G', 'I', 'F', '8', '9', 'a'};
    le16(out, unsigned(w));
    le16(out, unsigned(h));
    out.push_back(0xF7);  // global table of 256 entries
    out.push_back(216);   // background: transparent
    out.push_back(0);
    // Inverse of cubeIndex: entry 137 splits into 3, 4, 5 and becomes (153, 204, 255). Entries
    // from 216 up are black filler, as the header promises 256.
    for (int i = 0; i < 256; ++i) {
        int r = i < 216 ? (i / 36) * 51 : 0, g = i < 216 ? ((i / 6) % 6) * 51 : 0,
            b = i < 216 ? (i % 6) * 51 : 0;
        out.push_back(uint8_t(r));
        out.push_back(uint8_t(g));
        out.push_back(uint8_t(b));
    }
    // The looping extension; its repeat count of 0 means play for ever.
    const uint8_t loop[] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P',
                            'E',  '2',  '.',  '0', 3,   1,   0,   0,   0};
    out.insert(out.end(), loop, loop + sizeof loop);
    for (const Image& f : frames) {
        if (f.width() != w || f.height() != h) return false;
        out.insert(out.end(), {0x21, 0xF9, 0x04, 0x09});  // restore to background, transparent index
        // GIF delays count hundredths of a second, so the remainder is lost: 125 ms is stored as
        // 12.
        le16(out, unsigned(delayMs / 10));
        out.push_back(216);
        out.push_back(0);
        out.push_back(0x2C);
        le16(out, 0);
        le16(out, 0);
        le16(out, unsigned(w));
        le16(out, unsigned(h));
        out.push_back(0);
        out.push_back(8);  // minimum code size
        GifBits bits;
        const unsigned clear = 256, end = 257;
        int sinceClear = 0;
        bits.put(clear, 9);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The decoder adds a table entry for each code after the first, starting at 258.
                // After 250 literals it has reached 506, still short of 511, where codes would
                // widen to 10 bits and the fixed 9-bit stream would be misread.
                if (sinceClear == 250) {
                    bits.put(clear, 9);
                    sinceClear = 0;
                }
                bits.put(cubeIndex(f.pixel(x, y)), 9);
                ++sinceClear;
            }
        bits.put(end, 9);
        std::vector<uint8_t> data = bits.finish();
        // Image data travels in blocks of at most 255 bytes, each led by its length: 600 bytes
        // become 255, 255 and 90. The zero after the loop ends the chain.
        for (size_t i = 0; i < data.size(); i += 255) {
            size_t n = std::min<size_t>(255, data.size() - i);
            out.push_back(uint8_t(n));
            out.insert(out.end(), data.begin() + long(i), data.begin() + long(i + n));
        }
        out.push_back(0);
    }
    out.push_back(0x3B);
    return writeBytes(path, out);
}

// Writes a 16-bit mono tone that glides linearly from fromHz to toHz. ms must not be negative;
// zero gives a file with headers and no samples.
bool writeWav(const std::string& path, int ms, double fromHz, double toHz) {
    // The 64-bit product avoids overflow, which 32 bits would hit after about 194 seconds. 100 ms
    // gives 2205 samples.
    const unsigned rate = 22050, samples = unsigned(uint64_t(rate) * unsigned(ms) / 1000);
    std::vector<uint8_t> out{'R', 'I', 'F', 'F'};
    auto le32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t((v >> (8 * i)) & 0xFF));
    };
    // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the format chunk and 8
    // for the data header make 36, plus two bytes per sample.
    le32(36 + samples * 2);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    le32(16);
    le16(out, 1);  // PCM
    le16(out, 1);  // mono
    le32(rate);
    le32(rate * 2);
    le16(out, 2);
    le16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    le32(samples * 2);
    double phase = 0;
    for (unsigned i = 0; i < samples; ++i) {
        double t = double(i) / samples;
        // Adds up the phase step by step so the wave stays continuous while the frequency changes.
        phase += 2 * kPi * (fromHz + (toHz - fromHz) * t) / rate;
        // Fades in over the first twentieth and out over the last tenth, so the tone starts and
        // ends near silence without a click. For 1000 ms that is 50 ms and 100 ms.
        double envelope = std::min({1.0, t * 20.0, (1.0 - t) * 10.0});
        int v = int(std::lround(std::sin(phase) * envelope * 12000.0));
        le16(out, unsigned(uint16_t(int16_t(v))));
    }
    return writeBytes(path, out);
}

}  // namespace content
