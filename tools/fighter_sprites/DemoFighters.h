#pragma once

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
};

// The two demo fighters: 0 a heavy brawler in red who punches, 1 a slim
// kicker in blue. Both have the same images in the same order (the names
// the README lists), so their bank scripts use the same image indices.
constexpr int kDemoFighterCount = 2;
std::vector<FighterSprite> DrawDemoFighter(int fighter);

// The shared hit effects of "fighter/common_fx": the hit spark's three
// frames, then the guard flash's three.
std::vector<FighterSprite> DrawCommonEffects();

} // namespace application
