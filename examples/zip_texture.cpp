// Loads a texture from inside a ZIP archive and draws it on a quad.
//
//   zip_texture [--frames N] ARCHIVE.zip NAME
//
// Once the archive is added as a source, every file name the library is asked
// for is looked up on disk first and then inside the archive.
#include <cstdio>

#include "ExampleWindow.h"
#include "glext/Extensions.h"
#include "glext/GlHeaders.h"
#include "resources/ZipFileSystem.h"
#include "texture/TextureBuilders.h"

namespace {

GLuint gTexture = 0;

void draw() {
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    example::drawSquare(0.9f, gTexture);
}

}  // namespace

int main(int argc, char** argv) {
    example::open(argc, argv, "texture from a zip archive", 512, 512);
    if (argc != 3) {
        std::fprintf(stderr, "usage: zip_texture [--frames N] ARCHIVE.zip NAME\n");
        return 2;
    }
    dusk::loadExtensionEntryPoints();
    if (!dusk::addZipSource(argv[1])) {
        std::fprintf(stderr, "%s is not a readable zip archive\n", argv[1]);
        return 1;
    }
    gTexture = dusk::texture2DFromFile(true, argv[2]);  // the caller owns the name
    if (!gTexture) return 1;                            // loadImage has said why on standard error
    example::run(draw);
}
