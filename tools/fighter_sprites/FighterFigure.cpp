/*
 * Builds a side-view figure from a set of proportions and a pose, then paints it on a canvas as
 * overlapping groups of capsules, circles and polygons. The painter first scales the spine points
 * and derives the up, forward and face directions, and later offsets are measured from these. Arms
 * and legs get their elbow or knee from a two-bone solver, so a pose gives only the hands and
 * ankles. Depth comes purely from the order in which the groups are painted, from the far arm to
 * the near arm.
 */
#include "tools/fighter_sprites/FighterFigure.h"

#include <algorithm>

namespace application {

namespace {

// Outline width in pixels, the same for every build so both fighters read
// alike on screen.
constexpr double kOutlineWidth = 2.5;
// Far limbs are drawn this much darker, which reads as depth.
constexpr double kFarShade = 0.78;

// A two-bone limb: root, middle joint (elbow or knee) and end.
struct Limb {
    SpritePoint m_Root;
    SpritePoint m_Joint;
    SpritePoint m_End;
};

// Places the middle joint where both bones keep their lengths (the law of
// cosines, which needs only a square root). `bendLeft` picks the side of the
// root-to-target line: seen along the limb, left or right.
Limb SolveLimb(SpritePoint root, SpritePoint target, double first, double second, bool bendLeft)
{
    // The bones and the line to the target form a triangle. `a` is how far along that line the
    // joint lies and `h` how far off it. For bones of 36 and 34 and a target 50 away, a = (1296 -
    // 1156 + 2500) / 100 = 26.4 and h is about 24.5.
    const SpritePoint along = (target - root).Normalised();
    const double reach = first + second;
    // A target nearer than the difference of the bones cannot be reached either, so the end is
    // pushed out to this distance. The half pixel also keeps the divisor below above zero for
    // equal bones. Each bone must be at least 0.25 long, or the clamp's lower bound would exceed
    // its upper one.
    const double shortest = std::max(first - second, second - first) + 0.5;
    const double distance = std::clamp((target - root).GetLength(), shortest, reach);
    const double a = (first * first - second * second + distance * distance) / (2.0 * distance);
    // At full reach the difference is zero and rounding can make it slightly negative, which would
    // turn the square root into NaN.
    const double h = std::sqrt(std::max(0.0, first * first - a * a));
    const SpritePoint side = bendLeft ? along.TurnedLeft() : along.TurnedLeft() * -1.0;
    // The end is computed from the clamped distance, not copied from the target, so the bones keep
    // their lengths when the target is out of reach.
    return {root, root + along * a + side * h, root + along * distance};
}

// The build's colours as one side of the body shows them.
struct Palette {
    SpriteColour m_Sleeve, m_Hands, m_Trousers, m_Feet;
};

// Only limb colours are shaded, because the torso and head are painted once at full brightness. A
// shade of 1.0 returns the colours unchanged.
Palette GetPalette(const FighterBuild& build, double shade)
{
    return {build.m_Sleeve.Scaled(shade), build.m_Hands.Scaled(shade), build.m_Trousers.Scaled(shade),
            build.m_Feet.Scaled(shade)};
}

// Lives for one figure. It keeps references to the canvas, build and pose, so all three must
// outlive it.
class FighterPainter {
public:
    FighterPainter(SpriteCanvas& canvas, const FighterBuild& build, const FighterPose& pose)
        : m_Canvas(canvas), m_Build(build), m_Pose(pose), m_Scale(build.m_Scale)
    {
        // The spine points are scaled here once, while hands and ankles are scaled where their
        // limb is painted. The directions below need the hip and chest to be set first.
        m_Hip = pose.m_Hip * m_Scale;
        m_Chest = pose.m_Chest * m_Scale;
        m_Head = pose.m_Head * m_Scale;
        m_Up = (m_Chest - m_Hip).Normalised();
        // Up turned left points to the figure's back, so the sign is flipped: an upright spine (0,
        // 1) gives forward (1, 0). When the torso leans, shoulders, hips and clothes lean with it.
        m_Forward = m_Up.TurnedLeft() * -1.0;
        m_Face = pose.m_FaceDirection.Normalised();
    }

    // Later groups cover earlier ones, so this order is the depth order. The hair comes before the
    // body so that the torso hides its root, and the head comes after the body so that it covers
    // the top of the neck.
    void Paint()
    {
        const Palette far = GetPalette(m_Build, kFarShade);
        const Palette near = GetPalette(m_Build, 1.0);
        PaintArm(GetFarShoulder(), m_Pose.m_FarHand, m_Pose.m_FlgFarElbowUp, far);
        // The far hip sits 4 forward of the spine and the near one 3 behind it, which keeps both
        // legs visible when they stand together.
        PaintLeg(GetHipJoint(4.0), m_Pose.m_FarAnkle, m_Pose.m_FarToes, far);
        PaintHairBehind();
        PaintBody();
        PaintHead();
        PaintLeg(GetHipJoint(-3.0), m_Pose.m_NearAnkle, m_Pose.m_NearToes, near);
        PaintArm(GetNearShoulder(), m_Pose.m_NearHand, m_Pose.m_FlgNearElbowUp, near);
    }

private:
    // Offsets from the spine points, in pixels at scale 1.
    SpritePoint Along(SpritePoint from, double up, double forward) const
    {
        // `from` must already be scaled, since only the offsets are multiplied here. At scale 2,
        // an offset of (-7, 5) moves 14 pixels down the spine and 10 forward.
        return from + m_Up * (up * m_Scale) + m_Forward * (forward * m_Scale);
    }
    SpritePoint GetFarShoulder() const { return Along(m_Chest, -7.0, 5.0); }
    SpritePoint GetNearShoulder() const { return Along(m_Chest, -8.0, -5.0); }
    SpritePoint GetHipJoint(double forward) const { return Along(m_Hip, -2.0, forward); }
    double Scaled(double length) const { return length * m_Scale; }

    // Shapes of one group share a single outline around their union, with no line where they
    // overlap. The outline width is deliberately left out of the scaling.
    SpriteGroup MakeGroup() const
    {
        SpriteGroup group;
        group.m_Outline = m_Build.m_Outline;
        group.m_OutlineWidth = kOutlineWidth;
        return group;
    }

    // The shoulder comes in scaled, the hand in pose units. `elbowUp` is passed on as "bend left",
    // which means up only while the hand is in front of the shoulder; for a hand behind it, left
    // of the line is down.
    void PaintArm(SpritePoint shoulder, SpritePoint hand, bool elbowUp, const Palette& palette)
    {
        const Limb arm =
            SolveLimb(shoulder, hand * m_Scale, Scaled(m_Build.m_UpperArm), Scaled(m_Build.m_Forearm), elbowUp);
        SpriteGroup group = MakeGroup();
        const double shade = Scaled(2.5);
        group.Add(SpriteShape::MakeCapsule(arm.m_Root, arm.m_Joint, Scaled(m_Build.m_ShoulderRadius),
                                           Scaled(m_Build.m_ElbowRadius), palette.m_Sleeve)
                      .Shaded(shade));
        // Starts with the radius the upper arm ends with, so the silhouette has no step at the
        // elbow. The fist follows last to cover the wrist.
        group.Add(SpriteShape::MakeCapsule(arm.m_Joint, arm.m_End, Scaled(m_Build.m_ElbowRadius),
                                           Scaled(m_Build.m_WristRadius), palette.m_Sleeve)
                      .Shaded(shade));
        group.Add(SpriteShape::MakeCircle(arm.m_End, Scaled(m_Build.m_FistRadius), palette.m_Hands).Shaded(shade));
        m_Canvas.Paint(std::move(group));
    }

    void PaintLeg(SpritePoint hip, SpritePoint ankle, SpritePoint toes, const Palette& palette)
    {
        // Seen along a leg that points down, left is forward, so `true` bends the knee towards the
        // face side.
        const Limb leg = SolveLimb(hip, ankle * m_Scale, Scaled(m_Build.m_Thigh), Scaled(m_Build.m_Shin), true);
        const SpritePoint toeAxis = toes.Normalised();
        // The sole's side of the foot, at right angles to the toes: level toes (1, 0) give (0,
        // -1). The foot therefore tilts as a whole with the toe direction.
        const SpritePoint down = toeAxis.TurnedLeft() * -1.0;
        // With the default radius of 5, heel and tip both reach 9 below the ankle: 4 + 5 at the
        // heel, 5 + 4 at the tip. A level foot thus stands on y = 0 when the ankle is at y = 9.
        const SpritePoint heel = leg.m_End + down * Scaled(4.0) - toeAxis * Scaled(3.0);
        const SpritePoint tip = leg.m_End + down * Scaled(5.0) + toeAxis * Scaled(m_Build.m_FootLength);
        SpriteGroup group = MakeGroup();
        const double shade = Scaled(3.0);
        // The foot is added first so that the trouser leg overlaps it at the ankle.
        group.Add(SpriteShape::MakeCapsule(heel, tip, Scaled(m_Build.m_FootRadius), Scaled(m_Build.m_FootRadius * 0.8),
                                           palette.m_Feet)
                      .Shaded(Scaled(2.0)));
        group.Add(SpriteShape::MakeCapsule(leg.m_Root, leg.m_Joint, Scaled(m_Build.m_ThighRadius),
                                           Scaled(m_Build.m_KneeRadius), palette.m_Trousers)
                      .Shaded(shade));
        group.Add(SpriteShape::MakeCapsule(leg.m_Joint, leg.m_End, Scaled(m_Build.m_KneeRadius),
                                           Scaled(m_Build.m_AnkleRadius), palette.m_Trousers)
                      .Shaded(shade));
        m_Canvas.Paint(std::move(group));
    }

    // Layers one group from the neck outwards: the top covers the neck's lower end, the trousers
    // cover the top's hem and the belt covers the seam between them.
    void PaintBody()
    {
        const double chestFront = m_Build.m_ChestFront, chestBack = m_Build.m_ChestBack;
        const double waist = m_Build.m_WaistHalfWidth, hips = m_Build.m_HipHalfWidth;
        SpriteGroup group = MakeGroup();
        group.Add(SpriteShape::MakeCapsule(m_Chest, m_Head, Scaled(6.0), Scaled(5.5), m_Build.m_Skin));
        // Corners run down the front and back up behind. Some hang from the chest and others stand
        // on the hip, so a spine shorter than 40 at scale 1 would swap the back's points at hip +
        // 26 and chest - 14.
        group.Add(SpriteShape::MakePolygon({Along(m_Chest, 3.0, chestFront * 0.45), Along(m_Chest, -9.0, chestFront),
                                            Along(m_Hip, 26.0, waist), Along(m_Hip, 10.0, hips - 1.0),
                                            Along(m_Hip, 10.0, 1.0 - hips), Along(m_Hip, 26.0, -waist),
                                            Along(m_Chest, -14.0, -chestBack), Along(m_Chest, 2.0, chestBack * -0.6)},
                                           Scaled(4.0), m_Build.m_Top)
                      .Shaded(Scaled(6.0)));
        group.Add(SpriteShape::MakePolygon({Along(m_Hip, 17.0, waist + 1.0), Along(m_Hip, 0.0, hips),
                                            Along(m_Hip, -8.0, hips - 3.0), Along(m_Hip, -8.0, 3.0 - hips),
                                            Along(m_Hip, 0.0, -hips), Along(m_Hip, 17.0, -waist - 1.0)},
                                           Scaled(3.0), m_Build.m_Trousers)
                      .Shaded(Scaled(5.0)));
        group.Add(SpriteShape::MakePolygon({Along(m_Hip, 22.0, waist + 2.0), Along(m_Hip, 14.0, waist + 2.5),
                                            Along(m_Hip, 14.0, -waist - 2.5), Along(m_Hip, 22.0, -waist - 2.0)},
                                           Scaled(1.5), m_Build.m_Belt));
        // The belt's knot and hanging ends in front.
        group.Add(SpriteShape::MakeCapsule(Along(m_Hip, 18.0, waist + 2.5), Along(m_Hip, 4.0, waist + 7.0),
                                           Scaled(2.6), Scaled(2.0), m_Build.m_Belt));
        group.Add(SpriteShape::MakeCircle(Along(m_Hip, 18.0, waist + 3.0), Scaled(3.5), m_Build.m_Belt));
        m_Canvas.Paint(std::move(group));
    }

    // A point of the head in head radii: x towards the face, y to the top
    // of the head.
    SpritePoint OnHead(double x, double y) const
    {
        const double r = Scaled(m_Build.m_HeadRadius);
        // The face direction must be of unit length, or the features would be stretched along with
        // the turn. For a level face and a radius of 14, (0.55, 0.1) lies 7.7 in front of the
        // head's centre and 1.4 above it.
        return m_Head + SpritePoint{x * r, y * r}.RotatedBy(m_Face);
    }

    // Headband tails or the ponytail, behind the body.
    void PaintHairBehind()
    {
        const double r = Scaled(m_Build.m_HeadRadius);
        const SpritePoint flow = m_Pose.m_HairFlow.Normalised();
        const SpritePoint across = flow.TurnedLeft();
        SpriteGroup group = MakeGroup();
        if (m_Build.m_HairStyle == FighterBuild::HairStyle::kShortWithHeadband) {
            const SpritePoint knot = OnHead(-0.85, 0.3);
            // Both tails start at the knot and spread to opposite sides of the flow, with
            // different lengths so that they stay distinct.
            group.Add(SpriteShape::MakeCapsule(knot, knot + flow * (1.9 * r) + across * (0.3 * r), Scaled(2.8),
                                               Scaled(1.8), m_Build.m_Accent)
                          .Shaded(Scaled(1.2)));
            group.Add(SpriteShape::MakeCapsule(knot, knot + flow * (1.5 * r) - across * (0.35 * r), Scaled(2.8),
                                               Scaled(1.8), m_Build.m_Accent)
                          .Shaded(Scaled(1.2)));
        } else {
            // The tail leaves the tie along the flow and droops under its weight.
            const SpritePoint tie = OnHead(-0.8, 0.35);
            const SpritePoint middle = tie + flow * (1.0 * r) + SpritePoint{0.0, -0.25 * r};
            // The downward pull is in canvas axes, whatever way the head turns. Normalising again
            // keeps this part 1.3 radii long: a level flow (-1, 0) becomes about (-0.74, -0.67).
            const SpritePoint end = middle + (flow + SpritePoint{0.0, -0.9}).Normalised() * (1.3 * r);
            group.Add(SpriteShape::MakeCapsule(tie, middle, 0.4 * r, 0.36 * r, m_Build.m_Hair).Shaded(Scaled(3.0)));
            group.Add(SpriteShape::MakeCapsule(middle, end, 0.36 * r, 0.1 * r, m_Build.m_Hair).Shaded(Scaled(3.0)));
            group.Add(SpriteShape::MakeCircle(tie, 0.24 * r, m_Build.m_Accent));
        }
        m_Canvas.Paint(std::move(group));
    }

    void PaintHead()
    {
        const double r = Scaled(m_Build.m_HeadRadius);
        SpriteGroup group = MakeGroup();
        // A full disc of hair lies under a smaller face disc shifted forward and down, so hair
        // stays visible at the back and crown. The capsule after them forms the jaw.
        group.Add(SpriteShape::MakeCircle(OnHead(-0.12, 0.14), 0.98 * r, m_Build.m_Hair).Shaded(Scaled(3.0)));
        group.Add(SpriteShape::MakeCircle(OnHead(0.1, -0.08), 0.9 * r, m_Build.m_Skin).Shaded(Scaled(3.0)));
        group.Add(SpriteShape::MakeCapsule(OnHead(0.05, -0.35), OnHead(0.52, -0.62), 0.42 * r, 0.28 * r,
                                           m_Build.m_Skin)
                      .Shaded(Scaled(2.0)));
        if (m_Build.m_HairStyle == FighterBuild::HairStyle::kShortWithHeadband) {
            // Spiky fringe over the forehead, then the band across it.
            group.Add(SpriteShape::MakePolygon({OnHead(-0.4, 1.05), OnHead(0.85, 0.8), OnHead(0.5, 0.5),
                                                OnHead(0.35, 0.62), OnHead(0.05, 0.42), OnHead(-0.3, 0.5)},
                                               Scaled(1.0), m_Build.m_Hair));
            // The corners reach past the head on both sides and the clip circle cuts them off,
            // which gives the band round ends that follow the skull. The extra 0.6 is in canvas
            // pixels and does not grow with the scale.
            group.Add(SpriteShape::MakePolygon({OnHead(-1.2, 0.12), OnHead(1.2, 0.36), OnHead(1.2, 0.62),
                                                OnHead(-1.2, 0.4)},
                                               0.0, m_Build.m_Accent)
                          .ClippedTo(m_Head, r + 0.6)
                          .Shaded(Scaled(1.5)));
        } else {
            // Long fringe swept back.
            group.Add(SpriteShape::MakePolygon({OnHead(-0.6, 1.0), OnHead(0.8, 0.85), OnHead(0.95, 0.35),
                                                OnHead(0.55, 0.55), OnHead(0.2, 0.4), OnHead(-0.5, 0.55)},
                                               Scaled(1.0), m_Build.m_Hair)
                          .Shaded(Scaled(1.5)));
        }
        // Brow and eye, in the outline colour.
        group.Add(SpriteShape::MakeCapsule(OnHead(0.34, 0.3), OnHead(0.72, 0.22), Scaled(1.1), Scaled(1.0),
                                           m_Build.m_Outline));
        group.Add(SpriteShape::MakeCapsule(OnHead(0.55, 0.1), OnHead(0.55, -0.04), Scaled(1.3), Scaled(1.3),
                                           m_Build.m_Outline));
        m_Canvas.Paint(std::move(group));
    }

    SpriteCanvas& m_Canvas;
    const FighterBuild& m_Build;
    const FighterPose& m_Pose;
    double m_Scale;
    // Already in canvas pixels; multiplying them by the scale again would misplace everything hung
    // on them.
    SpritePoint m_Hip, m_Chest, m_Head;
    SpritePoint m_Up, m_Forward, m_Face;
};

} // namespace

// Adds seven groups to the canvas. A second figure painted on the same canvas lies wholly in front
// of the first.
void PaintFighter(SpriteCanvas& canvas, const FighterBuild& build, const FighterPose& pose)
{
    FighterPainter(canvas, build, pose).Paint();
}

} // namespace application
