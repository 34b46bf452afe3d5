#pragma once
// A GLUT window for the examples: it opens, runs `draw` every frame and, when
// the command line says `--frames N`, ends by itself after N frames.

#include <GL/glut.h>

#include <cstdlib>
#include <cstring>

#include "math/Draw.h"
#include "math/Vector.h"

namespace example {

inline int gFramesLeft = -1;
inline void (*gDraw)() = nullptr;
inline void (*gLastFrame)() = nullptr;

inline void display() {
    gDraw();
    glutSwapBuffers();
    if (gFramesLeft > 0 && --gFramesLeft == 0) {
        if (gLastFrame) gLastFrame();
        std::exit(0);
    }
}

// Opens the window; strips --frames N from the arguments.
inline void open(int& argc, char** argv, const char* title, int width, int height) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0) {
            gFramesLeft = std::atoi(argv[i + 1]);
            for (int j = i; j + 2 <= argc; ++j) argv[j] = argv[j + 2];
            argc -= 2;
            break;
        }
    }
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(width, height);
    glutCreateWindow(title);
}

// A square from (-half, -half) to (half, half) in the plane z = 0 with texture
// coordinates 0 to 1, drawn by the library's drawQuad (which binds texture).
inline void drawSquare(float half, GLuint texture) {
    glPushMatrix();
    glScalef(2.0f * half, 2.0f * half, 1.0f);
    dusk::drawQuad(dusk::Vector3(-0.5f, -0.5f, 0.0f), dusk::Vector2(1.0f, 1.0f), texture);
    glPopMatrix();
}

inline void run(void (*draw)(), void (*lastFrame)() = nullptr) {
    gDraw = draw;
    gLastFrame = lastFrame;
    glutDisplayFunc(display);
    glutIdleFunc(glutPostRedisplay);
    glutMainLoop();
}

}  // namespace example
