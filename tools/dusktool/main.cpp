// dusktool: looks at image files, converts them and extracts files, through
// the same lookup (disk, then the added sources) and the same loaders that
// the library uses.

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "resources/DataBuffer.h"
#include "resources/FailureReason.h"
#include "resources/RarFileSystem.h"
#include "resources/Resources.h"
#include "resources/ZipFileSystem.h"
#include "texture/LoadImage.h"
#include "texture/Texture.h"
#include "tools/dusktool/ImageWriter.h"
#include "tools/dusktool/S3tcDecoder.h"

namespace {

// Goes to standard error after a bad argument, but to standard output ahead of kHelp when help is
// asked for.
const char kUsage[] =
    "usage: dusktool [--source PATH]... info FILE...\n"
    "       dusktool [--source PATH]... convert FILE OUT\n"
    "       dusktool [--source PATH]... cat NAME\n"
    "       dusktool --help\n";

// Printed directly after kUsage, hence the blank line at its start.
const char kHelp[] =
    "\n"
    "Looks at, converts and extracts files the way the duskline library reads them:\n"
    "every name is looked up on disk first (relative to the working directory),\n"
    "then in the sources given with --source, in the order given.\n"
    "\n"
    "Commands:\n"
    "  info FILE...      Decode each image with the loader for its extension (bmp,\n"
    "                    dds, jpg, jpeg, png, tga) and print one line per file:\n"
    "                      FILE: WIDTHxHEIGHT, N components, format 0xXXXX, L levels, plain|compressed\n"
    "                    format is the texture's OpenGL format (0x1906 alpha, 0x1907\n"
    "                    RGB, 0x1908 RGBA, 0x83F0..0x83F3 S3TC). A file that cannot be\n"
    "                    read or decoded gets the library's message on standard error.\n"
    "  convert FILE OUT  Decode FILE and write it to OUT as PNG, TGA or PAM, chosen by\n"
    "                    OUT's extension (.png, .tga, .pam). The texture's rows are\n"
    "                    written from the last to the first: the library keeps row 0\n"
    "                    as the bottom of the picture (BMP, TGA, JPEG, PNG), so these\n"
    "                    come out upright. DDS textures keep the file's row order, so\n"
    "                    they come out upside down, as OpenGL would show them with\n"
    "                    row 0 at the bottom. 1 component is written as grey, 3 as RGB,\n"
    "                    4 as RGBA. Compressed DDS textures (DXT1, DXT3, DXT5) are\n"
    "                    decoded in software and only their top level (level 0) is\n"
    "                    written: DXT1 as RGB, or RGBA when it has 1-bit alpha; DXT3\n"
    "                    and DXT5 as RGBA.\n"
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
    "  -h, --help        Show this help.\n"
    "\n"
    "Exit status: 0 on success; 1 when a file could not be found, read, decoded or\n"
    "written (for info: any of the files); 2 for bad arguments.\n";

// Returns the exit status for bad arguments, so that callers can report and leave main in one
// statement. A null message prints the usage alone.
int usageError(const char* message) {
    if (message) std::fprintf(stderr, "dusktool: %s\n", message);
    std::fputs(kUsage, stderr);
    std::fputs("Try 'dusktool --help' for more.\n", stderr);
    return 2;
}

// Adds one --source. The library may announce an added source on standard
// output; that goes to standard error here, keeping standard output for the
// command (cat writes file bytes there).
// Why the library's last load on this thread failed, when it says.
void printReason() {
    const std::string& why = dusk::lastFailureReason();
    if (!why.empty()) std::fprintf(stderr, "dusktool: %s\n", why.c_str());
}

// Points descriptor 1 at standard error while the library works, then puts it back. The extension
// alone decides the kind of source, in any case of letters, so a folder named "x.zip" is opened as
// an archive.
bool addSourceFor(const std::string& path) {
    // Text already buffered for standard output must leave before the descriptor changes, or it
    // would end up on standard error.
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    // When dup fails there would be no way back, so the redirection is skipped and the source is
    // still added.
    if (saved >= 0) dup2(STDERR_FILENO, STDOUT_FILENO);

    bool added = false;
    const std::string ext = dusktool::lowerExtension(path);
    if (ext == "zip" || ext == "rar") {
        added = ext == "zip" ? dusk::addZipSource(path.c_str()) : dusk::addRarSource(path.c_str());
        if (!added) {
            std::fprintf(stderr, "dusktool: %s: not a readable %s archive\n", path.c_str(), ext == "zip" ? "ZIP" : "RAR");
            printReason();
        }
    } else {
        added = dusk::addFolderSource(path.c_str());
    }

    // Pushes out what the library printed while descriptor 1 still leads to standard error;
    // flushed after the switch back, it would mix with the command's output.
    std::fflush(stdout);
    if (saved >= 0) {
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
    return added;
}

// loadImage, plus a message of our own where the library gives none (a name
// without an extension picks no loader and is not looked up), then the
// library's reason.
std::unique_ptr<dusk::Texture> loadTexture(const char* path) {
    std::unique_ptr<dusk::Texture> texture(dusk::loadImage(path));
    if (!texture) {
        const char* dot = std::strrchr(path, '.');
        // The length counts the dot. An extension of 128 characters or more gets the same message
        // as none.
        if (!dot || std::strlen(dot) >= 128)
            std::fprintf(stderr, "dusktool: %s: no file extension to choose a loader by\n", path);
        else
            printReason();
    }
    return texture;
}

// The cast is valid only for compressed textures, so isCompressed is asked first; others count as
// one level.
int levelsOf(const dusk::Texture& t) {
    if (!t.isCompressed()) return 1;
    return static_cast<const dusk::CompressedTexture&>(t).getLevels();
}

// A file that fails does not stop the rest: with the second of three unreadable, two lines are
// printed and the status is 1.
int info(const std::vector<const char*>& files) {
    int status = 0;
    for (const char* file : files) {
        std::unique_ptr<dusk::Texture> t = loadTexture(file);
        if (!t) {
            status = 1;
            continue;
        }
        std::printf("%s: %dx%d, %d components, format 0x%04X, %d levels, %s\n", file, t->getWidth(), t->getHeight(),
                    t->getNumComponents(), unsigned(t->getFormat()), levelsOf(*t),
                    t->isCompressed() ? "compressed" : "plain");
    }
    return status;
}

// Loads the picture, decodes it if compressed, and passes writeImage pointers to its rows in
// reverse. Those pointers lead into t or decoded, so both must stay alive and unchanged until the
// write is done.
int convert(const char* file, const char* out, dusktool::ImageFormat format) {
    std::unique_ptr<dusk::Texture> t = loadTexture(file);
    if (!t) return 1;
    const int w = t->getWidth(), h = t->getHeight();
    int components = t->getNumComponents();
    const uint8_t* pixels = t->getData();
    std::vector<uint8_t> decoded;
    if (t->isCompressed()) {
        if (!dusktool::decodeTopLevel(*t, decoded)) {
            std::fprintf(stderr, "dusktool: %s: cannot decode the compressed texture (format 0x%04X)\n", file,
                         unsigned(t->getFormat()));
            return 1;
        }
        pixels = decoded.data();
        // decodeTopLevel gives four bytes a pixel whatever the format, so the texture's own
        // component count no longer applies.
        components = 4;
        if (t->getFormat() == 0x83F0) {  // DXT1 without alpha
            // Drops the alpha byte, which is 255 throughout for this format, within the same
            // buffer. Going forward is necessary: the target i * 3 never passes the source i * 4,
            // so no unread pixel is overwritten. The ranges do overlap at first (pixel 1 moves
            // from bytes 4-6 to 3-5), hence memmove.
            for (size_t i = 0, n = size_t(w) * h; i < n; ++i) std::memmove(&decoded[i * 3], &decoded[i * 4], 3);
            components = 3;
        }
    }
    // Must come before the row table: a negative height would turn into a huge size_t there.
    if (!pixels || w <= 0 || h <= 0) {
        std::fprintf(stderr, "dusktool: %s: the texture holds no pixels\n", file);
        return 1;
    }
    // The last texture row becomes the top row of the written picture.
    const size_t stride = size_t(w) * components;
    std::vector<const uint8_t*> rows(static_cast<size_t>(h));
    // With h = 3, rows[0] points at texture row 2 and rows[2] at row 0. Only pointers are
    // reversed; the pixels stay in place.
    for (int y = 0; y < h; ++y) rows[size_t(y)] = pixels + size_t(h - 1 - y) * stride;
    std::string error;
    if (!dusktool::writeImage(out, format, w, h, components, rows, error)) {
        std::fprintf(stderr, "dusktool: cannot write %s: %s\n", out, error.c_str());
        return 1;
    }
    return 0;
}

// Tells a name that was not found (no buffer) from one whose buffer is not valid, and gives each
// its own message.
int cat(const char* name) {
    std::unique_ptr<dusk::DataBuffer> buffer(dusk::loadResource(name));
    if (!buffer) {
        std::fprintf(stderr, "dusktool: %s: not found\n", name);
        printReason();
        return 1;
    }
    if (!buffer->isValid()) {
        std::fprintf(stderr, "dusktool: %s: cannot be read\n", name);
        printReason();
        return 1;
    }
    const size_t length = size_t(buffer->getLength());
    // An empty file is a success that writes nothing.
    if (length && std::fwrite(buffer->currentPtr(), 1, length, stdout) != length) {
        std::fprintf(stderr, "dusktool: %s: cannot write to standard output\n", name);
        return 1;
    }
    // fwrite may only have filled the buffer, so a full disk can first show up in this flush.
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "dusktool: %s: cannot write to standard output\n", name);
        return 1;
    }
    return 0;
}

}  // namespace

// Reads the options up to the command, checks the command and its arguments, and only then adds
// the sources and runs it. Bad arguments therefore end with status 2 before any source is opened
// or file loaded.
int main(int argc, char** argv) {
    std::vector<std::string> sources;
    int i = 1;
    // Options count only before the command: the loop stops at the first other word, and whatever
    // follows the command is passed on as its arguments, even with a leading dash.
    for (; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (std::strcmp(a, "--source") == 0) {
            if (i + 1 >= argc) return usageError("--source needs a PATH");
            // Takes the next word as the path whatever it looks like, and steps over it.
            sources.push_back(argv[++i]);
        } else if (std::strncmp(a, "--source=", 9) == 0) {
            // The prefix is 9 characters long, so a[9] is the first one of the path.
            if (!a[9]) return usageError("--source needs a PATH");
            sources.push_back(a + 9);
        } else if (std::strcmp(a, "--") == 0) {
            // Steps past "--" itself, so the next word is the command even if it begins with a
            // dash.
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
    // These pointers lead into argv, which lasts as long as the program, so nothing is copied.
    std::vector<const char*> args(argv + i, argv + argc);

    dusktool::ImageFormat format = dusktool::ImageFormat::Png;
    if (command == "info") {
        if (args.empty()) return usageError("info needs at least one FILE");
    } else if (command == "convert") {
        if (args.size() != 2) return usageError("convert needs FILE and OUT");
        // Checked here so that an unusable output name is refused before the input is loaded.
        if (!dusktool::formatForName(args[1], format))
            return usageError((std::string("cannot tell the output format of ") + args[1] +
                               " (use .png, .tga or .pam)").c_str());
    } else if (command == "cat") {
        if (args.size() != 1) return usageError("cat needs one NAME");
    } else {
        return usageError(("unknown command " + command).c_str());
    }

    // Added in the order given, which is the order of the search. The first one that fails ends
    // the run.
    for (const std::string& source : sources)
        if (!addSourceFor(source)) return 1;

    if (command == "info") return info(args);
    if (command == "convert") return convert(args[0], args[1], format);
    // Other commands were refused above, so only cat is left.
    return cat(args[0]);
}
