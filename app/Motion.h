#pragma once
// The arithmetic of turning the teapot by dragging, kept apart from the GLUT
// callbacks so that it can be checked on its own.

#include "math/Vector.h"

namespace dusk {

// One correction by a full turn: above 360 subtract 360, then below -360 add
// 360. Applied once per event, so a jump of more than two turns stays outside.
inline float wrapAngleOnce(float degrees) {
    if (degrees > 360.0f) degrees -= 360.0f;
    if (degrees < -360.0f) degrees += 360.0f;
    return degrees;
}

// A drag from (lastX, lastY) to (x, y): 0.9 degrees per pixel, vertical motion
// about y, horizontal about z; the x angle is reset. The pixel difference is
// scaled in double precision and the angle stored as a float.
inline void turnByDrag(Vector3& rotation, int lastX, int lastY, int x, int y) {
    rotation.y = static_cast<float>(rotation.y - static_cast<double>(lastY - y) * 180.0 / 200.0);
    rotation.z = static_cast<float>(rotation.z - static_cast<double>(lastX - x) * 180.0 / 200.0);
    rotation.x = 0.0f;
    rotation.z = wrapAngleOnce(rotation.z);
    rotation.y = wrapAngleOnce(rotation.y);
}

// Width over height for the projection. A window of height 0 (minimised or
// squashed flat) is treated as one pixel high so that the ratio stays finite.
inline double aspectRatio(int width, int height) {
    return static_cast<double>(width) / static_cast<double>(height > 0 ? height : 1);
}

}  // namespace dusk
