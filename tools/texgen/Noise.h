#pragma once
// Deterministic noise for the demo-data generator: integer hashing (no global
// random state), value noise and its fractal sum. Every run yields the same
// bytes on every platform that rounds floats the IEEE way.

#include <cmath>
#include <cstdint>

namespace texgen {

inline uint32_t hash32(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

inline uint32_t hash(int x, int y, uint32_t seed) {
    return hash32(static_cast<uint32_t>(x) * 0x9e3779b1u ^ hash32(static_cast<uint32_t>(y) + seed * 0x85ebca6bu));
}

// Uniform in [0, 1).
inline float hashUnit(int x, int y, uint32_t seed) { return (hash(x, y, seed) >> 8) * (1.0f / 16777216.0f); }

// A small deterministic generator for placing strokes and fibres.
class Random {
public:
    explicit Random(uint32_t seed) : state_(hash32(seed ^ 0xa511e9b3u) | 1u) {}
    uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    float unit() { return (next() >> 8) * (1.0f / 16777216.0f); }
    float range(float lo, float hi) { return lo + (hi - lo) * unit(); }

private:
    uint32_t state_;
};

// Value noise on a lattice of the given period (so it tiles over period
// cells), smoothly interpolated; in [0, 1).
inline float valueNoise(float x, float y, int period, uint32_t seed) {
    const float fx = std::floor(x), fy = std::floor(y);
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    const float tx = x - fx, ty = y - fy;
    const float sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    auto cell = [&](int cx, int cy) {
        cx = ((cx % period) + period) % period;
        cy = ((cy % period) + period) % period;
        return hashUnit(cx, cy, seed);
    };
    const float a = cell(ix, iy), b = cell(ix + 1, iy), c = cell(ix, iy + 1), d = cell(ix + 1, iy + 1);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

// Fractal sum of octaves of value noise over a picture of side `size`
// pixels, tiling at that size; base period `cells` lattice cells. In [0, 1).
inline float fbm(float px, float py, int size, int cells, int octaves, uint32_t seed) {
    float sum = 0, amp = 0.5f, norm = 0;
    for (int o = 0; o < octaves; ++o) {
        const float scale = static_cast<float>(cells) / size;
        sum += amp * valueNoise(px * scale, py * scale, cells, seed + 101u * o);
        norm += amp;
        amp *= 0.5f;
        cells *= 2;
    }
    return sum / norm;
}

}  // namespace texgen
