#pragma once
// Helpers for tests that run against the real OpenGL driver.

#include <string>

namespace dusk::test {

// Side of the square GLUT window that the test main creates and makes current.
constexpr int kWindowSize = 256;

// The GLUT window id of that window.
int testWindow();

}  // namespace dusk::test
