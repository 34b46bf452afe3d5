// The library's outcome for every image of the corpus: each file through the
// loader of its format, from a DataBuffer of the whole file, as the corpus
// tests always loaded it.
//
// A row: file, "loads" or "refused", width, height, components, format (the
// texture's getFormat() in hex, or its getInternalFormat() where it carries
// one), levels (a compressed texture's getLevels(),
// 1 for any other), and the SHA-256 of the decoded bytes: width * height *
// components bytes in the texture's row order, or the getSize() bytes of a
// compressed texture's level chain. A refused row has "-" in every field
// after the outcome. The last field is the kind of the failure the load left
// (failureKindName: "damaged", "unsupported", ...; "none" when it left none,
// as a load should). Every load starts from a cleared failure.
//
// A table named "ext-NAME" holds the files of folder NAME read by the
// extended loader for that format.
//
// DDS files also go through readCubeFaces: "FILE#cube" is refused when it
// gives false; otherwise "FILE#+X" ... "FILE#-Z" give each face, "absent"
// for a face the file does not hold.
#include <cstdio>
#include <memory>

#include "corpus/CorpusOutcomes.h"
#include "loaders/BmpLoader.h"
#include "loaders/DdsLoader.h"
#include "loaders/ExtendedBmpLoader.h"
#include "loaders/ExtendedDdsLoader.h"
#include "loaders/ExtendedTgaLoader.h"
#include "loaders/JpegLoader.h"
#include "loaders/PngLoader.h"
#include "loaders/TgaLoader.h"
#include "resources/DataBuffer.h"
#include "core/FailureReason.h"
#include "support/CorpusTable.h"
#include "support/Sha256.h"
#include "texture/Texture.h"

namespace dusk::test {

namespace {

std::unique_ptr<TextureLoader> loaderFor(const std::string& name) {
    if (name == "bmp") return std::make_unique<BmpLoader>();
    if (name == "dds") return std::make_unique<DdsLoader>();
    if (name == "ext-dds") return std::make_unique<ExtendedDdsLoader>();
    if (name == "jpeg") return std::make_unique<JpegLoader>();
    if (name == "png") return std::make_unique<PngLoader>();
    if (name == "tga") return std::make_unique<TgaLoader>();
    if (name == "ext-bmp") return std::make_unique<ExtendedBmpLoader>();
    if (name == "ext-tga") return std::make_unique<ExtendedTgaLoader>();
    return nullptr;
}

// The corpus folder a table reads: "ext-bmp" reads bmp, "ext-dds" dds.
std::string folderOf(const std::string& name) { return name.compare(0, 4, "ext-") == 0 ? name.substr(4) : name; }

// The kind of the last failure on this thread, as a field.
std::string kindField() { return failureKindName(lastFailure().kind); }

CorpusRow withOutcome(const std::string& key, const char* outcome) {
    return {escapeCorpusField(key), outcome, "-", "-", "-", "-", "-", "-", kindField()};
}

CorpusRow describeTexture(const std::string& key, const Texture* t) {
    if (!t || !t->getData()) return withOutcome(key, "refused");
    char format[16] = "-";
    const int shown = t->getInternalFormat() ? t->getInternalFormat() : t->getFormat();
    if (shown != 0) std::snprintf(format, sizeof format, "0x%04x", unsigned(shown));
    int levels = 1;
    size_t bytes = size_t(t->getWidth()) * size_t(t->getHeight()) * size_t(t->getNumComponents());
    if (t->isCompressed()) {
        const auto* c = static_cast<const CompressedTexture*>(t);
        levels = c->getLevels();
        bytes = size_t(c->getSize());
    }
    return {escapeCorpusField(key),
            "loads",
            std::to_string(t->getWidth()),
            std::to_string(t->getHeight()),
            std::to_string(t->getNumComponents()),
            format,
            std::to_string(levels),
            sha256Hex(t->getData(), bytes),
            kindField()};
}

template <class Loader>
void describeCubeFaces(const std::string& path, const std::string& file, std::vector<CorpusRow>& rows) {
    static const char* const kFaces[6] = {"+X", "-X", "+Y", "-Y", "+Z", "-Z"};
    clearFailureReason();
    DataBuffer buffer(path.c_str());
    Texture* faces[6] = {};
    if (!buffer.isValid() || !Loader().readCubeFaces(buffer, faces)) {
        rows.push_back(withOutcome(file + "#cube", "refused"));
        return;
    }
    for (int i = 0; i < 6; ++i) {
        std::unique_ptr<Texture> face(faces[i]);
        const std::string key = file + "#" + kFaces[i];
        rows.push_back(face ? describeTexture(key, face.get()) : withOutcome(key, "absent"));
    }
}

}  // namespace

bool describeImageCorpus(const std::string& name, const std::string& corpusDir, std::vector<CorpusRow>& rows,
                         std::string* why) {
    rows.clear();
    if (!loaderFor(name)) {
        if (why) *why = "no image loader for " + name;
        return false;
    }
    const std::string dir = corpusDir + "/" + folderOf(name);
    const std::vector<std::string> files = corpusFilesUnder(dir);
    if (files.empty()) {
        if (why) *why = "no files under " + dir;
        return false;
    }
    for (const std::string& file : files) {
        const std::string path = dir + "/" + file;
        std::unique_ptr<TextureLoader> loader = loaderFor(name);
        clearFailureReason();
        DataBuffer buffer(path.c_str());
        std::unique_ptr<Texture> t(buffer.isValid() ? loader->load(buffer) : nullptr);
        rows.push_back(describeTexture(file, t.get()));
        if (name == "dds") describeCubeFaces<DdsLoader>(path, file, rows);
        if (name == "ext-dds") describeCubeFaces<ExtendedDdsLoader>(path, file, rows);
    }
    return true;
}

}  // namespace dusk::test
