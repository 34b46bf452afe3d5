#pragma once
// Small single-precision value types. Each object is exactly its float array,
// so a pointer to it can be handed to OpenGL calls that take float arrays.

namespace dusk {

struct Vector2 {
    float x, y;

    Vector2() = default;  // components left uninitialised
    Vector2(float x_, float y_) : x(x_), y(y_) {}

    operator const float*() const { return &x; }

    Vector2& operator*=(float s);
    float lengthSq() const;
    float length() const;

    static const Vector2 zero;
    static const Vector2 one;
};

struct Vector3 {
    float x, y, z;

    Vector3() = default;  // components left uninitialised
    Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    operator float*() { return &x; }
    operator const float*() const { return &x; }

    Vector3& operator*=(float s);
    // Divides each component (a true division, not a multiplication by 1/s).
    Vector3& operator/=(float s);
    float lengthSq() const;
    float length() const;
    // Divides by length() with no test: the zero vector becomes NaNs.
    Vector3& normalize();
    // A component below lo becomes lo; otherwise one above hi becomes hi.
    Vector3& clamp(float lo, float hi);

    static const Vector3 zero;
    static const Vector3 one;
};

struct Vector4 {
    float x, y, z, w;

    Vector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    operator const float*() const { return &x; }
};

// Plain storage for matrix uniforms: rows of floats, row 0 first.
// operator[] gives the row's first float; no bounds check.
struct Matrix3 {
    float m[9];

    float* operator[](int row) { return m + 3 * row; }
    const float* operator[](int row) const { return m + 3 * row; }
};

struct Matrix4 {
    float m[16];

    float* operator[](int row) { return m + 4 * row; }
    const float* operator[](int row) const { return m + 4 * row; }
};

Vector3 operator+(const Vector3& a, const Vector3& b);
Vector3 cross(const Vector3& a, const Vector3& b);

// Random vectors of length len (up to rounding) whose direction is uniform over
// the square (cube) [-1, 1]^n. They draw from the process-wide rand().
Vector2 randomVector2(float len);
Vector3 randomVector3(float len);

static_assert(sizeof(Vector2) == 2 * sizeof(float), "Vector2 must be its floats");
static_assert(sizeof(Vector3) == 3 * sizeof(float), "Vector3 must be its floats");
static_assert(sizeof(Vector4) == 4 * sizeof(float), "Vector4 must be its floats");
static_assert(sizeof(Matrix3) == 9 * sizeof(float), "Matrix3 must be its floats");
static_assert(sizeof(Matrix4) == 16 * sizeof(float), "Matrix4 must be its floats");

}  // namespace dusk
