// Fuzzes loadImage by extension: the first byte picks the extension, the rest
// is written to a file and loaded through the registry.
#include "FuzzSupport.h"
#include "texture/LoadImage.h"
#include "texture/Texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const kExtensions[] = {"bmp", "tga", "dds", "jpg", "jpeg", "png", "BMP", "xyz"};
    if (size < 1) return 0;
    const char* ext = kExtensions[data[0] % (sizeof kExtensions / sizeof kExtensions[0])];
    std::string path = dusk::fuzz::writeTemp(data + 1, size - 1, ext);
    dusk::fuzz::consume(dusk::loadImage(path.c_str()));
    return 0;
}
