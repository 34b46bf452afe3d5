// The whole job, file to GL texture, per format: 16 files of the photograph
// (1024 x 1024 by default) made into textures by a loop of texture2DFromFile
// ("dusk"), by texture2DsFromFiles on one thread per processor ("batch"),
// by SOIL's SOIL_load_OGL_texture ("soil") and by stb_image's stbi_load with
// glTexImage2D ("stb_image"), from the same files on disk. Before a row is
// timed, its texture is read back (glGetTexImage, level 0 as RGBA) and held
// against texture2DFromFile's: the same bytes, or, for the JPEG peers, whose
// IDCT is another, close ones.
//
// Rows: texture_FORMAT/SIDE/WHO, FORMAT one of jpeg, png, bmp, tga, dds. SOIL
// is loaded with dlopen and RTLD_DEEPBIND: it carries an old copy of
// stb_image under the same symbol names as the one the bench links, and must
// call its own. Without libSOIL (Debian: libsoil-dev) its rows say so. stb_image
// reads no DDS: the DDS job has no stb_image row. SOIL uploads a DDS file's
// mip chain as it is in the file (SOIL_FLAG_DDS_LOAD_DIRECT): where it does,
// the library's DDS rows upload the chain too.

#include <GL/glut.h>
#include <dlfcn.h>
#include <stb/stb_image.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "texture/BatchLoad.h"
#include "texture/TextureBuilders.h"

namespace dusk::bench {

namespace {

constexpr int kPeerFiles = 16;

// SOIL's flags (SOIL/SOIL.h), for the calls through dlsym.
constexpr unsigned kSoilTextureRepeats = 4;
constexpr unsigned kSoilInvertY = 16;
constexpr unsigned kSoilDdsLoadDirect = 64;
using SoilLoad = unsigned (*)(const char*, int, unsigned, unsigned);

SoilLoad soilLoad() {
    static const SoilLoad load = [] {
        void* lib = dlopen("libSOIL.so.1", RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
        return lib ? reinterpret_cast<SoilLoad>(dlsym(lib, "SOIL_load_OGL_texture")) : nullptr;
    }();
    return load;
}

struct Format {
    const char* job;
    const char* ext;
    std::function<const Bytes&()> bytes;
    bool lossy;  // the peers decode with another IDCT
};

const std::vector<Format>& formats() {
    static const std::vector<Format> list = [] {
        const int side = pictureSides()[1];
        return std::vector<Format>{
            {"texture_jpeg", "jpg", [side]() -> const Bytes& { return jpegFile(side, false); }, true},
            {"texture_png", "png", [side]() -> const Bytes& { return pngRgbFile(side); }, false},
            {"texture_bmp", "bmp", [side]() -> const Bytes& { return bmp24File(side); }, false},
            {"texture_tga", "tga", [side]() -> const Bytes& { return tga32RleFile(side); }, false},
            {"texture_dds", "dds", [side]() -> const Bytes& { return ddsDxt1File(side); }, false},
        };
    }();
    return list;
}

// The files of a format on disk, written on first use.
const std::vector<std::string>& filesOf(const Format& f) {
    static std::vector<std::vector<std::string>> lists(formats().size());
    std::vector<std::string>& files = lists[size_t(&f - formats().data())];
    if (files.empty())
        for (int i = 0; i < kPeerFiles; ++i)
            files.push_back(scratchFile(std::string("peer") + std::to_string(i) + "." + f.ext, f.bytes()));
    return files;
}

size_t formatBytes() {
    const size_t side = size_t(pictureSides()[1]);
    return side * side * 4 * kPeerFiles;
}

// Decoded bytes of one pass, as RGBA texels.

// Level 0 of a texture as RGBA bytes.
Bytes texelsOf(GLuint name) {
    glBindTexture(GL_TEXTURE_2D, name);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    Bytes out(size_t(w) * size_t(h) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (!out.empty()) glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
}

bool hasLevel1(GLuint name) {
    glBindTexture(GL_TEXTURE_2D, name);
    GLint w = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &w);
    return w > 0;
}

// Whether SOIL uploads the chain of the DDS file (then the library's DDS
// rows do too).
bool soilSendsDdsChain(const Format& f) {
    static int sends = -1;
    if (sends < 0) {
        sends = 0;
        if (SoilLoad load = soilLoad()) {
            GLuint name = load(filesOf(f)[0].c_str(), 0, 0, kSoilTextureRepeats | kSoilInvertY | kSoilDdsLoadDirect);
            sends = name && hasLevel1(name);
            glDeleteTextures(1, &name);
        }
    }
    return sends == 1;
}

bool duskMipmap(const Format& f) { return std::string(f.ext) == "dds" && soilSendsDdsChain(f); }

// One texture made as WHO makes it.
GLuint makeSoil(const Format& f, const std::string& path) {
    unsigned flags = kSoilTextureRepeats | kSoilInvertY;
    if (std::string(f.ext) == "dds") flags |= kSoilDdsLoadDirect;
    return soilLoad()(path.c_str(), 0, 0, flags);
}

GLuint makeStb(const std::string& path) {
    // Rows bottom first, as OpenGL takes them (and as the library delivers).
    stbi_set_flip_vertically_on_load_thread(1);
    int w = 0, h = 0, n = 0;
    stbi_uc* pixels = stbi_load(path.c_str(), &w, &h, &n, 0);
    stbi_set_flip_vertically_on_load_thread(0);
    if (!pixels) return 0;
    static const GLenum kFormats[] = {0, GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_RGB, GL_RGBA};
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, n, w, h, 0, kFormats[n], GL_UNSIGNED_BYTE, pixels);
    stbi_image_free(pixels);
    return name;
}

enum class Who { Dusk, Batch, Soil, Stb };

std::vector<GLuint> makeAll(const Format& f, Who who) {
    const std::vector<std::string>& files = filesOf(f);
    if (who == Who::Batch) return texture2DsFromFiles(duskMipmap(f), files, 0);
    std::vector<GLuint> names;
    for (const std::string& path : files) {
        switch (who) {
            case Who::Dusk: names.push_back(texture2DFromFile(duskMipmap(f), path.c_str())); break;
            case Who::Soil: names.push_back(makeSoil(f, path)); break;
            default: names.push_back(makeStb(path)); break;
        }
    }
    return names;
}

const char* nameOf(Who who) {
    switch (who) {
        case Who::Dusk: return "dusk";
        case Who::Batch: return "batch";
        case Who::Soil: return "soil";
        default: return "stb_image";
    }
}

void fileToTexture(benchmark::State& state, const Format& f, Who who) {
    if (!haveGlContext(state)) return;
    if (who == Who::Soil && !soilLoad()) {
        state.SkipWithError("not built: libSOIL.so.1 is not installed");
        return;
    }
    {
        // The library's single builder is the reference; every contender's
        // texture of the first file is held against it.
        GLuint ours = texture2DFromFile(duskMipmap(f), filesOf(f)[0].c_str());
        const Bytes want = texelsOf(ours);
        glDeleteTextures(1, &ours);
        std::vector<GLuint> names = makeAll(f, who);
        bool ok = !want.empty();
        for (GLuint name : names) ok = ok && name != 0;
        const Bytes got = ok ? texelsOf(names[0]) : Bytes();
        glDeleteTextures(GLsizei(names.size()), names.data());
        if (!ok) {
            state.SkipWithError((std::string(nameOf(who)) + ": a texture was not made").c_str());
            return;
        }
        const bool close = f.lossy && (who == Who::Soil || who == Who::Stb);
        if (close ? !closeBytes(state, got.data(), got.size(), want, 1.5, 64, nameOf(who))
                  : !sameBytes(state, got.data(), got.size(), want, nameOf(who)))
            return;
    }
    for (auto _ : state) {
        std::vector<GLuint> names = makeAll(f, who);
        glFinish();
        glDeleteTextures(GLsizei(names.size()), names.data());
    }
}

}  // namespace

void registerPeerTextureJobs() {
    for (const Format& f : formats()) {
        for (Who who : {Who::Dusk, Who::Batch, Who::Soil, Who::Stb}) {
            if (who == Who::Stb && std::string(f.ext) == "dds") continue;
            addJob(f.job, pictureSides()[1], nameOf(who), formatBytes,
                   [&f, who](benchmark::State& s) { fileToTexture(s, f, who); });
        }
    }
}

}  // namespace dusk::bench
