#pragma once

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

// Device feature bits.
enum HdDeviceFeature : std::uint8_t {
    kFeatureSeparateAlphaBlend = 1 << 0,
    kFeatureHalfPixelOffset = 1 << 1,
    kFeatureTwoSidedStencil = 1 << 2,
    kFeatureAlwaysSet = 1 << 3,
};

} // namespace halde
