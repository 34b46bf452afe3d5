// dusktool's reading of the packed DDS variants and OS/2 1.x bitmaps of
// loaders/tests/variants: through the extended loaders, as dusktool
// registers them, each file's rows for writing are the writer's picture
// (as variants.tsv gives it), top row first.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "loaders/tests/VariantFiles.h"
#include "texture/LoadImage.h"
#include "texture/LoaderRegistry.h"
#include "texture/internal/BlockDecoders.h"
#include "tools/dusktool/Reading.h"

namespace {

TEST(DusktoolVariants, EachFileIsWrittenAsTheWritersPicture) {
    dusk::registerExtendedLoaders();
    for (const dusk::test::VariantFile& want : dusk::test::readVariantFiles()) {
        if (!want.loads || want.face) continue;
        SCOPED_TRACE(want.file);
        const std::string path = dusk::test::variantsDir() + want.file;
        std::unique_ptr<dusk::Texture> t(dusk::loadImage(path.c_str()));
        ASSERT_TRUE(t);
        std::vector<uint8_t> pixels;
        int components = 0;
        std::string why;
        ASSERT_TRUE(dusk::decodeForWriting(*t, pixels, components, why)) << why;
        const int w = t->getWidth(), h = t->getHeight();
        const size_t stride = size_t(w) * size_t(components);
        const std::vector<const uint8_t*> rows =
            dusktool::rowsForWriting(pixels.data(), h, stride, dusktool::textureRowsTopFirst(path));
        ASSERT_EQ(rows.size(), size_t(h));
        // The table's rows are in texture order: a bitmap's row 0 is its bottom row.
        const bool bottomFirst = !dusk::test::isDds(want.file);
        for (int y = 0; y < h; ++y) {
            const uint8_t* expected = &want.rgba[size_t(bottomFirst ? h - 1 - y : y) * size_t(w) * 4];
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < components; ++c)
                    EXPECT_LE(std::abs(int(rows[size_t(y)][size_t(x * components + c)]) - int(expected[x * 4 + c])),
                              want.tolerance)
                        << "row " << y << " from the top, texel " << x << " channel " << c;
        }
    }
}

}  // namespace
