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

// The flash of a guarded blow, centred on the origin: frame 0 a small
// four-pointed glint, 1 a wide cross-shaped flash, 2 a ring of fading chips.
constexpr int kGuardFlashFrameCount = 3;
void PaintGuardFlash(SpriteCanvas& canvas, int frame, const HitSparkColours& colours);

} // namespace application
