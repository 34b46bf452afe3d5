#pragma once
// Helpers for tests that run against the real OpenGL driver.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <string>

#include "support/TestPaths.h"

namespace dusk::test {

// Side of the square GLUT window that the test main creates and makes current.
constexpr int kWindowSize = 256;

// The GLUT window id of that window.
int testWindow();

// Runs the current test again in a child process of this program, with the
// shell's environment assignments `environment` in front (a driver setting
// such as MESA_EXTENSION_OVERRIDE takes effect only in a new process); its
// exit status, the child's output discarded. Through the shell, so not on
// Windows (-1 there).
inline int runCurrentTestWith(const std::string& environment) {
#ifdef _WIN32
    (void)environment;
    return -1;
#else
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return -1;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return runCommand(environment + " '" + self + "' --gtest_filter=" + test->test_suite_name() + "." + test->name() +
                      " >/dev/null 2>&1");
#endif
}

}  // namespace dusk::test
