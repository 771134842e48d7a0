#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace halde {

// Display modes of the window and device.
enum HdDisplayMode : int {
    kDisplayModeWindow = 0,          // framed window
    kDisplayModeBorderless = 1,      // borderless window over the whole screen
    kDisplayModeExclusiveFullScreen = 2,
};

// Colour format indexes of resources and of the frame.
enum HdColourFormat : int {
    kColourFormatNone = 0,
    kColourFormatARGB8 = 1,
    kColourFormatABGR8 = 2,
    kColourFormatQ8W8V8U8 = 3,
    kColourFormatL8 = 4,
    kColourFormatA8 = 5,
    kColourFormatDXT1 = 6,
    kColourFormatDXT3 = 7,
    kColourFormatDXT5 = 8,
};

enum HdDepthFormat : int {
    kDepthFormatNone = 0,
    kDepthFormatD16 = 1,
    kDepthFormatD24S8 = 2,
};

// The record from which the device is created.
struct HdDeviceDesc {
    int m_BackBufferWidth = 1280;
    int m_BackBufferHeight = 720;
    int m_ColourFormat = kColourFormatARGB8;
    int m_DepthFormat = kDepthFormatD24S8;
    std::string m_WindowTitle;
    int m_DisplayWidth = -1; // -1: the desktop size
    int m_DisplayHeight = -1;
    int m_WindowWidth = 1280;
    int m_WindowHeight = 720;
    int m_DisplayMode = kDisplayModeWindow;
};

// Clear flags of a clear record.
enum HdClearFlags : std::uint8_t {
    kClearColour = 1,
    kClearDepth = 2,
    kClearStencil = 4,
};

// What to clear the bound targets to. The colour is bytes red, green, blue,
// alpha from the lowest address, so 0xff000000 read as a little-endian word
// is opaque black.
struct HdClearRecord {
    std::uint32_t m_Colour = 0;
    float m_Depth = 1.0f;
    std::uint8_t m_Stencil = 0;
    std::uint8_t m_Flags = 0;
};

// Results of the device checks.
enum HdDeviceCheck : int {
    kDeviceCheckFailure = 0, // the quit message -1 has been posted
    kDeviceCheckUsable = 1,
    kDeviceCheckLost = 2,
    kDeviceCheckReset = 3,   // CheckAndReset: was not reset and has just been reset;
                             // CheckCooperativeLevel: lost and ready to be reset
};

// Device feature bits, as the drawing code reads them. Value 8 says that
// drawing needs the Direct3D 9 half-pixel offset: never on OpenGL, whose
// pixel centres need no shift, so drawing code adds the shift only when the
// bit is set.
enum HdDeviceFeature : std::uint8_t {
    kFeatureSeparateAlphaBlend = 1 << 0,
    kFeatureTwoSidedStencil = 1 << 2,
    kFeatureHalfPixelOffset = 1 << 3,
};

// Result codes of Present and DrawPrimitive: 0 success, otherwise the
// device's problem, kept with the values the program has always used.
enum HdDeviceResult : std::int32_t {
    kDeviceResultOk = 0,
    kDeviceResultLost = static_cast<std::int32_t>(0x88760868u),
    kDeviceResultNotReset = static_cast<std::int32_t>(0x88760869u),
    kDeviceResultInvalidCall = static_cast<std::int32_t>(0x8876086Cu),
};

// A viewport; both it and the scissor rectangle are clipped to render
// target 0 before use. Coordinates count from the target's top-left corner.
struct HdViewport {
    float m_MinZ = 0.0f;
    float m_MaxZ = 1.0f;
    std::int32_t m_Width = 0;
    std::int32_t m_Height = 0;
    std::int32_t m_X = 0;
    std::int32_t m_Y = 0;
};

struct HdScissorRect {
    std::int32_t m_Width = 0;
    std::int32_t m_Height = 0;
    std::int32_t m_X = 0;
    std::int32_t m_Y = 0;
};

// Primitive kinds of a draw; kinds 5 to 7 are all triangle fans.
enum HdPrimitiveKind : int {
    kPrimitivePointList = 0,
    kPrimitiveLineList = 1,
    kPrimitiveLineStrip = 2,
    kPrimitiveTriangleList = 3,
    kPrimitiveTriangleStrip = 4,
    kPrimitiveTriangleFan = 5,
    kPrimitiveTriangleFanLast = 7,
};

// The primitive count a draw of vertexCount vertices makes; 0 for an
// unknown kind.
constexpr int GetPrimitiveCount(int kind, int vertexCount)
{
    int count = 0;
    switch (kind) {
    case kPrimitivePointList: count = vertexCount; break;
    case kPrimitiveLineList: count = vertexCount / 2; break;
    case kPrimitiveLineStrip: count = vertexCount - 1; break;
    case kPrimitiveTriangleList: count = vertexCount / 3; break;
    case kPrimitiveTriangleStrip:
    case 5:
    case 6:
    case kPrimitiveTriangleFanLast: count = vertexCount - 2; break;
    default: break;
    }
    return count < 0 ? 0 : count;
}

// One element of a vertex format: 4 bytes {offset, kind, semantic slot, 0}.
// All elements come from stream 0.
struct HdVertexElement {
    std::uint8_t m_Offset = 0;
    std::uint8_t m_Kind = 0;
    std::uint8_t m_Semantic = 0;
    std::uint8_t m_Reserved = 0;
    friend bool operator==(const HdVertexElement&, const HdVertexElement&) = default;
};
static_assert(sizeof(HdVertexElement) == 4);

enum HdVertexElementKind : std::uint8_t {
    kVertexFloat4 = 0,
    kVertexFloat3 = 1,
    kVertexFloat2 = 2,
    kVertexFloat1 = 3,
    kVertexUByte4Normalised = 4,
    kVertexUByte4 = 5,
    kVertexKindCount = 6,
};

// The byte size of an element kind; 0 for an unknown kind.
constexpr int GetVertexElementSize(int kind)
{
    constexpr int kSizes[kVertexKindCount] = {16, 12, 8, 4, 4, 4};
    return kind >= 0 && kind < kVertexKindCount ? kSizes[kind] : 0;
}

// Semantic slots. In the OpenGL shaders the slot is the input's location:
// `layout(location = 7) in vec2 texcoord0;` reads texture coordinate 0.
enum HdVertexSemantic : std::uint8_t {
    kSemanticPosition = 0,
    kSemanticNormal = 1,
    kSemanticColour0 = 2,
    kSemanticColour1 = 3,
    kSemanticPointSize = 4,
    kSemanticBlendWeight = 5,
    kSemanticBlendIndices = 6,
    kSemanticTexCoord0 = 7, // texture coordinates 0 to 7 are slots 7 to 14
    kSemanticCount = 15,
};

// Display sizes, numbered 1 to 11 in the owner settings and 0 to 10 in the
// supported-size mask.
struct HdDisplaySize {
    int m_Width;
    int m_Height;
};
inline constexpr std::array<HdDisplaySize, 11> kDisplaySizes = {{
    {640, 360}, {854, 480}, {960, 540}, {1024, 576}, {1280, 720}, {1366, 768},
    {1600, 900}, {1920, 1080}, {2048, 1152}, {2560, 1440}, {3840, 2160},
}};
// 1280x720, 1600x900 and 1920x1080 are always offered.
inline constexpr std::uint32_t kAlwaysSupportedDisplaySizes = 0xD0;
inline constexpr int kDefaultBestDisplaySize = 8; // 1920x1080

} // namespace halde
