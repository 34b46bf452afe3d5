#pragma once
// forEachLoadedImage (texture/BatchLoad.h) with one more step on the worker
// threads: prepare(result) runs where the image was decoded, right after the
// decode, before the result waits for the calling thread (the 2D builders
// make the mip levels there).

#include <functional>
#include <string>
#include <vector>

#include "texture/BatchLoad.h"

namespace dusk {

void forEachPreparedImage(const std::vector<std::string>& names, int threads,
                          const std::function<void(LoadedImage& result)>& prepare,
                          const std::function<void(size_t index, LoadedImage& result)>& consume);

}  // namespace dusk
