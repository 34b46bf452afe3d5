#pragma once
// A floating-point RGB picture for the demo-data generator. Row 0 is the
// bottom row, as OpenGL numbers texture rows; the writers put the rows into
// each file format's own order.

#include <algorithm>
#include <cstdint>
#include <vector>

namespace texgen {

struct Rgb {
    float r, g, b;
};

inline Rgb operator*(Rgb c, float s) { return {c.r * s, c.g * s, c.b * s}; }
inline Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Rgb mix(Rgb a, Rgb b, float t) { return a * (1.0f - t) + b * t; }

class Image {
public:
    Image(int width, int height, Rgb fill = {1, 1, 1})
        : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, fill) {}

    int width() const { return width_; }
    int height() const { return height_; }
    Rgb& at(int x, int y) { return pixels_[static_cast<size_t>(y) * width_ + x]; }
    const Rgb& at(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }

    // The next smaller level of a mip chain: each side halved (at least 1),
    // each pixel the mean of the 2x2 (or 2x1, 1x2) pixels it covers.
    Image halved() const {
        const int w = std::max(1, width_ / 2), h = std::max(1, height_ / 2);
        Image out(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                Rgb sum{0, 0, 0};
                int n = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) {
                        const int sx = std::min(width_ - 1, 2 * x + dx), sy = std::min(height_ - 1, 2 * y + dy);
                        sum = sum + at(sx, sy);
                        ++n;
                    }
                out.at(x, y) = sum * (1.0f / n);
            }
        return out;
    }

private:
    int width_, height_;
    std::vector<Rgb> pixels_;
};

// A channel value in 0..1 as a byte, rounded, clamped.
inline uint8_t toByte(float v) {
    const float c = std::min(1.0f, std::max(0.0f, v));
    return static_cast<uint8_t>(c * 255.0f + 0.5f);
}

}  // namespace texgen
