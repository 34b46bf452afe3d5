#include <gtest/gtest.h>

#include <cmath>

#include "app/Motion.h"

using dusk::Vector3;

TEST(Motion, OnePixelIsPointNineDegrees) {
    Vector3 r(5, 0, 0);
    dusk::turnByDrag(r, 100, 100, 100, 101);  // down one pixel
    EXPECT_EQ(r.y, 0.9f);
    EXPECT_EQ(r.z, 0.0f);
    EXPECT_EQ(r.x, 0.0f);                     // every drag resets the x angle
    dusk::turnByDrag(r, 100, 101, 101, 101);  // right one pixel
    EXPECT_EQ(r.y, 0.9f);
    EXPECT_EQ(r.z, 0.9f);
    dusk::turnByDrag(r, 101, 101, 91, 81);  // left 10, up 20
    EXPECT_EQ(r.z, static_cast<float>(0.9f - 9.0));
    EXPECT_EQ(r.y, static_cast<float>(0.9f - 18.0));
}

TEST(Motion, AngleIsFormedInDoubleAndStoredAsFloat) {
    // 0.7f + 0.9 (double) rounds differently from 0.7f + 0.9f (float).
    Vector3 r(0, 0.7f, 0.7f);
    ASSERT_NE(static_cast<float>(static_cast<double>(0.7f) + 0.9), 0.7f + 0.9f);
    dusk::turnByDrag(r, 0, 0, 1, 1);
    EXPECT_EQ(r.y, static_cast<float>(static_cast<double>(0.7f) + 0.9));
    EXPECT_EQ(r.z, static_cast<float>(static_cast<double>(0.7f) + 0.9));
}

TEST(Motion, WrapsOnceByAFullTurn) {
    struct Case {
        float in, out;
    };
    const Case cases[] = {
        {360.0f, 360.0f},
        {-360.0f, -360.0f},
        {360.9f, 360.9f - 360.0f},
        {-360.5f, -360.5f + 360.0f},
        {725.0f, 365.0f},
        {-800.0f, -440.0f},
        {12.5f, 12.5f},
    };
    for (const Case& c : cases) EXPECT_EQ(dusk::wrapAngleOnce(c.in), c.out) << c.in;
}

TEST(Motion, DragFromTheOriginTurnsAtOnceAndStaysOutsideTwoTurns) {
    // Before any press the last position is (0, 0): a drag at (500, 500)
    // turns by 450 degrees, corrected once to 90.
    Vector3 r(0, 0, 0);
    dusk::turnByDrag(r, 0, 0, 500, 500);
    EXPECT_FLOAT_EQ(r.y, 90.0f);
    EXPECT_FLOAT_EQ(r.z, 90.0f);
    // A jump of 900 pixels is 810 degrees: one correction leaves 450.
    Vector3 s(0, 0, 0);
    dusk::turnByDrag(s, 0, 0, 900, -900);
    EXPECT_FLOAT_EQ(s.z, 450.0f);
    EXPECT_FLOAT_EQ(s.y, -450.0f);
}

TEST(Motion, AspectRatioOfAFlatWindowIsFinite) {
    EXPECT_DOUBLE_EQ(dusk::aspectRatio(512, 512), 1.0);
    EXPECT_DOUBLE_EQ(dusk::aspectRatio(640, 480), 640.0 / 480.0);
    EXPECT_DOUBLE_EQ(dusk::aspectRatio(300, 0), 300.0);
    EXPECT_TRUE(std::isfinite(dusk::aspectRatio(0, 0)));
}
