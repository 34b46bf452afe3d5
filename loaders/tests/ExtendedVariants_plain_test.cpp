// The packed DDS variants and OS/2 1.x bitmaps of loaders/tests/variants:
// every truncation of each file is refused with a reason, and the default
// loaders, which read none of them, point at the extended ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/FailureReason.h"
#include "loaders/BmpLoader.h"
#include "loaders/DdsLoader.h"
#include "loaders/internal/ExtendedReads.h"
#include "loaders/tests/VariantFiles.h"

namespace {

using dusk::test::VariantFile;

// Uses EXPECT because a gtest ASSERT cannot be used in a function that returns a value; a failed
// read is recorded and the caller carries on with what it got.
std::string bytesOf(const VariantFile& v) {
    std::string bytes;
    EXPECT_TRUE(dusk::test::readFile(dusk::test::variantsDir() + v.file, bytes));
    return bytes;
}

TEST(ExtendedVariants, EveryTruncationIsRefusedWithAReason) {
    for (const VariantFile& v : dusk::test::readVariantFiles()) {
        // A cube map has a row for each face; keeping only face 0 tries each such file once.
        if (!v.loads || v.face) continue;
        SCOPED_TRACE(v.file);
        const std::string bytes = bytesOf(v);
        // The whole file has to load first, or the refusals of its shorter forms would prove
        // nothing.
        ASSERT_TRUE(dusk::test::loadVariant(v.file, bytes));
        for (size_t length = 0; length < bytes.size(); ++length) {
            // Overwrites the failure of the previous length, so the reason checked below must come
            // from this load.
            dusk::setFailure(dusk::FailureKind::None, "%s", "");
            EXPECT_FALSE(dusk::test::loadVariant(v.file, bytes.substr(0, length))) << length << " bytes";
            EXPECT_FALSE(dusk::lastFailureReason().empty()) << length << " bytes";
        }
    }
}

TEST(ExtendedVariants, TheDefaultLoadersPointAtTheExtendedOnes) {
    for (const VariantFile& v : dusk::test::readVariantFiles()) {
        if (!v.loads || v.face) continue;
        SCOPED_TRACE(v.file);
        const std::string bytes = bytesOf(v);
        // A heap block of exactly the file's size lets the address sanitizer catch a read past the
        // end.
        void* block = std::malloc(bytes.size());
        std::memcpy(block, bytes.data(), bytes.size());
        dusk::DataBuffer buffer(block, int(bytes.size()));
        std::unique_ptr<dusk::Texture> tex(dusk::test::isDds(v.file) ? dusk::DdsLoader().load(buffer)
                                                                     : dusk::BmpLoader().load(buffer));
        EXPECT_FALSE(tex);
        // Unsupported rather than Damaged: the file is sound, and only this loader cannot read it.
        EXPECT_EQ(dusk::lastFailure().kind, dusk::FailureKind::Unsupported);
        const std::string& reason = dusk::lastFailureReason();
        // Looks for the hint anywhere in the reason, so the wording around it may change freely.
        EXPECT_NE(reason.find(dusk::kExtendedLoadersHint), std::string::npos) << reason;
    }
}

}  // namespace
