#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/png/PngImage.h"

namespace application {

// One image of a demo fighter's sprite container.
struct FighterSprite {
    std::string m_Name;
    PngImage m_Image;
    // The pixel at the image's origin: between the feet on the ground for
    // the figure, the centre for the hit spark.
    int m_OriginColumn = 0;
    int m_OriginRow = 0;
    // For a paletted image: the palette entries it is shown with as a PNG
    // file (R, G, B, A each), while m_Image holds the entry of each pixel in
    // the grey layout. Empty for a direct-colour image.
    std::vector<std::uint8_t> m_PaletteEntries;
};

// The two demo fighters: 0 a heavy brawler in red who punches, 1 a slim
// kicker in blue. Both have the same images in the same order (the names
// the README lists), so their bank scripts use the same image indices. The
// images are paletted, in the entries of the fighter's stock palettes (entry
// 0 transparent, 1-15 the outline greys, 16-31 the skin, then the clothes
// and hair in groups of 16), so that a palette recolours the fighter.
constexpr int kDemoFighterCount = 2;
std::vector<FighterSprite> DrawDemoFighter(int fighter);

// The shared hit effects of "fighter/common_fx": the hit spark's three
// frames, then the guard flash's three.
std::vector<FighterSprite> DrawCommonEffects();

} // namespace application
