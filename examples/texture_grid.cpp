// Loads every image of a folder at once and draws them in a grid: the files
// are decoded on worker threads (one per processor unless -j says otherwise)
// and each becomes a texture on this thread, which holds the context, as soon
// as it is decoded.
//
//   texture_grid [--frames N] [-j THREADS] FOLDER
#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ExampleWindow.h"
#include "glext/Extensions.h"
#include "glext/GlHeaders.h"
#include "texture/TextureBuilders.h"

namespace {

std::vector<GLuint> gTextures;

bool isImageName(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return false;
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* known : {"bmp", "dds", "jpg", "jpeg", "png", "tga"})
        if (ext == known) return true;
    return false;
}

// The images of a folder, by name.
std::vector<std::string> imagesIn(const std::string& folder) {
    std::vector<std::string> paths;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir))
            if (isImageName(e->d_name)) paths.push_back(folder + "/" + e->d_name);
        closedir(dir);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

void draw() {
    glClearColor(0.1f, 0.1f, 0.12f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    // The smallest square grid that holds them all, in the window's -1..1.
    const int n = int(gTextures.size());
    const int columns = std::max(1, int(std::ceil(std::sqrt(double(n)))));
    const float cell = 2.0f / float(columns);
    for (int i = 0; i < n; ++i) {
        glPushMatrix();
        glTranslatef(-1.0f + cell * (float(i % columns) + 0.5f), 1.0f - cell * (float(i / columns) + 0.5f), 0.0f);
        example::drawSquare(0.45f * cell, gTextures[size_t(i)]);
        glPopMatrix();
    }
}

}  // namespace

int main(int argc, char** argv) {
    example::open(argc, argv, "textures of a folder", 512, 512);
    int threads = 0;
    if (argc == 4 && std::strcmp(argv[1], "-j") == 0) {
        threads = std::atoi(argv[2]);
        argv[1] = argv[3];
        argc = 2;
    }
    if (argc != 2 || threads < 0) {
        std::fprintf(stderr, "usage: texture_grid [--frames N] [-j THREADS] FOLDER\n");
        return 2;
    }
    dusk::loadExtensionEntryPoints();
    const std::vector<std::string> paths = imagesIn(argv[1]);
    // One name per path, 0 where a file did not load (loadImage has said why
    // on standard error, file by file).
    std::vector<GLuint> names = dusk::texture2DsFromFiles(true, paths, threads);
    for (GLuint name : names)
        if (name) gTextures.push_back(name);
    std::printf("loaded %zu of %zu images from %s\n", gTextures.size(), paths.size(), argv[1]);
    std::fflush(stdout);
    if (gTextures.empty()) return 1;
    example::run(draw);
}
