#pragma once
// ExtendedBmpLoader: Windows bitmaps as today's tools write them, chosen by
// registerExtendedLoaders (texture/LoaderRegistry.h) in place of BmpLoader.
//
// It reads every file BmpLoader reads, and the same way (it hands them to
// BmpLoader), except:
//   - 1-bit pictures take their two colours from the palette;
//   - 32-bit pictures without bit fields are opaque (three components): the
//     fourth byte of each pixel is reserved.
// It also reads:
//   - the 52-, 56-, 108- and 124-byte info headers, with the depths and
//     compressions of the 40-byte one (their colour spaces are not applied);
//   - 16- and 32-bit pictures with bit fields (BI_BITFIELDS, and
//     BI_ALPHABITFIELDS with its alpha mask after the three colour masks):
//     each mask a run of 1 to 32 bits, its value widened to 8 bits as
//     v * 255 / max; four components only where an alpha mask is given;
//   - 16-bit pictures without bit fields, as 5-5-5 (the top bit unused);
//   - OS/2 1.x bitmaps (the 12-byte header): 1, 4 and 8 bits through their
//     3-byte palette entries, and 24 bits; three components.
// Top-down pictures (negative height) read as BmpLoader reads them: texture
// row 0 is the bottom row of the picture. Everything else is refused with a
// reason that names it: OS/2 2.x headers, embedded JPEG or PNG pictures, bit
// fields of other depths, masks that are not one run of bits or overlap.

#include "texture/TextureLoader.h"

namespace dusk {

class ExtendedBmpLoader : public TextureLoader {
public:
    ExtendedBmpLoader() = default;
    ~ExtendedBmpLoader() override {}
    // A new texture owned by the caller, or null with the reason.
    Texture* load(DataBuffer& buffer) override;
};

}  // namespace dusk
