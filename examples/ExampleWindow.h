#pragma once
// A GLUT window for the examples: it opens, runs `draw` every frame and, when
// the command line says `--frames N`, ends by itself after N frames.

#include <GL/glut.h>

#include <cstdlib>
#include <cstring>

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

inline void run(void (*draw)(), void (*lastFrame)() = nullptr) {
    gDraw = draw;
    gLastFrame = lastFrame;
    glutDisplayFunc(display);
    glutIdleFunc(glutPostRedisplay);
    glutMainLoop();
}

}  // namespace example
