// Renders a lit teapot into an off-screen RenderTarget, then shows the colour
// texture on a spinning quad in the window, and saves the window as a TGA file.
//
//   render_to_texture [--frames N] [OUT.tga]
#include <cstdio>

#include "ExampleWindow.h"
#include "glext/Extensions.h"
#include "glext/GlHeaders.h"
#include "targets/RenderTarget.h"
#include "texture/ScreenCapture.h"

namespace {

dusk::RenderTarget* gTarget = nullptr;
GLuint gColor = 0;
int gFrame = 0;
const char* gOut = "render_to_texture.tga";

void drawScene() {
    // 1. The teapot, into the texture.
    gTarget->bind();  // also sets the viewport to the target's size
    glClearColor(0.2f, 0.3f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, 1.0, 0.1, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(0, 1, 4, 0, 0, 0, 0, 1, 0);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glRotatef(gFrame * 2.0f, 0, 1, 0);
    glutSolidTeapot(1.0);
    glDisable(GL_LIGHTING);
    gTarget->unbind();  // back to the window, viewport restored

    // 2. The texture, on a quad in the window.
    glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    gluLookAt(0, 0, 3, 0, 0, 0, 0, 1, 0);
    glRotatef(20.0f, 1, 0, 0);
    glEnable(GL_TEXTURE_2D);
    example::drawSquare(1.0f, gColor);
    glDisable(GL_TEXTURE_2D);
    ++gFrame;
}

// The capture reads the front buffer. Some drivers (Mesa's software one under
// Xvfb among them) do not keep the swapped picture there, so the last frame is
// drawn into the front buffer itself before it is saved.
void save() {
    glDrawBuffer(GL_FRONT);
    drawScene();
    glFinish();
    if (dusk::saveWindowAsTga(gOut))
        std::printf("saved %s\n", gOut);
    else
        std::fprintf(stderr, "could not write %s\n", gOut);
}

}  // namespace

int main(int argc, char** argv) {
    example::open(argc, argv, "render to texture", 400, 400);
    if (argc > 1) gOut = argv[1];
    dusk::loadExtensionEntryPoints();
    if (!dusk::isRenderTargetSupported()) {
        std::fprintf(stderr, "framebuffer objects are not supported\n");
        return 1;
    }
    static dusk::RenderTarget target(256, 256, dusk::RenderTarget::depthFormat24);
    if (!target.create()) {
        std::fprintf(stderr, "could not make the render target\n");
        return 1;
    }
    gTarget = &target;
    target.bind();
    gColor = target.makeColorTexture(GL_RGBA, GL_RGBA8, GL_CLAMP_TO_EDGE, dusk::RenderTarget::linearFiltering);
    target.attachColor(GL_TEXTURE_2D, gColor, 0);
    target.unbind();
    example::run(drawScene, save);
}
