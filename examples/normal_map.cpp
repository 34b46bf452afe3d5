// Builds a normal map from a height map and lights a quad with it through a
// small GLSL program: the light circles over the quad, and the bumps of the
// height map catch it.
//
//   normal_map [--frames N] HEIGHTMAP.(bmp|tga|png|...)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ExampleWindow.h"
#include "glext/Extensions.h"
#include "glext/GlHeaders.h"
#include "glsl/ShaderProgram.h"
#include "resources/DataBuffer.h"
#include "texture/NormalMaps.h"

namespace {

const char* kVertex =
    "varying vec2 uv;\n"
    "void main() {\n"
    "    uv = gl_MultiTexCoord0.xy;\n"
    "    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
    "}\n";

// The quad lies in the xy plane, so tangent space is eye space here.
const char* kFragment =
    "uniform sampler2D normalMap;\n"
    "uniform vec3 lightDir;\n"
    "varying vec2 uv;\n"
    "void main() {\n"
    "    vec3 n = normalize(texture2D(normalMap, uv).xyz * 2.0 - 1.0);\n"
    "    float d = max(dot(n, normalize(lightDir)), 0.0);\n"
    "    gl_FragColor = vec4(vec3(0.1) + vec3(0.9, 0.85, 0.7) * d, 1.0);\n"
    "}\n";

dusk::ShaderProgram* gProgram = nullptr;
GLuint gNormalMap = 0;
int gFrame = 0;

// A DataBuffer over a copy of a text: the buffer owns a heap block.
dusk::DataBuffer* textBuffer(const char* text) {
    size_t n = std::strlen(text);
    void* block = std::malloc(n);
    std::memcpy(block, text, n);
    return new dusk::DataBuffer(block, static_cast<int>(n));
}

void draw() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    float a = gFrame++ * 0.03f;
    gProgram->bind();
    gProgram->setSamplerUnit("normalMap", 0);
    gProgram->setUniformVector("lightDir", dusk::Vector3(std::cos(a), std::sin(a), 0.6f));
    example::drawSquare(0.9f, gNormalMap);
    gProgram->unbind();
}

}  // namespace

int main(int argc, char** argv) {
    example::open(argc, argv, "normal map", 512, 512);
    if (argc != 2) {
        std::fprintf(stderr, "usage: normal_map [--frames N] HEIGHTMAP\n");
        return 2;
    }
    dusk::loadExtensionEntryPoints();
    if (!dusk::isGlslSupported()) {
        std::fprintf(stderr, "GLSL is not supported\n");
        return 1;
    }
    gNormalMap = dusk::normalMapFromHeightMap(true, argv[1], 4.0f);
    if (!gNormalMap) return 1;

    static dusk::ShaderProgram program;
    dusk::DataBuffer* vs = textBuffer(kVertex);
    dusk::DataBuffer* fs = textBuffer(kFragment);
    bool ok = program.loadFromData(vs, fs);
    delete vs;
    delete fs;
    if (!ok) {
        std::fprintf(stderr, "%s", program.getLog().c_str());
        return 3;
    }
    gProgram = &program;
    example::run(draw);
}
