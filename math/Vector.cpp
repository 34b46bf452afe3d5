#include "math/Vector.h"

#include <cmath>
#include <cstdlib>

namespace dusk {

const Vector2 Vector2::zero(0.0f, 0.0f);
const Vector2 Vector2::one(1.0f, 1.0f);
const Vector3 Vector3::zero(0.0f, 0.0f, 0.0f);
const Vector3 Vector3::one(1.0f, 1.0f, 1.0f);

namespace {

// The square root is taken in double precision and rounded to a float.
float floatSqrt(float sumOfSquares) { return static_cast<float>(std::sqrt(static_cast<double>(sumOfSquares))); }

// A pseudo-random integer uniform over 0..32767 from rand(). When the C
// library's range is wider (glibc: 0..2^31-1), the top 15 bits are used; the
// range is a power of two, so every value stays equally likely.
int random15() {
    constexpr unsigned long range = static_cast<unsigned long>(RAND_MAX) + 1ul;
    static_assert(range % 32768ul == 0, "rand() range must be a multiple of 32768");
    return static_cast<int>(static_cast<unsigned long>(std::rand()) / (range / 32768ul));
}

// 2 r / 32767 - 1 in double precision, rounded to a float: a value in [-1, 1].
float randomComponent() { return static_cast<float>(2.0 * random15() / 32767.0 - 1.0); }

}  // namespace

Vector2& Vector2::operator*=(float s) {
    x *= s;
    y *= s;
    return *this;
}

float Vector2::lengthSq() const { return x * x + y * y; }

float Vector2::length() const { return floatSqrt(lengthSq()); }

Vector3& Vector3::operator*=(float s) {
    x *= s;
    y *= s;
    z *= s;
    return *this;
}

Vector3& Vector3::operator/=(float s) {
    x /= s;
    y /= s;
    z /= s;
    return *this;
}

float Vector3::lengthSq() const { return x * x + y * y + z * z; }

float Vector3::length() const { return floatSqrt(lengthSq()); }

Vector3& Vector3::normalize() { return *this /= length(); }

static float clampComponent(float c, float lo, float hi) {
    if (c < lo) return lo;
    if (c > hi) return hi;
    return c;
}

Vector3& Vector3::clamp(float lo, float hi) {
    x = clampComponent(x, lo, hi);
    y = clampComponent(y, lo, hi);
    z = clampComponent(z, lo, hi);
    return *this;
}

Vector3 operator+(const Vector3& a, const Vector3& b) { return Vector3(a.x + b.x, a.y + b.y, a.z + b.z); }

Vector3 cross(const Vector3& a, const Vector3& b) {
    return Vector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

Vector2 randomVector2(float len) {
    Vector2 v;
    do {
        v.x = randomComponent();
        v.y = randomComponent();
    } while (v.lengthSq() < 0.0001f);
    v *= len / v.length();
    return v;
}

Vector3 randomVector3(float len) {
    Vector3 v;
    do {
        v.x = randomComponent();
        v.y = randomComponent();
        v.z = randomComponent();
    } while (v.lengthSq() < 0.0001f);
    v *= len / v.length();
    return v;
}

}  // namespace dusk
