// Makes the demo's image files, the same bytes on every run:
//   TEXTURES_DIR/oak.bmp, block.bmp, Oxidated.jpg  (wood, stone blocks, oxidised copper)
//   DEMO_DIR/random.bmp, cet.bmp, paper.dds         (noise, hatching tones, paper)
// Usage: duskline-texgen TEXTURES_DIR DEMO_DIR
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Image.h"
#include "Noise.h"
#include "Writers.h"

using namespace texgen;

namespace {

constexpr float kPi = 3.14159265358979f;

float clamp01(float v) { return std::fmin(1.0f, std::fmax(0.0f, v)); }
float smooth(float e0, float e1, float x) {
    const float t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

// ---- Wood: rings around an axis beyond the picture, warped by noise, with
// fine grain along the fibres.
Image makeOak() {
    const int n = 256;
    Image img(n, n);
    const Rgb light{0.80f, 0.62f, 0.40f}, dark{0.52f, 0.33f, 0.18f};
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float warp = fbm(x, y, n, 4, 4, 11) - 0.5f;
            const float dy = y - 0.5f * n + 40.0f * warp;
            const float dz = 0.35f * n;
            const float r = std::sqrt(dy * dy + dz * dz) + 6.0f * std::sin(x * 2 * kPi / n);
            float ring = r / 9.0f;
            ring -= std::floor(ring);
            const float late = std::pow(ring, 3.0f);  // dark late wood at the end of each ring
            const float grain = fbm(x * 0.25f, y * 4.0f, n, 8, 3, 12);
            Rgb c = mix(light, dark, 0.75f * late + 0.25f * grain);
            c = c * (0.92f + 0.08f * hashUnit(x / 3, y, 13));
            img.at(x, y) = c;
        }
    return img;
}

// ---- Stone blocks in running bond with light mortar joints.
Image makeBlock() {
    const int n = 256, bw = 128, bh = 64, joint = 4;
    Image img(n, n);
    const Rgb mortar{0.80f, 0.78f, 0.73f};
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const int row = y / bh;
            const int sx = (x + (row % 2) * (bw / 2)) % n;
            const int col = sx / bw;
            const int lx = sx % bw, ly = y % bh;
            const float tone = 0.45f + 0.25f * hashUnit(col, row, 21);
            const float speck = fbm(x, y, n, 16, 4, 22);
            Rgb stone{tone * 1.05f, tone * 0.98f, tone * 0.90f};
            stone = stone * (0.8f + 0.4f * speck);
            const int edge = std::min(std::min(lx, bw - 1 - lx), std::min(ly, bh - 1 - ly));
            const float inJoint = edge < joint ? 1.0f : 0.0f;
            const float bevel = edge < joint + 3 ? 0.85f + 0.05f * (edge - joint) : 1.0f;
            img.at(x, y) = mix(stone * bevel, mortar * (0.9f + 0.1f * speck), inJoint);
        }
    return img;
}

// ---- Oxidised copper: bronze metal under patches of green patina, with
// pitting and streaks.
Image makeOxidated() {
    const int n = 256;
    Image img(n, n);
    const Rgb bronze{0.62f, 0.40f, 0.22f}, darkBronze{0.35f, 0.20f, 0.11f};
    const Rgb patina{0.36f, 0.64f, 0.55f}, paleCrust{0.62f, 0.78f, 0.70f};
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float f = fbm(x, y, n, 4, 6, 31);
            const float g = fbm(x, y, n, 16, 3, 32);
            const float streak = fbm(x * 4.0f, y * 0.5f, n, 8, 3, 33);
            Rgb metal = mix(darkBronze, bronze, smooth(0.3f, 0.7f, g * 0.6f + streak * 0.4f));
            const float cover = smooth(0.45f, 0.60f, f + 0.15f * (g - 0.5f));
            Rgb crust = mix(patina, paleCrust, smooth(0.55f, 0.8f, g));
            Rgb c = mix(metal, crust, cover);
            const float pit = hashUnit(x, y, 34) > 0.985f ? 0.55f : 1.0f;
            img.at(x, y) = c * pit;
        }
    return img;
}

// ---- Noise for the shaders: red white noise, green and blue smooth noise
// (all tiling).
Image makeRandom() {
    const int n = 256;
    Image img(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) img.at(x, y) = {hashUnit(x, y, 41), fbm(x, y, n, 8, 3, 42), fbm(x, y, n, 8, 3, 43)};
    return img;
}

// ---- Hatching tones. Each channel is one level of a pencil hatching, paper
// white where no graphite lies: red sparse strokes, green the same strokes
// thickened with more between them, blue all of that crossed by a second
// direction. Each level holds the strokes of the lighter ones, so blending
// between levels only ever adds graphite.
struct Strokes {
    float angle;     // degrees from the x axis
    float spacing;   // pixels between hatching lines
    float phase;     // offset of the lines, in spacings
    float width;     // pixels
    float darkness;  // graphite of a full stroke, 0..1
    uint32_t seed;
};

// Multiplies `layer` (paper = 1) by the strokes of one hatching direction.
void drawStrokes(std::vector<float>& layer, int n, const Strokes& s) {
    Random rnd(s.seed);
    const float a = s.angle * kPi / 180.0f;
    const float dx = std::cos(a), dy = std::sin(a);
    const float nx = -dy, ny = dx;
    const float c = 0.5f * n, reach = 0.75f * n;
    for (float o = -reach + s.phase * s.spacing; o < reach; o += s.spacing) {
        float t = -reach - rnd.range(0, 40);
        while (t < reach) {
            const float len = rnd.range(22, 70);
            const float jitter = rnd.range(-0.22f, 0.22f) * s.spacing;
            const float tilt = rnd.range(-0.035f, 0.035f);  // radians
            const float bow = rnd.range(-1.2f, 1.2f);       // pixels at mid-stroke
            const float press = rnd.range(0.75f, 1.0f);
            const float sx = c + nx * (o + jitter) + dx * t, sy = c + ny * (o + jitter) + dy * t;
            const float ex = std::cos(a + tilt), ey = std::sin(a + tilt);
            const float exn = -ey, eyn = ex;
            // Pixels near the stroke: distance to the bowed centre line.
            const float x0 = std::fmin(sx, sx + ex * len) - 4, x1 = std::fmax(sx, sx + ex * len) + 4;
            const float y0 = std::fmin(sy, sy + ey * len) - 4, y1 = std::fmax(sy, sy + ey * len) + 4;
            for (int py = std::max(0, static_cast<int>(y0)); py <= std::min(n - 1, static_cast<int>(y1)); ++py)
                for (int px = std::max(0, static_cast<int>(x0)); px <= std::min(n - 1, static_cast<int>(x1)); ++px) {
                    const float rx = px + 0.5f - sx, ry = py + 0.5f - sy;
                    const float along = rx * ex + ry * ey;
                    if (along < -1 || along > len + 1) continue;
                    const float u = clamp01(along / len);
                    const float across = rx * exn + ry * eyn - bow * 4 * u * (1 - u);
                    const float cover = clamp01(0.5f * s.width + 0.5f - std::fabs(across));
                    if (cover <= 0) continue;
                    // Tapered ends: pressure builds up and lifts off.
                    const float taper = smooth(0.0f, 0.12f, u) * smooth(0.0f, 0.3f, 1 - u);
                    const float grain = 0.6f + 0.4f * hashUnit(px, py, s.seed + 7);
                    layer[py * n + px] *= 1.0f - cover * s.darkness * press * (0.35f + 0.65f * taper) * grain;
                }
            t += len + rnd.range(-4, 5);  // strokes may overlap a little or leave a gap
        }
    }
}

Image makeCet() {
    const int n = 512;
    std::vector<float> light(n * n, 1.0f), medium(n * n, 1.0f), dark(n * n, 1.0f);
    const float main = 52, cross = -38;
    // Level 1: sparse thin strokes.
    drawStrokes(light, n, {main, 7.0f, 0.0f, 1.0f, 0.55f, 1});
    // Level 2: those strokes thicker and darker, and as many again between them.
    drawStrokes(medium, n, {main, 7.0f, 0.0f, 1.6f, 0.70f, 1});
    drawStrokes(medium, n, {main, 7.0f, 0.5f, 1.3f, 0.62f, 2});
    // Level 3: level 2 heavier still, crossed by a second direction.
    drawStrokes(dark, n, {main, 7.0f, 0.0f, 2.2f, 0.80f, 1});
    drawStrokes(dark, n, {main, 7.0f, 0.5f, 1.9f, 0.75f, 2});
    drawStrokes(dark, n, {cross, 5.0f, 0.0f, 1.5f, 0.70f, 3});
    Image img(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const int i = y * n + x;
            img.at(x, y) = {light[i], medium[i], dark[i]};
        }
    // The corner texel is plain paper in every level: without the shaders the
    // unit sees only texture coordinate (0, 0), and must leave colours as they are.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) img.at(x, y) = {1, 1, 1};
    return img;
}

// ---- Paper: warm off-white with cloudy density, fibres and a fine tooth.
Image makePaper() {
    const int n = 512;
    std::vector<float> shade(n * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float cloud = fbm(x, y, n, 4, 5, 51) - 0.5f;
            const float tooth = valueNoise(x * 0.45f, y * 0.45f, static_cast<int>(n * 0.45f + 0.5f), 52) - 0.5f;
            const float speck = hashUnit(x, y, 53) - 0.5f;
            shade[y * n + x] = 1.0f + 0.05f * cloud + 0.06f * tooth + 0.025f * speck;
        }
    // Fibres: short, thin, gently curved lines a little darker or lighter.
    Random rnd(54);
    for (int f = 0; f < 1800; ++f) {
        float x = rnd.range(0, n), y = rnd.range(0, n);
        float a = rnd.range(0, 2 * kPi);
        const float turn = rnd.range(-0.08f, 0.08f);
        const int steps = static_cast<int>(rnd.range(8, 40));
        const float tone = rnd.unit() < 0.7f ? -rnd.range(0.02f, 0.05f) : rnd.range(0.01f, 0.03f);
        for (int s = 0; s < steps; ++s) {
            const int px = ((static_cast<int>(x) % n) + n) % n, py = ((static_cast<int>(y) % n) + n) % n;
            shade[py * n + px] += tone;
            x += std::cos(a);
            y += std::sin(a);
            a += turn;
        }
    }
    const Rgb base{0.955f, 0.935f, 0.895f};
    Image img(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) img.at(x, y) = base * shade[y * n + x];
    return img;
}

bool report(bool ok, const std::string& path) {
    if (!ok) std::fprintf(stderr, "duskline-texgen: cannot write %s\n", path.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: duskline-texgen TEXTURES_DIR DEMO_DIR\n");
        return 2;
    }
    const std::string textures = argv[1], demo = argv[2];
    bool ok = true;
    ok &= report(writeBmp(textures + "/oak.bmp", makeOak()), textures + "/oak.bmp");
    ok &= report(writeBmp(textures + "/block.bmp", makeBlock()), textures + "/block.bmp");
    ok &= report(writeJpeg(textures + "/Oxidated.jpg", makeOxidated(), 90), textures + "/Oxidated.jpg");
    ok &= report(writeBmp(demo + "/random.bmp", makeRandom()), demo + "/random.bmp");
    ok &= report(writeBmp(demo + "/cet.bmp", makeCet()), demo + "/cet.bmp");
    ok &= report(writeDdsDxt1(demo + "/paper.dds", makePaper()), demo + "/paper.dds");
    return ok ? 0 : 1;
}
