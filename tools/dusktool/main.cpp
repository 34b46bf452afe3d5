// dusktool: looks at image files, converts them and extracts files, through
// the same lookup (disk, then the added sources) and the same loaders that
// the library uses.

#include <sys/stat.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>
#define STDOUT_FILENO 1
#define STDERR_FILENO 2
#else
#include <unistd.h>
#endif

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/ConsoleMessages.h"
#include "resources/DataBuffer.h"
#include "core/FailureReason.h"
#include "resources/RarFileSystem.h"
#include "resources/Resources.h"
#include "resources/ZipFileSystem.h"
#include "texture/BatchLoad.h"
#include "texture/LoadImage.h"
#include "texture/LevelChains.h"
#include "texture/LoaderRegistry.h"
#include "texture/Texture.h"
#include "texture/internal/BlockDecoders.h"
#include "tools/dusktool/ImageWriter.h"
#include "tools/dusktool/Reading.h"

namespace {

const char kUsage[] =
    "usage: dusktool [--source PATH]... [--default-loaders] info [-j N] FILE...\n"
    "       dusktool [--source PATH]... [--default-loaders] convert FILE OUT\n"
    "       dusktool [--source PATH]... cat NAME\n"
    "       dusktool --help\n";

const char kHelp[] =
    "\n"
    "Looks at, converts and extracts files the way the duskline library reads them:\n"
    "every name is looked up on disk first (relative to the working directory),\n"
    "then in the sources given with --source, in the order given.\n"
    "\n"
    "Loaders: info and convert read BMP, TGA, DDS, KTX and KTX2 files with the library's\n"
    "extended loaders (registerExtendedLoaders), so every file the library can\n"
    "read is read; JPEG and PNG files have one loader each. --default-loaders\n"
    "reads with the default loaders alone (registerDefaultLoaders), as a program\n"
    "that does not ask for the extended ones reads.\n"
    "\n"
    "Commands:\n"
    "  info FILE...      Decode each image with the loader for its extension (bmp,\n"
    "                    dds, jpg, jpeg, ktx, ktx2, png, tga) and print one line per file:\n"
    "                      FILE: WIDTHxHEIGHT, N components, format 0xXXXX, L levels, plain|compressed\n"
    "                    format is the texture's OpenGL format (0x1906 alpha, 0x1907\n"
    "                    RGB, 0x1908 RGBA, 0x83F0..0x83F3 S3TC). A file that cannot be\n"
    "                    read or decoded gets the library's message on standard\n"
    "                    error, then dusktool's reason line, which starts with the\n"
    "                    file:\n"
    "                      dusktool: FILE: REASON\n"
    "                    A folder, or a ZIP or RAR archive, given as FILE gets a hint\n"
    "                    instead (give the files in the folder; read the archive's\n"
    "                    files with --source ARCHIVE). A picture whose data ran out\n"
    "                    before it was whole (a JPEG cut short: the codec fills in\n"
    "                    the rest) still gets its line, and on standard error\n"
    "                      dusktool: FILE: incomplete: ...\n"
    "                    With -j N the files are decoded on N threads at once (0: one\n"
    "                    per processor); the lines and messages still come in the\n"
    "                    order of the files.\n"
    "  convert FILE OUT  Decode FILE and write it to OUT as PNG, TGA or PAM, chosen by\n"
    "                    OUT's extension (.png, .tga, .pam). Every picture is written\n"
    "                    upright, top row first: the library keeps row 0 as the\n"
    "                    bottom of the picture for BMP, TGA, JPEG and PNG, and the\n"
    "                    file's row order (top row first) for DDS; dusktool writes\n"
    "                    each in its order (the texture itself is as the library\n"
    "                    made it). 1 component is written as grey, 3 as RGB, 4 as\n"
    "                    RGBA. Compressed DDS textures (DXT1, DXT3, DXT5, BC4, BC5,\n"
    "                    BC7) are decoded in software and only their top level\n"
    "                    (level 0) is written: DXT1 as RGB, or RGBA when it has 1-bit\n"
    "                    alpha; DXT3, DXT5 and BC7 as RGBA; BC4 as grey, BC5 as RGB\n"
    "                    with blue 0; BC6H is refused. An incomplete picture (as for\n"
    "                    info) is written all the same, with its reason line.\n"
    "  cat NAME          Write the bytes of the file found under NAME to standard output.\n"
    "\n"
    "Options:\n"
    "  --source PATH     Add a source to search after the disk: a folder, or a ZIP or\n"
    "                    RAR archive (by PATH's extension .zip or .rar). May be given\n"
    "                    several times. A folder answers every name, so the search\n"
    "                    ends at the first folder given, whether or not it has the file.\n"
    "                    Messages the library prints while adding sources go to\n"
    "                    standard error, so standard output carries only the command's\n"
    "                    output.\n"
    "  --default-loaders Read with the library's default loaders alone (for info and\n"
    "                    convert), as a program that does not call\n"
    "                    registerExtendedLoaders reads: BMP files with the 40-byte\n"
    "                    header only (32-bit ones with the fourth byte as alpha),\n"
    "                    TGA files stored right to left mirrored, DDS files without\n"
    "                    the DX10 header (DXT1, DXT3, DXT5 and uncompressed).\n"
    "  --extended        The default; accepted, and changes nothing. The extended\n"
    "                    loaders read BMP files with 52- to 124-byte headers (as\n"
    "                    GIMP and ImageMagick write them), bit fields (16 and 32\n"
    "                    bits, alpha where a mask gives it) and 16-bit pixels; 1-bit\n"
    "                    BMP files in their palette's colours; 32-bit BMP files\n"
    "                    without bit fields opaque (3 components); TGA files stored\n"
    "                    right to left mirrored into place; DDS files with the DX10\n"
    "                    header (BC1-BC7, 8-bit RGBA, BGRA, R8, R8G8, sRGB and signed\n"
    "                    forms) and the FourCCs ATI1, ATI2, BC4U/S and BC5U/S.\n"
    "  -h, --help        Show this help.\n"
    "\n"
    "Exit status: 0 on success; 3 when every file was read but a picture came out\n"
    "incomplete (for info: any of the files; convert has written OUT); 1 when a\n"
    "file could not be found, read, decoded or written, or a source could not be\n"
    "added (for info: any of the files, whatever the others gave); 2 for bad\n"
    "arguments.\n";

// The exit statuses.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitIncomplete = 3;

// How one file went, and the worst of several: a failure outweighs an
// incomplete picture, which outweighs a whole one.
enum class Outcome { Whole, Incomplete, Failed };

Outcome worse(Outcome a, Outcome b) { return int(a) > int(b) ? a : b; }

int exitStatus(Outcome outcome) {
    switch (outcome) {
        case Outcome::Whole: return 0;
        case Outcome::Incomplete: return kExitIncomplete;
        case Outcome::Failed: break;
    }
    return kExitFailed;
}

int usageError(const char* message) {
    if (message) std::fprintf(stderr, "dusktool: %s\n", message);
    std::fputs(kUsage, stderr);
    std::fputs("Try 'dusktool --help' for more.\n", stderr);
    return kExitUsage;
}

// A reason line of dusktool's: "dusktool: FILE: TEXT". The file comes first,
// so that with many files (and -j) every line can be told by its file; a text
// that starts with "FILE: " already does not get the file twice.
void reasonText(const std::string& file, const std::string& text) {
    if (text.compare(0, file.size() + 2, file + ": ") == 0)
        std::fprintf(stderr, "dusktool: %s\n", text.c_str());
    else
        std::fprintf(stderr, "dusktool: %s: %s\n", file.c_str(), text.c_str());
}

__attribute__((format(DUSK_PRINTF_FORMAT, 2, 3))) void reason(const std::string& file, const char* format, ...) {
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(n > 0 ? size_t(n) + 1 : 1, '\0');
    if (n > 0) std::vsnprintf(&text[0], text.size(), format, again);
    va_end(again);
    text.resize(n > 0 ? size_t(n) : 0);
    reasonText(file, text);
}

// Why the library's last load on this thread failed, when it says, as a
// reason line of file.
void printReason(const std::string& file) {
    const std::string& why = dusk::lastFailureReason();
    if (!why.empty()) reasonText(file, why);
}

// Adds one --source. The library may announce an added source on standard
// output; that goes to standard error here, keeping standard output for the
// command (cat writes file bytes there).
bool addSourceFor(const std::string& path) {
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    if (saved >= 0) dup2(STDERR_FILENO, STDOUT_FILENO);

    bool added = false;
    const std::string ext = dusktool::lowerExtension(path);
    if (ext == "zip" || ext == "rar") {
        added = ext == "zip" ? dusk::addZipSource(path.c_str()) : dusk::addRarSource(path.c_str());
        if (!added) {
            std::fflush(stdout);
            reason(path, "not a readable %s archive", ext == "zip" ? "ZIP" : "RAR");
            printReason(path);
        }
    } else {
        added = dusk::addFolderSource(path.c_str());
        if (!added) reason(path, "cannot be added as a folder source");
    }

    std::fflush(stdout);
    if (saved >= 0) {
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
    return added;
}

// The reason line for a file that did not load (loadImage's own lines are
// out already): a hint where the name is a folder or an archive, a line of
// our own where the library gives none (a name without an extension picks no
// loader and is not looked up), else the library's reason.
void explainFailure(const char* path) {
    struct stat st;
    const bool onDisk = stat(path, &st) == 0;
    const std::string ext = dusktool::lowerExtension(path);
    if (onDisk && S_ISDIR(st.st_mode)) {
        std::string folder(path);
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        if (folder == "/") folder.clear();
        reason(path, "a folder, not an image file: give the files in it (%s/*)", folder.c_str());
        return;
    }
    if ((ext == "zip" || ext == "rar") && onDisk && S_ISREG(st.st_mode) && !dusk::findLoader(ext.c_str())) {
        reason(path,
               "a %s archive, not an image file: to read the files in it, give --source %s "
               "(dusktool --source %s info NAME)",
               ext == "zip" ? "ZIP" : "RAR", path, path);
        return;
    }
    const char* dot = std::strrchr(path, '.');
    if (!dot || std::strlen(dot) >= 128)
        reason(path, "no file extension to choose a loader by");
    else
        printReason(path);
}

// The reason line of a picture whose data ran out before it was whole.
void reportIncomplete(const char* path) {
    reason(path, "incomplete: the data ran out before the picture was whole (the rest is filled in)");
}

// loadImage, with the reason line when it fails; incomplete tells whether the
// codec said the data ran out (the thread's missing-data count grew).
std::unique_ptr<dusk::Texture> loadTexture(const char* path, bool& incomplete) {
    const unsigned long before = dusk::missingDataLines();
    std::unique_ptr<dusk::Texture> texture(dusk::loadImage(path));
    incomplete = dusk::missingDataLines() != before;
    if (!texture) explainFailure(path);
    return texture;
}

int levelsOf(const dusk::Texture& t) {
    if (const auto* chain = dynamic_cast<const dusk::PlainChainTexture*>(&t)) return int(chain->chain().size());
    if (!t.isCompressed()) return 1;
    return static_cast<const dusk::CompressedTexture&>(t).getLevels();
}

// What a file's line says of its texture.
struct InfoLine {
    int width = 0, height = 0, components = 0;
    unsigned format = 0;
    int levels = 0;
    bool compressed = false;
};

InfoLine infoOf(const dusk::Texture& t) {
    return {t.getWidth(), t.getHeight(), t.getNumComponents(), unsigned(t.getFormat()), levelsOf(t), t.isCompressed()};
}

void printInfo(const char* file, const InfoLine& t) {
    std::printf("%s: %dx%d, %d components, format 0x%04X, %d levels, %s\n", file, t.width, t.height, t.components,
                t.format, t.levels, t.compressed ? "compressed" : "plain");
}

// One file's line, or its reason line (t null); the same for the plain loop
// and -j.
Outcome reportInfo(const char* file, const InfoLine* t, bool incomplete) {
    if (!t) {
        explainFailure(file);
        return Outcome::Failed;
    }
    printInfo(file, *t);
    if (!incomplete) return Outcome::Whole;
    // After the line on standard output, so that both streams keep the order.
    std::fflush(stdout);
    reportIncomplete(file);
    return Outcome::Incomplete;
}

int info(const std::vector<const char*>& files) {
    Outcome worst = Outcome::Whole;
    for (const char* file : files) {
        const unsigned long before = dusk::missingDataLines();
        std::unique_ptr<dusk::Texture> t(dusk::loadImage(file));
        const InfoLine line = t ? infoOf(*t) : InfoLine{};
        worst = worse(worst, reportInfo(file, t ? &line : nullptr, dusk::missingDataLines() != before));
    }
    return exitStatus(worst);
}

// info with the decoding on threads; everything is printed as the plain
// loop prints it, file by file, each result saying whether its data ran out.
// The images are taken as each is decoded, whatever its place, and only what
// their lines need is kept until the files before them are printed: the
// threads never wait for a slow file early in the list.
int infoOnThreads(const std::vector<const char*>& files, int threads) {
    const std::vector<std::string> names(files.begin(), files.end());
    struct Decoded {
        bool done = false;
        bool loaded = false;
        dusk::FailureKind kind = dusk::FailureKind::None;
        std::string why;
        bool missingData = false;
        std::string messages;
        InfoLine line;
    };
    std::vector<Decoded> decoded(files.size());
    size_t nextToPrint = 0;
    Outcome worst = Outcome::Whole;
    dusk::BatchOptions options;
    options.threads = threads;
    options.order = dusk::BatchOrder::Completion;
    options.writeMessages = false;
    dusk::forEachLoadedImage(names, options, [&](size_t i, dusk::LoadedImage& loaded) {
        Decoded& d = decoded[i];
        d.done = true;
        d.loaded = loaded.image != nullptr;
        d.kind = loaded.failureKind;
        d.why = std::move(loaded.failureReason);
        d.missingData = loaded.missingData;
        d.messages = std::move(loaded.messages);
        if (loaded.image) d.line = infoOf(*loaded.image);
        loaded.image.reset();
        for (; nextToPrint < decoded.size() && decoded[nextToPrint].done; ++nextToPrint) {
            Decoded& next = decoded[nextToPrint];
            // As the batch in the order of the names prints it.
            if (!next.messages.empty()) dusk::printMessage("%s", next.messages.c_str());
            if (next.kind == dusk::FailureKind::None)
                dusk::clearFailureReason();
            else
                dusk::setFailure(next.kind, "%s", next.why.c_str());
            worst = worse(worst, reportInfo(files[nextToPrint], next.loaded ? &next.line : nullptr, next.missingData));
            next = Decoded{};
            next.done = true;
        }
    });
    return exitStatus(worst);
}

int convert(const char* file, const char* out, dusktool::ImageFormat format) {
    bool incomplete = false;
    std::unique_ptr<dusk::Texture> t = loadTexture(file, incomplete);
    if (!t) return kExitFailed;
    if (incomplete) reportIncomplete(file);
    const int w = t->getWidth(), h = t->getHeight();
    // Block formats are decoded in software; two-channel and signed pixels are
    // made into bytes an image file holds.
    int components = 0;
    std::vector<uint8_t> decoded;
    std::string why;
    if (!dusk::decodeForWriting(*t, decoded, components, why)) {
        reason(file, "cannot decode the texture: %s", why.c_str());
        return kExitFailed;
    }
    const uint8_t* pixels = decoded.data();
    if (!pixels || w <= 0 || h <= 0) {
        reason(file, "the texture holds no pixels");
        return kExitFailed;
    }
    // The top row of the picture is written first: the last texture row, or
    // the first where the texture keeps the file's order (DDS).
    const std::vector<const uint8_t*> rows =
        dusktool::rowsForWriting(pixels, h, size_t(w) * size_t(components), dusktool::textureRowsTopFirst(file));
    std::string error;
    if (!dusktool::writeImage(out, format, w, h, components, rows, error)) {
        reason(out, "cannot write it: %s", error.c_str());
        return kExitFailed;
    }
    return incomplete ? kExitIncomplete : 0;
}

int cat(const char* name) {
    std::unique_ptr<dusk::DataBuffer> buffer(dusk::loadResource(name));
    if (!buffer) {
        reason(name, "not found");
        printReason(name);
        return kExitFailed;
    }
    if (!buffer->isValid()) {
        reason(name, "cannot be read");
        printReason(name);
        return kExitFailed;
    }
    const size_t length = size_t(buffer->getLength());
    if (length && std::fwrite(buffer->currentPtr(), 1, length, stdout) != length) {
        reason(name, "cannot write to standard output");
        return kExitFailed;
    }
    if (std::fflush(stdout) != 0) {
        reason(name, "cannot write to standard output");
        return kExitFailed;
    }
    return 0;
}

}  // namespace

#ifdef _WIN32
namespace {

// The arguments as UTF-8, the library's encoding for names: the ones main is
// given are in the system's code page.
std::vector<std::string> utf8Arguments() {
    std::vector<std::string> out;
    int n = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
    if (wide == nullptr) return out;
    for (int k = 0; k < n; ++k) {
        const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide[k], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(bytes > 0 ? size_t(bytes) : 1, '\0');
        if (bytes > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide[k], -1, &arg[0], bytes, nullptr, nullptr);
        arg.resize(std::strlen(arg.c_str()));
        out.push_back(arg);
    }
    ::LocalFree(wide);
    return out;
}

}  // namespace
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    // cat writes a file's bytes, and the lines are the library's: no
    // newline translation on either stream.
    ::_setmode(STDOUT_FILENO, _O_BINARY);
    ::_setmode(STDERR_FILENO, _O_BINARY);
    static std::vector<std::string> arguments = utf8Arguments();
    static std::vector<char*> pointers;
    if (!arguments.empty()) {
        for (std::string& a : arguments) pointers.push_back(&a[0]);
        pointers.push_back(nullptr);
        argc = static_cast<int>(arguments.size());
        argv = pointers.data();
    }
#endif
    std::vector<std::string> sources;
    // The loader set: the extended loaders unless --default-loaders is given.
    const char* loaderOption = nullptr;  // the option that chose it, if any
    bool defaultLoaders = false;
    int i = 1;
    for (; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (std::strcmp(a, "--source") == 0) {
            if (i + 1 >= argc) return usageError("--source needs a PATH");
            sources.push_back(argv[++i]);
        } else if (std::strncmp(a, "--source=", 9) == 0) {
            if (!a[9]) return usageError("--source needs a PATH");
            sources.push_back(a + 9);
        } else if (std::strcmp(a, "--extended") == 0 || std::strcmp(a, "--default-loaders") == 0) {
            const bool wantsDefault = a[2] == 'd';
            if (loaderOption && wantsDefault != defaultLoaders)
                return usageError("--extended and --default-loaders choose different loaders: give one");
            loaderOption = a;
            defaultLoaders = wantsDefault;
        } else if (std::strcmp(a, "--") == 0) {
            ++i;
            break;
        } else if (a[0] == '-' && a[1]) {
            return usageError((std::string("unknown option ") + a).c_str());
        } else {
            break;
        }
    }
    if (i >= argc) return usageError("no command given");
    const std::string command = argv[i++];
    std::vector<const char*> args(argv + i, argv + argc);

    dusktool::ImageFormat format = dusktool::ImageFormat::Png;
    int threads = -1;  // the plain loop
    if (command == "info") {
        if (!args.empty() && std::strncmp(args[0], "-j", 2) == 0) {
            const char* count = args[0][2] ? args[0] + 2 : (args.size() > 1 ? args[1] : nullptr);
            char* end = nullptr;
            const long n = count ? std::strtol(count, &end, 10) : -1;
            if (!count || !*count || *end || n < 0 || n > 1024)
                return usageError("-j needs a number of threads from 0 to 1024");
            threads = int(n);
            args.erase(args.begin(), args.begin() + (args[0][2] ? 1 : 2));
        }
        if (args.empty()) return usageError("info needs at least one FILE");
    } else if (command == "convert") {
        if (args.size() != 2) return usageError("convert needs FILE and OUT");
        if (!dusktool::formatForName(args[1], format))
            return usageError(
                (std::string(args[1]) + ": cannot tell the output format (use .png, .tga or .pam)").c_str());
    } else if (command == "cat") {
        if (args.size() != 1) return usageError("cat needs one NAME");
        if (loaderOption) return usageError((std::string(loaderOption) + " is for info and convert").c_str());
    } else {
        return usageError(("unknown command " + command).c_str());
    }

    for (const std::string& source : sources)
        if (!addSourceFor(source)) return kExitFailed;
    if (defaultLoaders)
        dusk::registerDefaultLoaders();
    else
        dusk::registerExtendedLoaders();

    if (command == "info") return threads < 0 ? info(args) : infoOnThreads(args, threads);
    if (command == "convert") return convert(args[0], args[1], format);
    return cat(args[0]);
}
