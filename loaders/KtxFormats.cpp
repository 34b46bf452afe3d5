/*
 * Describes how each supported pixel format is laid out and uploaded, and builds mip chain
 * textures from those descriptions. One table, kUploads, is the common ground: OpenGL formats are
 * looked up in it directly, and Vulkan numbers are first turned into the OpenGL values that name
 * one of its rows. levelBytes measures a level from the row's block size, and makeChainTexture
 * uses the same measure to lay the levels end to end and copy them in, swapping bytes where asked.
 * The tables are constant, so the rows and names handed out stay valid for the whole run and are
 * not to be freed.
 */
#include <cstddef>

#include "core/internal/Bytes.h"
#include "glext/GlHeaders.h"
#include "loaders/internal/KtxFormats.h"

namespace dusk::ktx {

namespace {

constexpr int kRgb = GL_RGB, kRgba = GL_RGBA, kUbyte = GL_UNSIGNED_BYTE;

// A compressed row: no pixel format or texel type, and a swap size of 1, so its blocks are copied
// byte for byte even when a swap is asked for. The bytes are those of one block, not of one texel.
constexpr UploadFormat block(int format, int w, int h, int bytes, int components, const char* name) {
    return {format, 0, 0, format, w, h, bytes, 1, components, name};
}
// A row of plain texels, treated as blocks of 1 x 1 so that levelBytes needs no second formula.
// swap is the size of the word whose bytes are turned round, not of the texel: GL_RGBA16F has 8
// bytes a texel but words of 2, while GL_RGB10_A2 is a single word of 4. A texel's bytes must be a
// multiple of it, or copySwapped would leave a tail uncopied.
constexpr UploadFormat texels(int internal, int pixelFormat, int type, int bytes, int swap, int components,
                              const char* name, int sent = 0) {
    // With sent left at 0 the internal format is uploaded as it is; GL_RGBA with sent GL_RGBA8 is
    // found under the first and uploaded as the second.
    return {internal, pixelFormat, type, sent ? sent : internal, 1, 1, bytes, swap, components, name};
}

// A plain internal format may have several rows that differ in pixel format, as GL_RGBA8 has for
// GL_RGBA and GL_BGRA. A compressed one needs a single row, because uploadFormatOf takes the first
// whose internal format matches. An entry of kVkFormats works only if its three OpenGL values name
// a row here.
const UploadFormat kUploads[] = {
    // S3TC, RGTC, BPTC
    block(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 4, 4, 8, 3, "GL_COMPRESSED_RGB_S3TC_DXT1_EXT"),
    block(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 4, 4, 8, 4, "GL_COMPRESSED_RGBA_S3TC_DXT1_EXT"),
    block(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 4, 4, 16, 4, "GL_COMPRESSED_RGBA_S3TC_DXT3_EXT"),
    block(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 4, 4, 16, 4, "GL_COMPRESSED_RGBA_S3TC_DXT5_EXT"),
    block(GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, 4, 4, 8, 4, "GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT"),
    block(GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, 4, 4, 16, 4, "GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT"),
    block(GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 4, 4, 16, 4, "GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT"),
    block(GL_COMPRESSED_RED_RGTC1, 4, 4, 8, 1, "GL_COMPRESSED_RED_RGTC1"),
    block(GL_COMPRESSED_SIGNED_RED_RGTC1, 4, 4, 8, 1, "GL_COMPRESSED_SIGNED_RED_RGTC1"),
    block(GL_COMPRESSED_RG_RGTC2, 4, 4, 16, 2, "GL_COMPRESSED_RG_RGTC2"),
    block(GL_COMPRESSED_SIGNED_RG_RGTC2, 4, 4, 16, 2, "GL_COMPRESSED_SIGNED_RG_RGTC2"),
    block(GL_COMPRESSED_RGBA_BPTC_UNORM, 4, 4, 16, 4, "GL_COMPRESSED_RGBA_BPTC_UNORM"),
    block(GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, 4, 4, 16, 4, "GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM"),
    block(GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, 4, 4, 16, 3, "GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT"),
    block(GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT, 4, 4, 16, 3, "GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT"),
    // ETC2 and EAC
    block(GL_COMPRESSED_R11_EAC, 4, 4, 8, 1, "GL_COMPRESSED_R11_EAC"),
    block(GL_COMPRESSED_SIGNED_R11_EAC, 4, 4, 8, 1, "GL_COMPRESSED_SIGNED_R11_EAC"),
    block(GL_COMPRESSED_RG11_EAC, 4, 4, 16, 2, "GL_COMPRESSED_RG11_EAC"),
    block(GL_COMPRESSED_SIGNED_RG11_EAC, 4, 4, 16, 2, "GL_COMPRESSED_SIGNED_RG11_EAC"),
    block(GL_COMPRESSED_RGB8_ETC2, 4, 4, 8, 3, "GL_COMPRESSED_RGB8_ETC2"),
    block(GL_COMPRESSED_SRGB8_ETC2, 4, 4, 8, 3, "GL_COMPRESSED_SRGB8_ETC2"),
    block(GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2, 4, 4, 8, 4, "GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2"),
    block(GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2, 4, 4, 8, 4, "GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2"),
    block(GL_COMPRESSED_RGBA8_ETC2_EAC, 4, 4, 16, 4, "GL_COMPRESSED_RGBA8_ETC2_EAC"),
    block(GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC, 4, 4, 16, 4, "GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC"),
    // ETC1 blocks are ETC2 RGB blocks (ETC2 decodes every block ETC1 defines
    // the same way): sent as ETC2, which desktop drivers take.
    {0x8D64, 0, 0, GL_COMPRESSED_RGB8_ETC2, 4, 4, 8, 1, 3, "GL_ETC1_RGB8_OES"},
    // ASTC, 2D blocks: linear, then sRGB
    block(0x93B0, 4, 4, 16, 4, "GL_COMPRESSED_RGBA_ASTC_4x4_KHR"),
    block(0x93B1, 5, 4, 16, 4, "GL_COMPRESSED_RGBA_ASTC_5x4_KHR"),
    block(0x93B2, 5, 5, 16, 4, "GL_COMPRESSED_RGBA_ASTC_5x5_KHR"),
    block(0x93B3, 6, 5, 16, 4, "GL_COMPRESSED_RGBA_ASTC_6x5_KHR"),
    block(0x93B4, 6, 6, 16, 4, "GL_COMPRESSED_RGBA_ASTC_6x6_KHR"),
    block(0x93B5, 8, 5, 16, 4, "GL_COMPRESSED_RGBA_ASTC_8x5_KHR"),
    block(0x93B6, 8, 6, 16, 4, "GL_COMPRESSED_RGBA_ASTC_8x6_KHR"),
    block(0x93B7, 8, 8, 16, 4, "GL_COMPRESSED_RGBA_ASTC_8x8_KHR"),
    block(0x93B8, 10, 5, 16, 4, "GL_COMPRESSED_RGBA_ASTC_10x5_KHR"),
    block(0x93B9, 10, 6, 16, 4, "GL_COMPRESSED_RGBA_ASTC_10x6_KHR"),
    block(0x93BA, 10, 8, 16, 4, "GL_COMPRESSED_RGBA_ASTC_10x8_KHR"),
    block(0x93BB, 10, 10, 16, 4, "GL_COMPRESSED_RGBA_ASTC_10x10_KHR"),
    block(0x93BC, 12, 10, 16, 4, "GL_COMPRESSED_RGBA_ASTC_12x10_KHR"),
    block(0x93BD, 12, 12, 16, 4, "GL_COMPRESSED_RGBA_ASTC_12x12_KHR"),
    block(0x93D0, 4, 4, 16, 4, "GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR"),
    block(0x93D1, 5, 4, 16, 4, "GL_COMPRESSED_SRGB8_ALPHA8_ASTC_5x4_KHR"),
    block(0x93D2, 5, 5, 16, 4, "GL_COMPRESSED_SRGB8_ALPHA8_ASTC_5x5_KHR"),
    block(0x93D3, 6, 5, 16, 4, "GL_COMPRESSED_SRGB8_ALPHA8_ASTC_6x5_KHR"),
    block(0x93D4, 6, 6, 16, 4, "GL_COMPRESSED_SRGB8_ALPHA8_ASTC_6x6_KHR"),
    block(0x93D5, 8, 5, 16, 4, "GL_COMPRESSED_SRGB8_ALPHA8_ASTC_8x5_KHR"),
    block(0x93D6, 8, 6, 16, 4, "GL_COMPRESSED_SRGB8_ALPHA8_ASTC_8x6_KHR"),
    block(0x93D7, 8, 8, 16, 4, "GL_COMPRESSED_SRGB8_ALPHA8_ASTC_8x8_KHR"),
    block(0x93D8, 10, 5, 16, 4, "GL_COMPRESSED_SRGB8_ALPHA8_ASTC_10x5_KHR"),
    block(0x93D9, 10, 6, 16, 4, "GL_COMPRESSED_SRGB8_ALPHA8_ASTC_10x6_KHR"),
    block(0x93DA, 10, 8, 16, 4, "GL_COMPRESSED_SRGB8_ALPHA8_ASTC_10x8_KHR"),
    block(0x93DB, 10, 10, 16, 4, "GL_COMPRESSED_SRGB8_ALPHA8_ASTC_10x10_KHR"),
    block(0x93DC, 12, 10, 16, 4, "GL_COMPRESSED_SRGB8_ALPHA8_ASTC_12x10_KHR"),
    block(0x93DD, 12, 12, 16, 4, "GL_COMPRESSED_SRGB8_ALPHA8_ASTC_12x12_KHR"),
    // 8-bit texels; the unsized internal formats are sent sized
    texels(GL_RGBA8, kRgba, kUbyte, 4, 1, 4, "GL_RGBA8"),
    texels(GL_RGBA8, GL_BGRA, kUbyte, 4, 1, 4, "GL_RGBA8"),
    texels(GL_RGBA, kRgba, kUbyte, 4, 1, 4, "GL_RGBA", GL_RGBA8),
    texels(GL_RGBA, GL_BGRA, kUbyte, 4, 1, 4, "GL_RGBA", GL_RGBA8),
    texels(GL_RGB8, kRgb, kUbyte, 3, 1, 3, "GL_RGB8"),
    texels(GL_RGB8, GL_BGR, kUbyte, 3, 1, 3, "GL_RGB8"),
    texels(GL_RGB, kRgb, kUbyte, 3, 1, 3, "GL_RGB", GL_RGB8),
    texels(GL_RGB, GL_BGR, kUbyte, 3, 1, 3, "GL_RGB", GL_RGB8),
    texels(GL_SRGB8_ALPHA8, kRgba, kUbyte, 4, 1, 4, "GL_SRGB8_ALPHA8"),
    texels(GL_SRGB8, kRgb, kUbyte, 3, 1, 3, "GL_SRGB8"),
    texels(GL_R8, GL_RED, kUbyte, 1, 1, 1, "GL_R8"),
    texels(GL_RG8, GL_RG, kUbyte, 2, 1, 2, "GL_RG8"),
    texels(GL_LUMINANCE8, GL_LUMINANCE, kUbyte, 1, 1, 1, "GL_LUMINANCE8"),
    texels(GL_LUMINANCE, GL_LUMINANCE, kUbyte, 1, 1, 1, "GL_LUMINANCE", GL_LUMINANCE8),
    texels(GL_ALPHA8, GL_ALPHA, kUbyte, 1, 1, 1, "GL_ALPHA8"),
    texels(GL_ALPHA, GL_ALPHA, kUbyte, 1, 1, 1, "GL_ALPHA", GL_ALPHA8),
    texels(GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA, kUbyte, 2, 1, 2, "GL_LUMINANCE8_ALPHA8"),
    texels(GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, kUbyte, 2, 1, 2, "GL_LUMINANCE_ALPHA", GL_LUMINANCE8_ALPHA8),
    // packed texels
    texels(GL_RGB565, kRgb, GL_UNSIGNED_SHORT_5_6_5, 2, 2, 3, "GL_RGB565"),
    texels(GL_RGBA4, kRgba, GL_UNSIGNED_SHORT_4_4_4_4, 2, 2, 4, "GL_RGBA4"),
    texels(GL_RGB5_A1, kRgba, GL_UNSIGNED_SHORT_5_5_5_1, 2, 2, 4, "GL_RGB5_A1"),
    texels(GL_RGB10_A2, kRgba, GL_UNSIGNED_INT_2_10_10_10_REV, 4, 4, 4, "GL_RGB10_A2"),
    texels(GL_R11F_G11F_B10F, kRgb, GL_UNSIGNED_INT_10F_11F_11F_REV, 4, 4, 3, "GL_R11F_G11F_B10F"),
    texels(GL_RGB9_E5, kRgb, GL_UNSIGNED_INT_5_9_9_9_REV, 4, 4, 3, "GL_RGB9_E5"),
    // half and single floats
    texels(GL_R16F, GL_RED, GL_HALF_FLOAT, 2, 2, 1, "GL_R16F"),
    texels(GL_RG16F, GL_RG, GL_HALF_FLOAT, 4, 2, 2, "GL_RG16F"),
    texels(GL_RGB16F, kRgb, GL_HALF_FLOAT, 6, 2, 3, "GL_RGB16F"),
    texels(GL_RGBA16F, kRgba, GL_HALF_FLOAT, 8, 2, 4, "GL_RGBA16F"),
    texels(GL_R32F, GL_RED, GL_FLOAT, 4, 4, 1, "GL_R32F"),
    texels(GL_RG32F, GL_RG, GL_FLOAT, 8, 4, 2, "GL_RG32F"),
    texels(GL_RGB32F, kRgb, GL_FLOAT, 12, 4, 3, "GL_RGB32F"),
    texels(GL_RGBA32F, kRgba, GL_FLOAT, 16, 4, 4, "GL_RGBA32F"),
};

// Joins a Vulkan format number to a row of kUploads by the values uploadFormatOf searches for, so
// that sizes and swap rules are written down once. Compressed formats have 0 for pixel format and
// texel type, which the search ignores for them.
struct VkRow {
    uint32_t vkFormat;
    const char* name;
    int internalFormat, pixelFormat, texelType;  // the row of kUploads
};

// Vulkan's packed formats name their components from the most significant
// bit down; OpenGL's _REV types from the least: R5G6B5 is 5_6_5, A2B10G10R10
// is 2_10_10_10_REV.
const VkRow kVkFormats[] = {
    {2, "VK_FORMAT_R4G4B4A4_UNORM_PACK16", GL_RGBA4, kRgba, GL_UNSIGNED_SHORT_4_4_4_4},
    {4, "VK_FORMAT_R5G6B5_UNORM_PACK16", GL_RGB565, kRgb, GL_UNSIGNED_SHORT_5_6_5},
    {6, "VK_FORMAT_R5G5B5A1_UNORM_PACK16", GL_RGB5_A1, kRgba, GL_UNSIGNED_SHORT_5_5_5_1},
    {9, "VK_FORMAT_R8_UNORM", GL_R8, GL_RED, kUbyte},
    {16, "VK_FORMAT_R8G8_UNORM", GL_RG8, GL_RG, kUbyte},
    {23, "VK_FORMAT_R8G8B8_UNORM", GL_RGB8, kRgb, kUbyte},
    {29, "VK_FORMAT_R8G8B8_SRGB", GL_SRGB8, kRgb, kUbyte},
    {30, "VK_FORMAT_B8G8R8_UNORM", GL_RGB8, GL_BGR, kUbyte},
    {37, "VK_FORMAT_R8G8B8A8_UNORM", GL_RGBA8, kRgba, kUbyte},
    {43, "VK_FORMAT_R8G8B8A8_SRGB", GL_SRGB8_ALPHA8, kRgba, kUbyte},
    {44, "VK_FORMAT_B8G8R8A8_UNORM", GL_RGBA8, GL_BGRA, kUbyte},
    {64, "VK_FORMAT_A2B10G10R10_UNORM_PACK32", GL_RGB10_A2, kRgba, GL_UNSIGNED_INT_2_10_10_10_REV},
    {76, "VK_FORMAT_R16_SFLOAT", GL_R16F, GL_RED, GL_HALF_FLOAT},
    {83, "VK_FORMAT_R16G16_SFLOAT", GL_RG16F, GL_RG, GL_HALF_FLOAT},
    {90, "VK_FORMAT_R16G16B16_SFLOAT", GL_RGB16F, kRgb, GL_HALF_FLOAT},
    {97, "VK_FORMAT_R16G16B16A16_SFLOAT", GL_RGBA16F, kRgba, GL_HALF_FLOAT},
    {100, "VK_FORMAT_R32_SFLOAT", GL_R32F, GL_RED, GL_FLOAT},
    {103, "VK_FORMAT_R32G32_SFLOAT", GL_RG32F, GL_RG, GL_FLOAT},
    {106, "VK_FORMAT_R32G32B32_SFLOAT", GL_RGB32F, kRgb, GL_FLOAT},
    {109, "VK_FORMAT_R32G32B32A32_SFLOAT", GL_RGBA32F, kRgba, GL_FLOAT},
    {122, "VK_FORMAT_B10G11R11_UFLOAT_PACK32", GL_R11F_G11F_B10F, kRgb, GL_UNSIGNED_INT_10F_11F_11F_REV},
    {123, "VK_FORMAT_E5B9G9R9_UFLOAT_PACK32", GL_RGB9_E5, kRgb, GL_UNSIGNED_INT_5_9_9_9_REV},
    {131, "VK_FORMAT_BC1_RGB_UNORM_BLOCK", GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, 0},
    {133, "VK_FORMAT_BC1_RGBA_UNORM_BLOCK", GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0},
    {134, "VK_FORMAT_BC1_RGBA_SRGB_BLOCK", GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, 0, 0},
    {135, "VK_FORMAT_BC2_UNORM_BLOCK", GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0},
    {136, "VK_FORMAT_BC2_SRGB_BLOCK", GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, 0, 0},
    {137, "VK_FORMAT_BC3_UNORM_BLOCK", GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0},
    {138, "VK_FORMAT_BC3_SRGB_BLOCK", GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 0, 0},
    {139, "VK_FORMAT_BC4_UNORM_BLOCK", GL_COMPRESSED_RED_RGTC1, 0, 0},
    {140, "VK_FORMAT_BC4_SNORM_BLOCK", GL_COMPRESSED_SIGNED_RED_RGTC1, 0, 0},
    {141, "VK_FORMAT_BC5_UNORM_BLOCK", GL_COMPRESSED_RG_RGTC2, 0, 0},
    {142, "VK_FORMAT_BC5_SNORM_BLOCK", GL_COMPRESSED_SIGNED_RG_RGTC2, 0, 0},
    {143, "VK_FORMAT_BC6H_UFLOAT_BLOCK", GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, 0, 0},
    {144, "VK_FORMAT_BC6H_SFLOAT_BLOCK", GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT, 0, 0},
    {145, "VK_FORMAT_BC7_UNORM_BLOCK", GL_COMPRESSED_RGBA_BPTC_UNORM, 0, 0},
    {146, "VK_FORMAT_BC7_SRGB_BLOCK", GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, 0, 0},
    {147, "VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK", GL_COMPRESSED_RGB8_ETC2, 0, 0},
    {148, "VK_FORMAT_ETC2_R8G8B8_SRGB_BLOCK", GL_COMPRESSED_SRGB8_ETC2, 0, 0},
    {149, "VK_FORMAT_ETC2_R8G8B8A1_UNORM_BLOCK", GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2, 0, 0},
    {150, "VK_FORMAT_ETC2_R8G8B8A1_SRGB_BLOCK", GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2, 0, 0},
    {151, "VK_FORMAT_ETC2_R8G8B8A8_UNORM_BLOCK", GL_COMPRESSED_RGBA8_ETC2_EAC, 0, 0},
    {152, "VK_FORMAT_ETC2_R8G8B8A8_SRGB_BLOCK", GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC, 0, 0},
    {153, "VK_FORMAT_EAC_R11_UNORM_BLOCK", GL_COMPRESSED_R11_EAC, 0, 0},
    {154, "VK_FORMAT_EAC_R11_SNORM_BLOCK", GL_COMPRESSED_SIGNED_R11_EAC, 0, 0},
    {155, "VK_FORMAT_EAC_R11G11_UNORM_BLOCK", GL_COMPRESSED_RG11_EAC, 0, 0},
    {156, "VK_FORMAT_EAC_R11G11_SNORM_BLOCK", GL_COMPRESSED_SIGNED_RG11_EAC, 0, 0},
    {157, "VK_FORMAT_ASTC_4x4_UNORM_BLOCK", 0x93B0, 0, 0},
    {158, "VK_FORMAT_ASTC_4x4_SRGB_BLOCK", 0x93D0, 0, 0},
    {159, "VK_FORMAT_ASTC_5x4_UNORM_BLOCK", 0x93B1, 0, 0},
    {160, "VK_FORMAT_ASTC_5x4_SRGB_BLOCK", 0x93D1, 0, 0},
    {161, "VK_FORMAT_ASTC_5x5_UNORM_BLOCK", 0x93B2, 0, 0},
    {162, "VK_FORMAT_ASTC_5x5_SRGB_BLOCK", 0x93D2, 0, 0},
    {163, "VK_FORMAT_ASTC_6x5_UNORM_BLOCK", 0x93B3, 0, 0},
    {164, "VK_FORMAT_ASTC_6x5_SRGB_BLOCK", 0x93D3, 0, 0},
    {165, "VK_FORMAT_ASTC_6x6_UNORM_BLOCK", 0x93B4, 0, 0},
    {166, "VK_FORMAT_ASTC_6x6_SRGB_BLOCK", 0x93D4, 0, 0},
    {167, "VK_FORMAT_ASTC_8x5_UNORM_BLOCK", 0x93B5, 0, 0},
    {168, "VK_FORMAT_ASTC_8x5_SRGB_BLOCK", 0x93D5, 0, 0},
    {169, "VK_FORMAT_ASTC_8x6_UNORM_BLOCK", 0x93B6, 0, 0},
    {170, "VK_FORMAT_ASTC_8x6_SRGB_BLOCK", 0x93D6, 0, 0},
    {171, "VK_FORMAT_ASTC_8x8_UNORM_BLOCK", 0x93B7, 0, 0},
    {172, "VK_FORMAT_ASTC_8x8_SRGB_BLOCK", 0x93D7, 0, 0},
    {173, "VK_FORMAT_ASTC_10x5_UNORM_BLOCK", 0x93B8, 0, 0},
    {174, "VK_FORMAT_ASTC_10x5_SRGB_BLOCK", 0x93D8, 0, 0},
    {175, "VK_FORMAT_ASTC_10x6_UNORM_BLOCK", 0x93B9, 0, 0},
    {176, "VK_FORMAT_ASTC_10x6_SRGB_BLOCK", 0x93D9, 0, 0},
    {177, "VK_FORMAT_ASTC_10x8_UNORM_BLOCK", 0x93BA, 0, 0},
    {178, "VK_FORMAT_ASTC_10x8_SRGB_BLOCK", 0x93DA, 0, 0},
    {179, "VK_FORMAT_ASTC_10x10_UNORM_BLOCK", 0x93BB, 0, 0},
    {180, "VK_FORMAT_ASTC_10x10_SRGB_BLOCK", 0x93DB, 0, 0},
    {181, "VK_FORMAT_ASTC_12x10_UNORM_BLOCK", 0x93BC, 0, 0},
    {182, "VK_FORMAT_ASTC_12x10_SRGB_BLOCK", 0x93DC, 0, 0},
    {183, "VK_FORMAT_ASTC_12x12_UNORM_BLOCK", 0x93BD, 0, 0},
    {184, "VK_FORMAT_ASTC_12x12_SRGB_BLOCK", 0x93DD, 0, 0},
};

}  // namespace

// Finds the row for an OpenGL triple, or null. GL_RGBA8 with GL_BGRA and unsigned bytes gives the
// second GL_RGBA8 row; GL_RGBA8 with GL_RED gives null, although the internal format itself is
// listed.
const UploadFormat* uploadFormatOf(int internalFormat, int pixelFormat, int texelType) {
    for (const UploadFormat& f : kUploads) {
        if (f.internalFormat != internalFormat) continue;
        // For a compressed format the internal format settles it, whatever pixel format and type
        // were passed. For plain texels a mismatch must not end the search, since a later row may
        // hold the same internal format with another pixel format.
        if (f.compressed() || (f.pixelFormat == pixelFormat && f.texelType == texelType)) return &f;
    }
    return nullptr;
}

// Tells an internal format that is not listed at all from one that is listed but was paired with a
// pixel format or type that uploadFormatOf does not find.
bool knowsInternalFormat(int internalFormat) {
    for (const UploadFormat& f : kUploads)
        if (f.internalFormat == internalFormat) return true;
    return false;
}

// Vulkan's 44 leads to GL_RGBA8 with GL_BGRA and unsigned bytes, and so to the row for that order
// of components. A number that is not listed, such as 132, gives null and sets the name to null as
// well. The name may be left out by passing null.
const UploadFormat* uploadFormatOfVk(uint32_t vkFormat, const char** name) {
    for (const VkRow& row : kVkFormats) {
        if (row.vkFormat != vkFormat) continue;
        // Set before the search in kUploads, so that the caller has a name for its message even if
        // that search finds nothing.
        if (name) *name = row.name;
        return uploadFormatOf(row.internalFormat, row.pixelFormat, row.texelType);
    }
    if (name) *name = nullptr;
    return nullptr;
}

// The tightly packed size of one slice of a level, without padding between rows. Sides are rounded
// up to whole blocks: 10 x 5 texels in 4 x 4 blocks of 8 bytes are 3 blocks across and 2 down, so
// 48 bytes. Plain texels have blocks of 1 x 1, so 5 x 3 texels of 3 bytes are 45 bytes. A side of
// 0 gives 0.
uint64_t levelBytes(const UploadFormat& f, uint32_t w, uint32_t h) {
    // Widened to 64 bits before the addition, so that a side close to the 32-bit limit does not
    // wrap while it is rounded up.
    const uint64_t across = (uint64_t(w) + uint64_t(f.blockWidth) - 1) / uint64_t(f.blockWidth);
    const uint64_t down = (uint64_t(h) + uint64_t(f.blockHeight) - 1) / uint64_t(f.blockHeight);
    return mulSat(mulSat(across, down), uint64_t(f.unitBytes));
}

}  // namespace dusk::ktx

#include <cstring>
#include <new>

#include "core/FailureReason.h"
#include "texture/LevelChains.h"

namespace dusk::ktx {

// The number of levels down to 1 x 1, the first one included: 256 x 64 gives 9, and 1 x 1 gives 1.
// The longer side decides, as the loop runs on until both are down to 1.
int fullChainLength(uint32_t w, uint32_t h) {
    int n = 1;
    for (; w > 1 || h > 1; w = halve(w), h = halve(h)) ++n;
    return n;
}

namespace {

// Copies while turning round the bytes of each word: with words of 4, bytes 0 1 2 3 arrive as 3 2
// 1 0. Source and destination must not overlap, because a byte written early would be read again
// as the source of another.
void copySwapped(uint8_t* dest, const uint8_t* src, size_t bytes, int word) {
    // Only whole words are copied. The rows handed in are made of whole texels, and every row of
    // kUploads has texels that are a multiple of its word, so nothing is left over.
    for (size_t i = 0; i + size_t(word) <= bytes; i += size_t(word))
        for (int b = 0; b < word; ++b) dest[i + size_t(b)] = src[i + size_t(word - 1 - b)];
}

}  // namespace

// Builds one texture from levels that may lie anywhere in memory, in the order given. The sizes
// are laid out first, because the texture is created with its total, and the texels are copied
// afterwards; the sources need to live only until the return. swap asks for the bytes of each word
// to be reversed, and prefix opens the failure text. The caller owns the result; null means that
// memory ran out.
Texture* makeChainTexture(const UploadFormat& f, const std::vector<LevelSource>& levels, bool swap,
                          const char* prefix) {
    std::vector<ChainLevel> chain;
    size_t total = 0;
    for (const LevelSource& s : levels) {
        ChainLevel l;
        l.width = int(s.width);
        l.height = int(s.height);
        // Each level starts where the one before it ends. An 8 x 8 chain in 4 x 4 blocks of 8
        // bytes has levels of 32, 8, 8 and 8 bytes at offsets 0, 32, 40 and 48, with a total of
        // 56; the 2 x 2 and 1 x 1 levels still take a whole block.
        l.offset = total;
        l.bytes = size_t(levelBytes(f, s.width, s.height));
        total += l.bytes;
        chain.push_back(l);
    }
    Texture* tex = nullptr;
    // Both kinds are given the format to upload and not the one the file named, so an ETC1 chain
    // is handed on as ETC2. Only the plain kind also needs the pixel format, the texel type and
    // the bytes of a texel.
    if (f.compressed())
        tex = new (std::nothrow) BlockChainTexture(f.components, f.uploadFormat, chain, total);
    else
        tex = new (std::nothrow)
            PlainChainTexture(f.components, f.uploadFormat, f.pixelFormat, f.texelType, f.unitBytes, chain, total);
    // Two failures meet here: the object itself was not made, or it was made without room for its
    // texels. Deleting a null pointer does nothing, so both take the same way out.
    if (!tex || !tex->getData()) {
        delete tex;
        setFailure(FailureKind::OutOfMemory, "%s: no memory for a %u x %u level chain", prefix,
                   levels.empty() ? 0u : levels[0].width, levels.empty() ? 0u : levels[0].height);
        return nullptr;
    }
    // Runs through the whole chain without being set anew for each level, which works because the
    // levels were laid out without gaps and the rows of a level add up to exactly its bytes.
    uint8_t* dest = tex->getData();
    // Formats made of single bytes, and compressed blocks, have a word of 1 and so take the plain
    // copy even when swap is set.
    const int word = swap ? f.swapBytes : 1;
    for (size_t i = 0; i < levels.size(); ++i) {
        const LevelSource& s = levels[i];
        // Rows of blocks, not of texels: a height of 10 in blocks of 4 is 3 rows, the last one
        // only partly used.
        const size_t rows = size_t((s.height + uint32_t(f.blockHeight) - 1) / uint32_t(f.blockHeight));
        // The guard avoids a division by zero for a level of height 0, which has no bytes and
        // copies nothing.
        const size_t rowBytes = chain[i].bytes / (rows ? rows : 1);
        for (size_t r = 0; r < rows; ++r) {
            // The source steps by its own stride while the destination steps by rowBytes, so
            // padding at the end of source rows is dropped: three 3-byte texels stored with a
            // stride of 12 arrive as 9 bytes. The stride must not be smaller than rowBytes.
            const uint8_t* src = s.bytes + r * s.rowStride;
            if (word > 1)
                copySwapped(dest, src, rowBytes, word);
            else
                std::memcpy(dest, src, rowBytes);
            dest += rowBytes;
        }
    }
    return tex;
}

// Gives names to some formats that have no row in kUploads, so that a refusal can name them
// instead of showing a number. Null means only that the format is not in this list; it does not
// mean that it can be uploaded. A format given a row in kUploads should leave this list.
const char* refusedFormatName(int internalFormat) {
    static const struct {
        int format;
        const char* name;
    } kRefused[] = {
        {0x8C92, "GL_ATC_RGB_AMD"},
        {0x8C93, "GL_ATC_RGBA_EXPLICIT_ALPHA_AMD"},
        {0x87EE, "GL_ATC_RGBA_INTERPOLATED_ALPHA_AMD"},
        {0x93C0, "GL_COMPRESSED_RGBA_ASTC_3x3x3_OES"},
        {0x93C1, "GL_COMPRESSED_RGBA_ASTC_4x3x3_OES"},
        {0x93C2, "GL_COMPRESSED_RGBA_ASTC_4x4x3_OES"},
        {0x93C3, "GL_COMPRESSED_RGBA_ASTC_4x4x4_OES"},
        {0x93C4, "GL_COMPRESSED_RGBA_ASTC_5x4x4_OES"},
        {0x93C5, "GL_COMPRESSED_RGBA_ASTC_5x5x4_OES"},
        {0x93C6, "GL_COMPRESSED_RGBA_ASTC_5x5x5_OES"},
        {0x93C7, "GL_COMPRESSED_RGBA_ASTC_6x5x5_OES"},
        {0x93C8, "GL_COMPRESSED_RGBA_ASTC_6x6x5_OES"},
        {0x93C9, "GL_COMPRESSED_RGBA_ASTC_6x6x6_OES"},
        {0x93E0, "GL_COMPRESSED_SRGB8_ALPHA8_ASTC_3x3x3_OES"},
        {0x93E1, "GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x3x3_OES"},
        {0x93E2, "GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4x3_OES"},
        {0x93E3, "GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4x4_OES"},
        {0x93E4, "GL_COMPRESSED_SRGB8_ALPHA8_ASTC_5x4x4_OES"},
        {0x93E5, "GL_COMPRESSED_SRGB8_ALPHA8_ASTC_5x5x4_OES"},
        {0x93E6, "GL_COMPRESSED_SRGB8_ALPHA8_ASTC_5x5x5_OES"},
        {0x93E7, "GL_COMPRESSED_SRGB8_ALPHA8_ASTC_6x5x5_OES"},
        {0x93E8, "GL_COMPRESSED_SRGB8_ALPHA8_ASTC_6x6x5_OES"},
        {0x93E9, "GL_COMPRESSED_SRGB8_ALPHA8_ASTC_6x6x6_OES"},
    };
    for (const auto& r : kRefused)
        if (r.format == internalFormat) return r.name;
    return nullptr;
}

}  // namespace dusk::ktx
