// The duskline demonstration: one GLUT window with a teapot over a sheet of
// paper, drawn through the duskline shaders. Drag with any mouse button to turn
// the teapot, F switches the effect, Escape or Q quits.
#include <GL/glut.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/Motion.h"
#include "glext/Extensions.h"
#include "glext/GlHeaders.h"
#include "glsl/ShaderProgram.h"
#include "math/Vector.h"
#include "resources/DataBuffer.h"
#include "resources/Resources.h"
#include "texture/TextureBuilders.h"

using dusk::Vector3;

namespace {

// Window and camera.
Vector3 eye(-0.5f, -0.5f, 1.5f);
Vector3 rotation(0.0f, 0.0f, 0.0f);  // degrees about x, y, z
int lastMouseX = 0;
int lastMouseY = 0;
bool effectEnabled = true;

// ---- The duskline effect -------------------------------------------------
// The shaders are data: what they compute is theirs. The program hands them
// the samplers "mainTex", "randomTex", "cetTex", "paperTex" on units 0 to 3,
// and on every idle call "eyePos", "lightPos" and "time".
dusk::ShaderProgram program;
Vector3 light;
float animationTime;
// Loaded, not drawn: the start-up reads the whole shared texture set, so a
// missing or damaged file of it shows at once (kept on purpose).
GLuint oakTexture = 0;
GLuint blockTexture = 0;
GLuint oxidatedTexture = 0;  // the teapot's surface, unit 0
GLuint randomTexture = 0;    // unit 1
GLuint cetTexture = 0;       // hatching tones, unit 2
GLuint paperTexture = 0;     // the background, and unit 3

// Makes a texture unit the active one. Every driver with GLSL has
// multitexturing; should the entry point still be missing, unit 0 stays active.
void selectUnit(GLenum unit) {
    if (dusk::glActiveTextureARB) dusk::glActiveTextureARB(unit);
}

// The files the demo reads, each by a name relative to its run folder.
const char* const kRunFolderFiles[] = {
    "duskline.vsh",
    "duskline.fsh",
    "../../Textures/oak.bmp",
    "../../Textures/block.bmp",
    "../../Textures/Oxidated.jpg",
    "random.bmp",
    "cet.bmp",
    "paper.dds",
};

// Whether none of the demo's files can be found from the working folder: the
// demo was started outside its run folder.
bool noRunFolderFileFound() {
    for (const char* name : kRunFolderFiles) {
        std::unique_ptr<dusk::DataBuffer> file(dusk::loadResource(name));
        if (file) return false;
    }
    return true;
}

// Set-up before the main loop; returns 0 to go on or the process exit code.
int setUpEffect() {
    dusk::loadExtensionEntryPoints();
    if (!dusk::isGlslSupported()) {
        std::printf("GLSL not supported.\n");
        return 1;
    }
    if (!program.loadFromFiles("duskline.vsh", "duskline.fsh")) {
        std::printf("Error loading shaders:\n%s\n", program.getLog().c_str());
        return 3;
    }
    // A file that fails leaves its texture 0; loadImage has said why.
    oakTexture = dusk::texture2DFromFile(true, "../../Textures/oak.bmp");
    blockTexture = dusk::texture2DFromFile(true, "../../Textures/block.bmp");
    oxidatedTexture = dusk::texture2DFromFile(true, "../../Textures/Oxidated.jpg");
    randomTexture = dusk::texture2DFromFile(true, "random.bmp");
    cetTexture = dusk::texture2DFromFile(true, "cet.bmp");
    paperTexture = dusk::texture2DFromFile(true, "paper.dds");

    program.bind();
    program.setSamplerUnit("mainTex", 0);
    program.setSamplerUnit("randomTex", 1);
    program.setSamplerUnit("cetTex", 2);
    program.setSamplerUnit("paperTex", 3);
    program.unbind();

    std::printf("Render scene with duskline effect\n");
    std::printf("Press F key to turn duskline mode on/off\n");
    std::fflush(stdout);  // seen at once even when the output is a pipe or a file
    // Every image failed, and each said so; when not one of the files is
    // there, the demo runs on with a blank window, and one more line says
    // where it belongs. (Looked up again only when every image failed.)
    if (!oakTexture && !blockTexture && !oxidatedTexture && !randomTexture && !cetTexture && !paperTexture &&
        noRunFolderFileFound())
        std::fprintf(stderr,
                     "None of the demo's files were found from this folder: start it in its run folder "
                     "(build/run/demos/duskline/ in a build tree) or through the installed launcher "
                     "duskline, which enters its run folder itself.\n");
    return 0;
}

// The paper background, drawn flat over a 512 by 512 space whatever the
// window size, then the texture units the teapot is drawn with.
void drawBackgroundAndBindTextures() {
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, 512, 0, 512, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    selectUnit(GL_TEXTURE1_ARB);
    glDisable(GL_TEXTURE_2D);
    selectUnit(GL_TEXTURE2_ARB);
    glDisable(GL_TEXTURE_2D);
    selectUnit(GL_TEXTURE0_ARB);
    glBindTexture(GL_TEXTURE_2D, paperTexture);
    glEnable(GL_TEXTURE_2D);

    glDepthMask(GL_FALSE);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    // The far corner is at 511: a strip one unit wide along the right and top
    // edges keeps the clear colour.
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(0.0f, 0.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(511.0f, 0.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(511.0f, 511.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(0.0f, 511.0f);
    glEnd();

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glDepthMask(GL_TRUE);

    selectUnit(GL_TEXTURE0_ARB);
    glBindTexture(GL_TEXTURE_2D, oxidatedTexture);
    selectUnit(GL_TEXTURE1_ARB);
    glBindTexture(GL_TEXTURE_2D, randomTexture);
    selectUnit(GL_TEXTURE2_ARB);
    glBindTexture(GL_TEXTURE_2D, cetTexture);
    glEnable(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    selectUnit(GL_TEXTURE3_ARB);
    glBindTexture(GL_TEXTURE_2D, paperTexture);
    selectUnit(GL_TEXTURE0_ARB);
}

void bindEffect() { program.bind(); }
void unbindEffect() { program.unbind(); }

// Moves the light and hands the per-frame values to the shaders, whether or
// not the effect is on, so that switching it back on shows the current light.
void animateEffect() {
    const float t = static_cast<float>(glutGet(GLUT_ELAPSED_TIME) * 0.001);
    animationTime = t;
    const float c = static_cast<float>(std::cos(static_cast<double>(t)));
    const float s = static_cast<float>(std::sin(static_cast<double>(t)));
    const float s3 = static_cast<float>(std::sin(static_cast<double>(t / 3.0f)));
    light = Vector3(2.0f * c, 2.0f * s, 3.0f + 0.3f * s3);
    program.bind();
    program.setUniformVector("eyePos", eye);
    program.setUniformVector("lightPos", light);
    program.setUniformFloat("time", animationTime);
    program.unbind();
}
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
        case 'Q': std::exit(0);
        case 'f':
        case 'F': effectEnabled = !effectEnabled; break;
        default: break;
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

// On Windows GLUT lives in a DLL or a static library that may carry a C
// run-time of its own; an exit that GLUT starts through that run-time's exit
// would skip this program's clean-up (the static shader program). GLUT's Windows header offers forms of glutInit
// and glutCreateWindow that also take the caller's exit routine and maps the
// plain names to them, passing this program's exit, unless
// GLUT_DISABLE_ATEXIT_HACK turns the mapping off. The demo insists on them.
#if defined(_WIN32) && !(defined(glutInit) && defined(glutCreateWindow))
#error "GL/glut.h maps glutInit and glutCreateWindow to no exit-routine forms (GLUT_DISABLE_ATEXIT_HACK?)"
#endif

int main(int argc, char** argv) {
    // On Windows: GLUT's form that also takes the exit routine, see above.
    glutInit(&argc, argv);
    // Asked for by name; the mode's value is 18 (RGB, double buffer, depth), checked here.
    static_assert((GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH) == 18, "display mode");
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(512, 512);
    // On Windows, as glutInit: the form that also takes the exit routine.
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
