// The duskline demonstration: one GLUT window with a teapot over a sheet of
// paper, drawn through the duskline shaders. Drag with any mouse button to turn
// the teapot, F switches the effect, Escape or Q quits.
#include <GL/glut.h>

#include <cstdio>
#include <cstdlib>

#include "app/Motion.h"
#include "glext/GlHeaders.h"
#include "math/Vector.h"

using dusk::Vector3;

namespace {

// Window and camera.
Vector3 eye(-0.5f, -0.5f, 1.5f);
Vector3 rotation(0.0f, 0.0f, 0.0f);  // degrees about x, y, z
int lastMouseX = 0;
int lastMouseY = 0;
bool effectEnabled = true;

// ---- The duskline effect -------------------------------------------------
// Set-up before the main loop; returns 0 to go on or the process exit code.
int setUpEffect() { return 0; }

// The paper background and the texture units the teapot is drawn with.
void drawBackgroundAndBindTextures() {}

void bindEffect() {}
void unbindEffect() {}

// Moves the light and hands the per-frame values to the shaders.
void animateEffect() {}
// ---------------------------------------------------------------------------

void display() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawBackgroundAndBindTextures();
    if (effectEnabled) bindEffect();
    glPushMatrix();
    glRotatef(rotation.x, 1.0f, 0.0f, 0.0f);
    glRotatef(rotation.y, 0.0f, 1.0f, 0.0f);
    glRotatef(rotation.z, 0.0f, 0.0f, 1.0f);
    glutSolidTeapot(0.4);
    glPopMatrix();
    if (effectEnabled) unbindEffect();
    glutSwapBuffers();
}

void reshape(int width, int height) {
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(60.0, dusk::aspectRatio(width, height), 1.0, 60.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(eye.x, eye.y, eye.z, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0);
}

void keyboard(unsigned char key, int, int) {
    switch (key) {
        case 27:
        case 'q':
        case 'Q':
            std::exit(0);
        case 'f':
        case 'F':
            effectEnabled = !effectEnabled;
            break;
        default:
            break;
    }
}

void mouse(int, int state, int x, int y) {
    if (state == GLUT_DOWN) {
        lastMouseX = x;
        lastMouseY = y;
    }
}

void motion(int x, int y) {
    dusk::turnByDrag(rotation, lastMouseX, lastMouseY, x, y);
    lastMouseX = x;
    lastMouseY = y;
    glutPostRedisplay();
}

void idle() {
    animateEffect();
    glutPostRedisplay();
}

void init() {
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    glDepthFunc(GL_LEQUAL);
    glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
}

}  // namespace

int main(int argc, char** argv) {
    glutInit(&argc, argv);
    static_assert((GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH) == 18, "display mode");
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(512, 512);
    glutCreateWindow("OpenGL duskline effect");

    glutDisplayFunc(display);
    glutReshapeFunc(reshape);
    glutKeyboardFunc(keyboard);
    glutMouseFunc(mouse);
    glutMotionFunc(motion);
    glutIdleFunc(idle);

    init();

    const int status = setUpEffect();
    if (status != 0) return status;

    glutMainLoop();
    return 0;
}
