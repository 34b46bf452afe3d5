#pragma once
// The batch's decoding with the texture builder's extra work on the workers:
// four-byte pixels, and whatever the builder prepares from each image before
// it is handed to the calling thread.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "texture/BatchLoad.h"
#include "texture/internal/FourBytes.h"

namespace dusk {

// One name's result on its way to the calling thread.
struct DecodedImage {
    LoadedImage loaded;
    // The component count loadImage would have given (0 for a null image);
    // with fourBytes a plain byte image holds four whatever this says.
    int pictureComponents = 0;
    // Made by prepare, on the worker.
    MipChain chain;
};

struct DecodeRequest {
    // Decode through loadImageFourBytes in place of loadImage.
    bool fourBytes = false;
    // Called on the worker with each decoded result (null images included),
    // before it waits for the calling thread. Must be safe on several
    // threads at once.
    std::function<void(DecodedImage&)> prepare;
};

// forEachLoadedImage, with the request's decoding and preparation.
void forEachDecodedImage(const std::vector<std::string>& names, const BatchOptions& options,
                         const DecodeRequest& request,
                         const std::function<void(size_t index, DecodedImage& result)>& consume);

}  // namespace dusk
