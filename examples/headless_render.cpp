// Renders with no window and no X server (a build of the library for EGL):
// loads a picture into a texture, draws it through a GLSL program (its
// negative) into a render target, draws the target's texture into the
// context's pbuffer and saves that as a TGA file.
//
//   headless_render IMAGE [OUT.tga]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "glext/Extensions.h"
#include "glext/GlHeaders.h"
#include "glext/HeadlessContext.h"
#include "glsl/ShaderProgram.h"
#include "math/Draw.h"
#include "math/Vector.h"
#include "resources/DataBuffer.h"
#include "targets/RenderTarget.h"
#include "texture/ScreenCapture.h"
#include "texture/TextureBuilders.h"

namespace {

const char kVertex[] = "void main() { gl_TexCoord[0] = gl_MultiTexCoord0; gl_Position = ftransform(); }\n";
const char kFragment[] =
    "uniform sampler2D picture;\n"
    "void main() { gl_FragColor = vec4(1.0 - texture2D(picture, gl_TexCoord[0].st).rgb, 1.0); }\n";

// A buffer holding a copy of text (the buffer owns its block).
dusk::DataBuffer* bufferOf(const char* text) {
    const size_t n = std::strlen(text);
    void* block = std::malloc(n + 1);
    std::memcpy(block, text, n + 1);
    return new dusk::DataBuffer(block, static_cast<int>(n));
}

// A quad over the whole viewport with the texture on it once (drawQuad's
// texture coordinates run to its size: a unit quad, scaled).
void drawFullQuad(GLuint texture) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glScalef(2.0f, 2.0f, 1.0f);
    dusk::drawQuad(dusk::Vector3(-0.5f, -0.5f, 0.0f), dusk::Vector2(1.0f, 1.0f), texture);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: headless_render IMAGE [OUT.tga]\n");
        return 2;
    }
    const char* out = argc > 2 ? argv[2] : "headless_render.tga";
    std::string problem;
    if (!dusk::beginHeadlessContext(256, 256, &problem)) {
        std::fprintf(stderr, "no OpenGL context: %s\n", problem.c_str());
        return 1;
    }
    dusk::loadExtensionEntryPoints();
    if (!dusk::isGlslSupported() || !dusk::isRenderTargetSupported()) {
        std::fprintf(stderr, "GLSL and framebuffer objects are needed\n");
        return 1;
    }
    const GLuint picture = dusk::texture2DFromFile(false, argv[1]);
    if (!picture) return 1;  // loadImage said why

    dusk::ShaderProgram program;
    dusk::DataBuffer* vertex = bufferOf(kVertex);
    dusk::DataBuffer* fragment = bufferOf(kFragment);
    const bool built = program.loadFromData(vertex, fragment);
    delete vertex;
    delete fragment;
    if (!built) {
        std::fprintf(stderr, "%s\n", program.getLog().c_str());
        return 3;
    }

    dusk::RenderTarget target(256, 256, dusk::RenderTarget::depthFormat24);
    if (!target.create()) return 1;
    target.bind();  // also sets the viewport to the target's size
    const GLuint color =
        target.makeColorTexture(GL_RGBA, GL_RGBA8, GL_CLAMP_TO_EDGE, dusk::RenderTarget::linearFiltering);
    target.attachColor(GL_TEXTURE_2D, color, 0);
    program.bind();
    program.setUniformInt("picture", 0);
    glEnable(GL_TEXTURE_2D);
    drawFullQuad(picture);
    program.unbind();
    target.unbind();  // back to the pbuffer, viewport restored

    drawFullQuad(color);
    glDisable(GL_TEXTURE_2D);
    glFinish();
    const bool saved = dusk::saveWindowAsTga(out);
    std::printf(saved ? "saved %s\n" : "could not write %s\n", out);
    dusk::endHeadlessContext();
    return saved ? 0 : 1;
}
