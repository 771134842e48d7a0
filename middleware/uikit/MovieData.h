#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "halde/HdRefCountablePtr.h"

namespace middleware::uikit {

class MovieDef;

// Geometry in twips (1/20 pixel), the unit of the renderer's vertex formats.
using Twips = std::int16_t;
constexpr int kTwipsPerPixel = 20;

// The Flash blend modes, by their numbers.
enum BlendMode : int {
    kBlendNone = 0,
    kBlendNormal,
    kBlendLayer,
    kBlendMultiply,
    kBlendScreen,
    kBlendLighten,
    kBlendDarken,
    kBlendDifference,
    kBlendAdd,
    kBlendSubtract,
    kBlendInvert,
    kBlendAlpha,
    kBlendErase,
    kBlendOverlay,
    kBlendHardlight,
};

// The properties a timeline key may set, in key order.
enum KeyedProperty : int { kKeyX = 0, kKeyY, kKeyScaleX, kKeyScaleY, kKeyRotation, kKeyAlpha, kKeyedPropertyCount };

// One value of a keyed property at a frame of the parent's timeline.
struct KeyValue {
    int m_Frame = 1;
    double m_Value = 0.0;
};

// Position, scale and colour of a display object; the units of the movie
// file: pixels, factors (1 is 100 %), degrees, alpha 0..1.
struct DisplayProperties {
    double m_Values[kKeyedPropertyCount] = {0.0, 0.0, 1.0, 1.0, 0.0, 1.0};
    bool m_FlgVisible = true;
    // 0xRRGGBBAA factors and offsets of the colour transform, as multipliers
    // 0..1 and additions -255..255 per channel (red, green, blue, alpha).
    float m_ColorMul[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_ColorAdd[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int m_Blend = kBlendNormal;
};

struct GradientStop {
    float m_Position = 0.0f;
    // 0xAARRGGBB.
    std::uint32_t m_Color = 0;
};

// One node of a movie's display tree as the file describes it.
struct DisplayDef {
    enum Kind : int { kSprite, kRect, kShape, kBitmap, kText };

    Kind m_Kind = kSprite;
    // Pre-order position in the movie's tree (the root is 0).
    int m_Index = 0;
    std::string m_Name;
    DisplayProperties m_Properties;
    // The name of the sibling that masks this node, or empty.
    std::string m_Mask;
    // Frames of the parent's timeline during which the node is present.
    int m_From = 1;
    int m_To = 1;
    // Keys per property, in frame order.
    std::vector<KeyValue> m_Keys[kKeyedPropertyCount];

    // Sprites.
    int m_FrameCount = 1;
    std::map<std::string, int> m_Labels;
    std::vector<std::unique_ptr<DisplayDef>> m_Children;
    bool m_FlgPlaying = true;

    // Rectangles, bitmaps and text fields: their size.
    Twips m_Width = 0;
    Twips m_Height = 0;
    // Rectangles and shapes: 0xRRGGBB colour, or a gradient; an outline.
    std::uint32_t m_Color = 0;
    std::vector<GradientStop> m_Gradient;
    float m_OutlineWidth = 0.0f;
    std::uint32_t m_OutlineColor = 0;
    // Shapes: a convex polygon, with one colour per point when given.
    std::vector<Twips> m_Points;
    std::vector<std::uint32_t> m_PointColors;

    // Bitmaps: one of a file (already resolved for the file opener), a url
    // ("scheme://name", for the image loader) or an export of this movie or
    // of an import.
    std::string m_File;
    std::string m_Url;
    std::string m_Export;
    bool m_FlgSmooth = true;
    bool m_FlgRepeat = false;

    // Text fields.
    std::string m_Text;
    bool m_FlgHtml = false;
    std::string m_Font;
    float m_FontSize = 12.0f;
    std::uint32_t m_TextColor = 0;
    std::string m_Align;
};

struct MovieFont {
    std::string m_Name;
    std::string m_File;
};

// What one movie file describes.
struct MovieData {
    std::string m_Path;
    float m_Width = 0.0f;
    float m_Height = 0.0f;
    float m_FrameRate = 60.0f;
    std::uint32_t m_Background = 0;
    std::unique_ptr<DisplayDef> m_Root;
    int m_NodeCount = 0;
    // Exported bitmaps by name.
    std::map<std::string, std::unique_ptr<DisplayDef>> m_Exports;
    std::vector<MovieFont> m_Fonts;
    // The imported movies, held for the names they bring.
    std::vector<halde::HdRefCountablePtr<MovieDef>> m_Imports;
    bool m_FlgHasScript = false;
    // The file's text, compiled again in the kit state for each instance's
    // functions.
    std::string m_Source;
};

} // namespace middleware::uikit
