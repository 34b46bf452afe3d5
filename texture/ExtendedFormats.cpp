/*
 * Uploads textures under an OpenGL internal format of their own, after checking that the driver
 * has the extensions the format calls for. One table maps a format number to its name and its
 * extension needs; the driver check and the naming both look it up through infoOf. The two upload
 * methods ask driverTakesFormat first and make no texture call when it says no. On refusal the
 * check runs again, this time to collect the missing extension for the failure reason. A current
 * context and loaded entry points are therefore needed before an upload, not before constructing a
 * texture.
 */
#include "texture/ExtendedFormats.h"

#include <cstdio>

#include "glext/Extensions.h"
#include "core/FailureReason.h"

namespace dusk {

namespace {

// One row of the format table. The names in extensions fill the array from the front and the
// unused entries are null through aggregate initialisation; a null first entry means that no
// extension of this group is needed. That is why a row must not leave a gap before a name.
struct FormatInfo {
    int format;
    const char* name;
    const char* extensions[3];  // any one of them is enough, with those of needsToo
    // Tested in addition to the group above, so a row can express "(A or B) and C". The sRGB S3TC
    // rows use this: either sRGB extension will do, but the plain S3TC one must be there as well.
    const char* needsToo;       // an extension needed as well, or null
};

constexpr const char* kS3tc = "GL_EXT_texture_compression_s3tc";
constexpr const char* kSrgb = "GL_EXT_texture_sRGB";
constexpr const char* kEs3 = "GL_ARB_ES3_compatibility";
constexpr const char* kAstc = "GL_KHR_texture_compression_astc_ldr";
constexpr const char* kFloat = "GL_ARB_texture_float";
constexpr const char* kHalf = "GL_ARB_half_float_pixel";

// A format without a row here is refused by both upload methods whatever the driver offers, so a
// new format needs a row before it can be sent. An empty list with a null last field, as for
// GL_RGBA8, is accepted without asking the driver. GL_R16F shows the two-part case: it needs
// GL_ARB_texture_rg and also GL_ARB_half_float_pixel.
const FormatInfo kFormats[] = {
    {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, "GL_COMPRESSED_RGB_S3TC_DXT1_EXT", {kS3tc}, nullptr},
    {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, "GL_COMPRESSED_RGBA_S3TC_DXT1_EXT", {kS3tc}, nullptr},
    {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, "GL_COMPRESSED_RGBA_S3TC_DXT3_EXT", {kS3tc}, nullptr},
    {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, "GL_COMPRESSED_RGBA_S3TC_DXT5_EXT", {kS3tc}, nullptr},
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT,
     "GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT",
     {kSrgb, "GL_EXT_texture_compression_s3tc_srgb"},
     kS3tc},
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT,
     "GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT",
     {kSrgb, "GL_EXT_texture_compression_s3tc_srgb"},
     kS3tc},
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT,
     "GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT",
     {kSrgb, "GL_EXT_texture_compression_s3tc_srgb"},
     kS3tc},
    {GL_COMPRESSED_RED_RGTC1,
     "GL_COMPRESSED_RED_RGTC1",
     {"GL_ARB_texture_compression_rgtc", "GL_EXT_texture_compression_rgtc"},
     nullptr},
    {GL_COMPRESSED_SIGNED_RED_RGTC1,
     "GL_COMPRESSED_SIGNED_RED_RGTC1",
     {"GL_ARB_texture_compression_rgtc", "GL_EXT_texture_compression_rgtc"},
     nullptr},
    {GL_COMPRESSED_RG_RGTC2,
     "GL_COMPRESSED_RG_RGTC2",
     {"GL_ARB_texture_compression_rgtc", "GL_EXT_texture_compression_rgtc"},
     nullptr},
    {GL_COMPRESSED_SIGNED_RG_RGTC2,
     "GL_COMPRESSED_SIGNED_RG_RGTC2",
     {"GL_ARB_texture_compression_rgtc", "GL_EXT_texture_compression_rgtc"},
     nullptr},
    {GL_COMPRESSED_RGBA_BPTC_UNORM,
     "GL_COMPRESSED_RGBA_BPTC_UNORM",
     {"GL_ARB_texture_compression_bptc", "GL_EXT_texture_compression_bptc"},
     nullptr},
    {GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM,
     "GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM",
     {"GL_ARB_texture_compression_bptc", "GL_EXT_texture_compression_bptc"},
     nullptr},
    {GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT,
     "GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT",
     {"GL_ARB_texture_compression_bptc", "GL_EXT_texture_compression_bptc"},
     nullptr},
    {GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT,
     "GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT",
     {"GL_ARB_texture_compression_bptc", "GL_EXT_texture_compression_bptc"},
     nullptr},
    {GL_SRGB8, "GL_SRGB8", {kSrgb}, nullptr},
    {GL_SRGB8_ALPHA8, "GL_SRGB8_ALPHA8", {kSrgb}, nullptr},
    {GL_R8, "GL_R8", {"GL_ARB_texture_rg", "GL_EXT_texture_rg"}, nullptr},
    {GL_RG8, "GL_RG8", {"GL_ARB_texture_rg", "GL_EXT_texture_rg"}, nullptr},
    {GL_R8_SNORM, "GL_R8_SNORM", {"GL_EXT_texture_snorm"}, "GL_ARB_texture_rg"},
    {GL_RG8_SNORM, "GL_RG8_SNORM", {"GL_EXT_texture_snorm"}, "GL_ARB_texture_rg"},
    {GL_RGBA8, "GL_RGBA8", {}, nullptr},
    {GL_RGB8, "GL_RGB8", {}, nullptr},
    {GL_ALPHA8, "GL_ALPHA8", {}, nullptr},
    // The further uploads of the KTX and DDS loaders: ETC2/EAC, 2D ASTC,
    // packed (the internal formats of OpenGL 1.1, the packed types of 1.2; the
    // 5-6-5 internal format came with the ES 2.0 compatibility), luminance and
    // floating-point texels.
    {GL_COMPRESSED_R11_EAC, "GL_COMPRESSED_R11_EAC", {kEs3}, nullptr},
    {GL_COMPRESSED_SIGNED_R11_EAC, "GL_COMPRESSED_SIGNED_R11_EAC", {kEs3}, nullptr},
    {GL_COMPRESSED_RG11_EAC, "GL_COMPRESSED_RG11_EAC", {kEs3}, nullptr},
    {GL_COMPRESSED_SIGNED_RG11_EAC, "GL_COMPRESSED_SIGNED_RG11_EAC", {kEs3}, nullptr},
    {GL_COMPRESSED_RGB8_ETC2, "GL_COMPRESSED_RGB8_ETC2", {kEs3}, nullptr},
    {GL_COMPRESSED_SRGB8_ETC2, "GL_COMPRESSED_SRGB8_ETC2", {kEs3}, nullptr},
    {GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2, "GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2", {kEs3}, nullptr},
    {GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2, "GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2", {kEs3}, nullptr},
    {GL_COMPRESSED_RGBA8_ETC2_EAC, "GL_COMPRESSED_RGBA8_ETC2_EAC", {kEs3}, nullptr},
    {GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC, "GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC", {kEs3}, nullptr},
    {0x93B0, "GL_COMPRESSED_RGBA_ASTC_4x4_KHR", {kAstc}, nullptr},
    {0x93B1, "GL_COMPRESSED_RGBA_ASTC_5x4_KHR", {kAstc}, nullptr},
    {0x93B2, "GL_COMPRESSED_RGBA_ASTC_5x5_KHR", {kAstc}, nullptr},
    {0x93B3, "GL_COMPRESSED_RGBA_ASTC_6x5_KHR", {kAstc}, nullptr},
    {0x93B4, "GL_COMPRESSED_RGBA_ASTC_6x6_KHR", {kAstc}, nullptr},
    {0x93B5, "GL_COMPRESSED_RGBA_ASTC_8x5_KHR", {kAstc}, nullptr},
    {0x93B6, "GL_COMPRESSED_RGBA_ASTC_8x6_KHR", {kAstc}, nullptr},
    {0x93B7, "GL_COMPRESSED_RGBA_ASTC_8x8_KHR", {kAstc}, nullptr},
    {0x93B8, "GL_COMPRESSED_RGBA_ASTC_10x5_KHR", {kAstc}, nullptr},
    {0x93B9, "GL_COMPRESSED_RGBA_ASTC_10x6_KHR", {kAstc}, nullptr},
    {0x93BA, "GL_COMPRESSED_RGBA_ASTC_10x8_KHR", {kAstc}, nullptr},
    {0x93BB, "GL_COMPRESSED_RGBA_ASTC_10x10_KHR", {kAstc}, nullptr},
    {0x93BC, "GL_COMPRESSED_RGBA_ASTC_12x10_KHR", {kAstc}, nullptr},
    {0x93BD, "GL_COMPRESSED_RGBA_ASTC_12x12_KHR", {kAstc}, nullptr},
    {0x93D0, "GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR", {kAstc}, nullptr},
    {0x93D1, "GL_COMPRESSED_SRGB8_ALPHA8_ASTC_5x4_KHR", {kAstc}, nullptr},
    {0x93D2, "GL_COMPRESSED_SRGB8_ALPHA8_ASTC_5x5_KHR", {kAstc}, nullptr},
    {0x93D3, "GL_COMPRESSED_SRGB8_ALPHA8_ASTC_6x5_KHR", {kAstc}, nullptr},
    {0x93D4, "GL_COMPRESSED_SRGB8_ALPHA8_ASTC_6x6_KHR", {kAstc}, nullptr},
    {0x93D5, "GL_COMPRESSED_SRGB8_ALPHA8_ASTC_8x5_KHR", {kAstc}, nullptr},
    {0x93D6, "GL_COMPRESSED_SRGB8_ALPHA8_ASTC_8x6_KHR", {kAstc}, nullptr},
    {0x93D7, "GL_COMPRESSED_SRGB8_ALPHA8_ASTC_8x8_KHR", {kAstc}, nullptr},
    {0x93D8, "GL_COMPRESSED_SRGB8_ALPHA8_ASTC_10x5_KHR", {kAstc}, nullptr},
    {0x93D9, "GL_COMPRESSED_SRGB8_ALPHA8_ASTC_10x6_KHR", {kAstc}, nullptr},
    {0x93DA, "GL_COMPRESSED_SRGB8_ALPHA8_ASTC_10x8_KHR", {kAstc}, nullptr},
    {0x93DB, "GL_COMPRESSED_SRGB8_ALPHA8_ASTC_10x10_KHR", {kAstc}, nullptr},
    {0x93DC, "GL_COMPRESSED_SRGB8_ALPHA8_ASTC_12x10_KHR", {kAstc}, nullptr},
    {0x93DD, "GL_COMPRESSED_SRGB8_ALPHA8_ASTC_12x12_KHR", {kAstc}, nullptr},
    {GL_RGB565, "GL_RGB565", {"GL_ARB_ES2_compatibility"}, nullptr},
    {GL_RGBA4, "GL_RGBA4", {}, nullptr},
    {GL_RGB5_A1, "GL_RGB5_A1", {}, nullptr},
    {GL_RGB10_A2, "GL_RGB10_A2", {}, nullptr},
    {GL_RGB10, "GL_RGB10", {}, nullptr},
    {GL_R3_G3_B2, "GL_R3_G3_B2", {}, nullptr},
    {GL_LUMINANCE8, "GL_LUMINANCE8", {}, nullptr},
    {GL_LUMINANCE8_ALPHA8, "GL_LUMINANCE8_ALPHA8", {}, nullptr},
    {GL_R11F_G11F_B10F, "GL_R11F_G11F_B10F", {"GL_EXT_packed_float"}, nullptr},
    {GL_RGB9_E5, "GL_RGB9_E5", {"GL_EXT_texture_shared_exponent"}, nullptr},
    {GL_RGB16F, "GL_RGB16F", {kFloat}, kHalf},
    {GL_RGBA16F, "GL_RGBA16F", {kFloat}, kHalf},
    {GL_R16F, "GL_R16F", {"GL_ARB_texture_rg"}, kHalf},
    {GL_RG16F, "GL_RG16F", {"GL_ARB_texture_rg"}, kHalf},
    {GL_RGB32F, "GL_RGB32F", {kFloat}, nullptr},
    {GL_RGBA32F, "GL_RGBA32F", {kFloat}, nullptr},
    {GL_R32F, "GL_R32F", {"GL_ARB_texture_rg"}, kFloat},
    {GL_RG32F, "GL_RG32F", {"GL_ARB_texture_rg"}, kFloat},
};

// A linear search that returns the first match, so a second row for the same number would have no
// effect. The pointer refers to the static table and must not be freed.
const FormatInfo* infoOf(int format) {
    for (const FormatInfo& f : kFormats)
        if (f.format == format) return &f;
    return nullptr;
}

// The extensions of info as words: "A or B".
std::string alternatives(const FormatInfo& info) {
    std::string out;
    for (const char* e : info.extensions) {
        // The names are packed from the front, so the first null ends the list.
        if (!e) break;
        out += (out.empty() ? "" : " or ") + std::string(e);
    }
    return out;
}

// The reason for an upload the driver cannot take, and false.
bool refuseUpload(int format) {
    // The upload methods check with a null missing pointer and come here only after a refusal, so
    // the text is built just for the failing case. For GL_R8_SNORM on a driver without the signed
    // formats the reason reads "GL_R8_SNORM needs GL_EXT_texture_snorm, which the driver lacks".
    std::string missing;
    driverTakesFormat(format, &missing);
    return failWith(FailureKind::Unsupported, "%s needs %s, which the driver lacks", internalFormatName(format).c_str(),
                    missing.empty() ? "an extension" : missing.c_str());
}

}  // namespace

// The alternatives are tested before the additional extension, and only the first unmet part is
// reported. A driver lacking everything for an sRGB S3TC format is thus said to lack the sRGB
// alternatives; the S3TC extension is named only once one of those is present. missing may be
// null, and it is left untouched when the format is accepted.
bool driverTakesFormat(int internalFormat, std::string* missing) {
    const FormatInfo* info = infoOf(internalFormat);
    if (!info) {
        if (missing) *missing = "a format this library does not know";
        return false;
    }
    // Starts out true for rows without alternatives; otherwise the loop would find nothing and
    // refuse formats that need no extension.
    bool any = info->extensions[0] == nullptr;
    for (const char* e : info->extensions)
        if (e && hasExtension(e)) any = true;
    if (!any) {
        if (missing) *missing = alternatives(*info);
        return false;
    }
    if (info->needsToo && !hasExtension(info->needsToo)) {
        if (missing) *missing = info->needsToo;
        return false;
    }
    return true;
}

std::string internalFormatName(int internalFormat) {
    if (const FormatInfo* info = infoOf(internalFormat)) return info->name;
    // Sixteen characters are enough: a 32-bit value gives at most "0x", eight digits and the
    // terminator, eleven in all. Short numbers are padded to four digits, so 3 becomes "0x0003".
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", unsigned(internalFormat));
    return text;
}

// The component count goes to the base class as the bytes of a texel, so a 5-6-5 image passes 2
// here although it has three colour channels. The three OpenGL values are kept unchecked until
// upload.
FormattedTexture::FormattedTexture(int w, int h, int n, int internal, int pixelFormat, int type) : Texture(w, h, n) {
    format = pixelFormat;
    internalFormat = internal;
    texelType = type;
}

// Sends level 0 only, to the texture bound at the time of the call. The unpack alignment is not
// set here, so the one in force must suit the stored rows. True means that the image was handed to
// OpenGL; no error state is read back.
bool FormattedTexture::upload(int target, bool mipmap) {
    if (!driverTakesFormat(internalFormat, nullptr)) return refuseUpload(internalFormat);
    // No pixels: an empty texture, or one whose pixels could not be had; which
    // of them is not known here.
    if (!data) return failWith(FailureKind::Other, "the texture holds no pixels");
    const GLenum t = static_cast<GLenum>(target);
    // Has to come before the image call, because the driver builds the lower levels when level 0
    // is specified. The parameter target is worked out separately since glTexParameteri does not
    // accept a single cube-map face as its target.
    if (mipmap) glTexParameteri(static_cast<GLenum>(textureParameterTarget(target)), GL_GENERATE_MIPMAP, 1);
    // The one-dimensional call takes no height, so only the first row of the image is sent.
    if (target == GL_TEXTURE_1D)
        glTexImage1D(t, 0, internalFormat, width, 0, GLenum(format), GLenum(texelType), data);
    else
        glTexImage2D(t, 0, internalFormat, width, height, 0, GLenum(format), GLenum(texelType), data);
    return true;
}

FormattedCompressedTexture::FormattedCompressedTexture(int w, int h, int n, int fmt, int lv, int sz)
    : CompressedTexture(w, h, n, fmt, lv, sz) {
    // Block formats have no separate pixel format, so the same number serves as format and
    // internal format. Code that asks for the internal format then gets a nonzero value, as it
    // does from FormattedTexture.
    internalFormat = fmt;
}

bool FormattedCompressedTexture::upload(int target, bool mipmap) {
    if (!driverTakesFormat(format, nullptr)) return refuseUpload(format);
    // The format is checked first, so a format the driver lacks is reported by its extension and
    // the base class is not called. A false from the base class is reported as the missing entry
    // point.
    if (!CompressedTexture::upload(target, mipmap))
        return failWith(FailureKind::Unsupported, "the driver has no glCompressedTexImage2D entry point");
    return true;
}

}  // namespace dusk
