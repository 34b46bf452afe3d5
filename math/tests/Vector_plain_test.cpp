/*
 * Checks the vector and matrix types of math/Vector.h for memory layout, arithmetic and edge
 * cases. Where an operator or method works in place, the tests also compare the address of the
 * result with the operand, so returning a copy would fail. Exact equality is used where the float
 * result must match bit for bit or is exactly representable, and a tolerance where rounding may
 * differ. The random tests seed the C generator first, as its state is shared by the whole
 * process.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <type_traits>

#include "math/Vector.h"

using dusk::Matrix3;
using dusk::Matrix4;
using dusk::Vector2;
using dusk::Vector3;
using dusk::Vector4;

// EXPECT_FLOAT_EQ accepts a difference of up to 4 units in the last place and treats -0 and 0 as
// equal.
static void expectVec(const Vector3& v, float x, float y, float z) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

TEST(Vector, ObjectsAreTheirFloatArrays) {
    static_assert(std::is_standard_layout_v<Vector2> && std::is_trivially_copyable_v<Vector2>);
    static_assert(std::is_standard_layout_v<Vector3> && std::is_trivially_copyable_v<Vector3>);
    static_assert(std::is_standard_layout_v<Vector4> && std::is_trivially_copyable_v<Vector4>);
    static_assert(offsetof(Vector3, y) == sizeof(float) && offsetof(Vector3, z) == 2 * sizeof(float));
    static_assert(offsetof(Vector4, w) == 3 * sizeof(float));

    Vector3 v(1, 2, 3);
    float* p = v;
    // The cast to const picks the conversion that a const vector offers, so both conversions are
    // tested.
    const float* cp = static_cast<const Vector3&>(v);
    EXPECT_EQ(p, &v.x);
    EXPECT_EQ(cp, &v.x);
    // Writing through the pointer must change v itself, which a pointer to a copy would not do.
    p[2] = 9;
    EXPECT_EQ(v.z, 9.0f);

    Vector3 arr[2] = {Vector3(1, 2, 3), Vector3(4, 5, 6)};
    // Index 4 passes the three floats of arr[0] and lands on arr[1].y, which requires a Vector3
    // without trailing padding.
    const float* flat = arr[0];
    EXPECT_EQ(flat[4], 5.0f);

    Vector2 v2(7, 8);
    Vector4 v4(1, 2, 3, 4);
    EXPECT_EQ(static_cast<const float*>(v2)[1], 8.0f);
    EXPECT_EQ(static_cast<const float*>(v4)[3], 4.0f);
}

TEST(Vector, NamedConstants) {
    expectVec(Vector3::zero, 0, 0, 0);
    expectVec(Vector3::one, 1, 1, 1);
    EXPECT_EQ(Vector2::zero.x, 0.0f);
    EXPECT_EQ(Vector2::zero.y, 0.0f);
    EXPECT_EQ(Vector2::one.x, 1.0f);
    EXPECT_EQ(Vector2::one.y, 1.0f);
}

TEST(Vector, LengthAndNormalize) {
    Vector3 v(3, 4, 0);
    EXPECT_EQ(v.lengthSq(), 25.0f);
    EXPECT_EQ(v.length(), 5.0f);
    Vector3& r = v.normalize();
    EXPECT_EQ(&r, &v);
    expectVec(v, 0.6f, 0.8f, 0.0f);

    EXPECT_EQ(Vector2(6, 8).lengthSq(), 100.0f);
    EXPECT_EQ(Vector2(6, 8).length(), 10.0f);

    // The root is taken of the float sum of squares, in double, then rounded.
    Vector3 odd(1, 1, 1);
    EXPECT_EQ(odd.length(), static_cast<float>(std::sqrt(3.0)));
}

TEST(Vector, NormalizeDividesWithoutTest) {
    Vector3 zero(0, 0, 0);
    zero.normalize();
    // 0/0 gives NaN in each component. NaN is unequal even to itself, so isnan is needed here.
    EXPECT_TRUE(std::isnan(zero.x) && std::isnan(zero.y) && std::isnan(zero.z));

    Vector3 inf(INFINITY, 1, 0);
    inf.normalize();
    // The length is infinite, and infinity divided by infinity is NaN.
    EXPECT_TRUE(std::isnan(inf.x));
}

TEST(Vector, ScaleAndDivide) {
    Vector3 v(2, -4, 6);
    EXPECT_EQ(&(v /= 2), &v);
    expectVec(v, 1, -2, 3);
    // A true division: 1/3 is not 1 * (1/3 rounded).
    Vector3 t(1, 1, 1);
    t /= 3.0f;
    EXPECT_EQ(t.x, 1.0f / 3.0f);
    EXPECT_EQ(&(v *= 0), &v);
    // v was (1, -2, 3), so y becomes -0, which still passes as 0.
    expectVec(v, 0, 0, 0);

    Vector2 w(1.5f, -2);
    w *= 2;
    EXPECT_EQ(w.x, 3.0f);
    EXPECT_EQ(w.y, -4.0f);
}

TEST(Vector, Clamp) {
    struct Case {
        Vector3 in;
        float lo, hi;
        Vector3 out;
    };
    // In the crossed case, lo is 1 and hi is 0: -5 and 0.5 lie below 1 and become 1, while 5 is
    // not below 1 but exceeds 0 and becomes 0.
    const Case cases[] = {
        {Vector3(-2, 0.5f, 7), 0, 1, Vector3(0, 0.5f, 1)},
        {Vector3(0, 1, 0.25f), 0, 1, Vector3(0, 1, 0.25f)},
        // lo wins when the bounds are crossed: the "greater" test is only reached otherwise.
        {Vector3(-5, 0.5f, 5), 1, 0, Vector3(1, 1, 0)},
    };
    for (const Case& c : cases) {
        Vector3 v = c.in;
        EXPECT_EQ(&v.clamp(c.lo, c.hi), &v);
        expectVec(v, c.out.x, c.out.y, c.out.z);
    }
}

TEST(Vector, SumAndCross) {
    expectVec(Vector3(1, 2, 3) + Vector3(-1, 0.5f, 4), 0, 2.5f, 7);
    struct Case {
        Vector3 a, b, out;
    };
    // Swapping the operands flips the sign, and parallel vectors give zero. For (1, 2, 3) and (4,
    // 5, 6), x is 2*6 - 3*5 = -3.
    const Case cases[] = {
        {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)},
        {Vector3(0, 1, 0), Vector3(1, 0, 0), Vector3(0, 0, -1)},
        {Vector3(0, 1, 0), Vector3(0, 0, 1), Vector3(1, 0, 0)},
        {Vector3(1, 2, 3), Vector3(4, 5, 6), Vector3(-3, 6, -3)},
        {Vector3(2, 2, 2), Vector3(1, 1, 1), Vector3(0, 0, 0)},
    };
    for (const Case& c : cases) expectVec(cross(c.a, c.b), c.out.x, c.out.y, c.out.z);
}

TEST(Vector, RandomVectorsHaveTheGivenLength) {
    std::srand(12345);
    // The loop counts 3000 components, zeros as positive. An even spread puts about 1500 on each
    // side, so the bound of 1200 leaves room for chance.
    int negative = 0, positive = 0;
    for (int i = 0; i < 1000; ++i) {
        Vector3 v = dusk::randomVector3(2);
        EXPECT_NEAR(v.length(), 2.0f, 1e-5f);
        for (float c : {v.x, v.y, v.z}) {
            EXPECT_LE(std::fabs(c), 2.0f);
            (c < 0 ? negative : positive)++;
        }
        Vector2 w = dusk::randomVector2(0.5f);
        EXPECT_NEAR(w.length(), 0.5f, 1e-6f);
        EXPECT_LE(std::fabs(w.x), 0.5f);
        EXPECT_LE(std::fabs(w.y), 0.5f);
    }
    // Directions spread both ways along every axis.
    EXPECT_GT(negative, 1200);
    EXPECT_GT(positive, 1200);
}

TEST(Vector, RandomVectorsFollowTheGenerator) {
    std::srand(99);
    Vector3 a = dusk::randomVector3(1);
    std::srand(99);
    Vector3 b = dusk::randomVector3(1);
    expectVec(b, a.x, a.y, a.z);
}

TEST(Matrix, RowPointers) {
    Matrix4 m4;
    for (int i = 0; i < 16; ++i) m4.m[i] = static_cast<float>(i);
    EXPECT_EQ(m4[0], m4.m);
    EXPECT_EQ(m4[2], m4.m + 8);
    // Row 2 starts at element 8, and column 3 makes it 11. A Matrix3 row is three floats long, so
    // [2][2] is element 8.
    EXPECT_EQ(m4[2][3], 11.0f);
    const Matrix4& c4 = m4;
    EXPECT_EQ(c4[3], m4.m + 12);

    Matrix3 m3;
    for (int i = 0; i < 9; ++i) m3.m[i] = static_cast<float>(i);
    EXPECT_EQ(m3[2], m3.m + 6);
    EXPECT_EQ(m3[2][2], 8.0f);
    m3[1][0] = 42;
    EXPECT_EQ(m3.m[3], 42.0f);
}
