#pragma once

#include "tools/fighter_sprites/SpriteCanvas.h"

namespace application {

// What one character looks like: proportions, thickness and colours. Lengths
// are in pixels at scale 1; the whole figure is multiplied by m_Scale.
struct FighterBuild {
    double m_Scale = 1.0;

    double m_HeadRadius = 14.0;
    double m_UpperArm = 36.0;
    double m_Forearm = 34.0;
    double m_Thigh = 50.0;
    double m_Shin = 48.0;
    double m_FootLength = 16.0;

    // Radii at the two ends of each limb.
    double m_ShoulderRadius = 8.0;
    double m_ElbowRadius = 6.5;
    double m_WristRadius = 5.0;
    double m_FistRadius = 7.0;
    double m_ThighRadius = 11.0;
    double m_KneeRadius = 8.0;
    double m_AnkleRadius = 5.5;
    double m_FootRadius = 5.0;

    // Half widths of the torso seen from the side, across the spine.
    double m_ChestFront = 16.0;
    double m_ChestBack = 13.0;
    double m_WaistHalfWidth = 11.0;
    double m_HipHalfWidth = 14.0;

    SpriteColour m_Skin;
    SpriteColour m_Hair;
    SpriteColour m_Top;     // torso
    SpriteColour m_Sleeve;  // arms (the skin for bare arms)
    SpriteColour m_Trousers;
    SpriteColour m_Belt;
    SpriteColour m_Hands;   // fists: wraps or gloves
    SpriteColour m_Feet;
    SpriteColour m_Accent;  // headband or hair tie
    SpriteColour m_Outline;

    enum class HairStyle { kShortWithHeadband, kPonytail };
    HairStyle m_HairStyle = HairStyle::kShortWithHeadband;
};

// One pose, as the points that matter, in pixels at scale 1 with the feet
// on y = 0 and the figure facing +x. Elbows and knees are solved from the
// limb lengths; a hand or foot out of reach ends the straightened limb.
// "Near" limbs are on the viewer's side and drawn over the body, "far" ones
// behind it in a darker shade.
struct FighterPose {
    SpritePoint m_Hip;   // centre of the pelvis
    SpritePoint m_Chest; // top of the torso, between the shoulders
    SpritePoint m_Head;  // centre of the head
    SpritePoint m_NearHand;
    SpritePoint m_FarHand;
    SpritePoint m_NearAnkle;
    SpritePoint m_FarAnkle;
    // Where the toes point (any length); level by default.
    SpritePoint m_NearToes{1.0, 0.0};
    SpritePoint m_FarToes{1.0, 0.0};
    // Elbows bend down and knees forward unless flipped.
    bool m_FlgNearElbowUp = false;
    bool m_FlgFarElbowUp = false;
    // The headband's tails or the ponytail stream this way (any length).
    SpritePoint m_HairFlow{-1.0, -0.35};
    // Where the face looks (any length): the head's features turn with it,
    // so that a figure lying on its back looks up. Forward by default.
    SpritePoint m_FaceDirection{1.0, 0.0};
};

// Paints the figure onto the canvas, back to front.
void PaintFighter(SpriteCanvas& canvas, const FighterBuild& build, const FighterPose& pose);

} // namespace application
