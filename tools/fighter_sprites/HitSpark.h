#pragma once

#include "tools/fighter_sprites/SpriteCanvas.h"

namespace application {

struct HitSparkColours {
    SpriteColour m_Core;
    SpriteColour m_Flash;
    SpriteColour m_Outline;
};

// The burst shown where a blow lands, centred on the drawing's origin:
// frame 0 a small flash, 1 the full star, 2 shards flying apart.
constexpr int kHitSparkFrameCount = 3;
void PaintHitSpark(SpriteCanvas& canvas, int frame, const HitSparkColours& colours);

} // namespace application
