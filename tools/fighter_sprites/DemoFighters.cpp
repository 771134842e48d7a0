#include "tools/fighter_sprites/DemoFighters.h"

#include "tools/fighter_sprites/FighterFigure.h"
#include "tools/fighter_sprites/HitSpark.h"
#include "tools/palette/PaletteGenerator.h"

namespace application {

namespace {

// Every figure image is this large, with the ground point here; the figure
// faces right (+x).
constexpr int kFigureSize = 256;
constexpr int kFigureOriginColumn = 128;
constexpr int kFigureOriginRow = 250;
constexpr int kSparkSize = 128;

FighterBuild MakeBrawler()
{
    FighterBuild build;
    build.m_Scale = 1.08;
    build.m_HeadRadius = 14.0;
    build.m_ShoulderRadius = 9.5;
    build.m_ElbowRadius = 7.5;
    build.m_WristRadius = 6.0;
    build.m_FistRadius = 8.5;
    build.m_ThighRadius = 12.5;
    build.m_KneeRadius = 9.0;
    build.m_AnkleRadius = 8.0; // wide trouser legs
    build.m_FootRadius = 5.5;
    build.m_ChestFront = 24.0;
    build.m_ChestBack = 19.0;
    build.m_WaistHalfWidth = 15.0;
    build.m_HipHalfWidth = 17.0;
    build.m_Skin = {222, 168, 124, 18};
    build.m_Hair = {60, 40, 34, 140};
    build.m_Top = {200, 42, 46, 242};
    build.m_Sleeve = build.m_Skin; // bare arms
    build.m_Trousers = {178, 34, 40, 131};
    build.m_Belt = {34, 32, 38, 220};
    build.m_Hands = {238, 232, 218, 193}; // wrapped fists
    build.m_Feet = build.m_Skin;
    build.m_Accent = {242, 240, 232, 193}; // headband
    build.m_Outline = {32, 16, 20, 12};
    build.m_HairStyle = FighterBuild::HairStyle::kShortWithHeadband;
    return build;
}

FighterBuild MakeKicker()
{
    FighterBuild build;
    build.m_Scale = 0.96;
    build.m_HeadRadius = 14.5;
    build.m_UpperArm = 35.0;
    build.m_Thigh = 52.0;
    build.m_Shin = 50.0;
    build.m_ShoulderRadius = 6.5;
    build.m_ElbowRadius = 5.0;
    build.m_WristRadius = 4.2;
    build.m_FistRadius = 6.0;
    build.m_ThighRadius = 9.5;
    build.m_KneeRadius = 6.5;
    build.m_AnkleRadius = 4.8;
    build.m_FootRadius = 4.8;
    build.m_ChestFront = 16.0;
    build.m_ChestBack = 12.0;
    build.m_WaistHalfWidth = 10.0;
    build.m_HipHalfWidth = 13.5;
    build.m_Skin = {246, 206, 174, 17};
    build.m_Hair = {248, 210, 96, 241};
    build.m_Top = {44, 124, 206, 50};
    build.m_Sleeve = build.m_Top;
    build.m_Trousers = {32, 62, 126, 70};
    build.m_Belt = {250, 188, 44, 113}; // sash
    build.m_Hands = {28, 36, 64, 188};  // gloves
    build.m_Feet = {28, 36, 64, 188};   // boots
    build.m_Accent = {222, 44, 74, 98}; // hair tie
    build.m_Outline = {16, 20, 38, 13};
    build.m_HairStyle = FighterBuild::HairStyle::kPonytail;
    return build;
}

FighterPose MakePose(SpritePoint hip, SpritePoint chest, SpritePoint head, SpritePoint nearHand, SpritePoint farHand,
                     SpritePoint nearAnkle, SpritePoint farAnkle)
{
    FighterPose pose;
    pose.m_Hip = hip;
    pose.m_Chest = chest;
    pose.m_Head = head;
    pose.m_NearHand = nearHand;
    pose.m_FarHand = farHand;
    pose.m_NearAnkle = nearAnkle;
    pose.m_FarAnkle = farAnkle;
    return pose;
}

// The poses both fighters share, in image order up to the attack.
std::vector<std::pair<std::string, FighterPose>> MakeCommonPoses()
{
    std::vector<std::pair<std::string, FighterPose>> poses;
    // Guard up, lead (far) foot forward; the second pose breathes out.
    poses.emplace_back("idle_0", MakePose({0, 95}, {7, 157}, {13, 181}, {24, 148}, {42, 158}, {-24, 9}, {30, 9}));
    poses.emplace_back("idle_1", MakePose({0, 93}, {6, 154}, {12, 178}, {23, 145}, {41, 154}, {-24, 9}, {30, 9}));
    // Walking forward with the guard kept: contact, passing, contact, passing.
    poses.emplace_back("walk_0", MakePose({2, 95}, {9, 157}, {15, 181}, {25, 147}, {44, 157}, {-26, 9}, {34, 9}));
    FighterPose passNear = MakePose({4, 99}, {10, 160}, {16, 184}, {24, 150}, {43, 158}, {6, 26}, {8, 9});
    passNear.m_NearToes = {1.0, -0.3};
    poses.emplace_back("walk_1", passNear);
    FighterPose contact = MakePose({4, 95}, {11, 157}, {17, 181}, {27, 146}, {45, 156}, {32, 9}, {-24, 15});
    contact.m_FarToes = {1.0, -0.35};
    poses.emplace_back("walk_2", contact);
    FighterPose passFar = MakePose({2, 99}, {8, 160}, {14, 184}, {24, 150}, {42, 158}, {4, 9}, {8, 26});
    passFar.m_FarToes = {1.0, -0.3};
    poses.emplace_back("walk_3", passFar);
    // Jump: crouch to spring, tucked in the air (the toes are the lowest
    // point, on the origin), and the landing with the arms out for balance.
    poses.emplace_back("jump_crouch",
                       MakePose({-2, 64}, {12, 120}, {20, 143}, {18, 98}, {36, 108}, {-20, 9}, {26, 9}));
    FighterPose air = MakePose({0, 72}, {4, 133}, {9, 157}, {18, 128}, {36, 140}, {-14, 21}, {16, 25});
    air.m_NearToes = {0.5, -0.85};
    air.m_FarToes = {0.6, -0.8};
    air.m_HairFlow = {-0.6, -0.8};
    poses.emplace_back("jump_air", air);
    FighterPose land = MakePose({0, 74}, {9, 133}, {16, 156}, {-8, 118}, {46, 126}, {-26, 9}, {28, 9});
    land.m_FlgNearElbowUp = true;
    poses.emplace_back("jump_land", land);
    return poses;
}

// A straight punch with the rear (near) hand.
std::vector<std::pair<std::string, FighterPose>> MakePunch()
{
    std::vector<std::pair<std::string, FighterPose>> poses;
    poses.emplace_back("attack_windup",
                       MakePose({-4, 93}, {-6, 153}, {3, 177}, {-20, 132}, {38, 156}, {-30, 9}, {34, 9}));
    FighterPose strike = MakePose({10, 90}, {26, 148}, {35, 170}, {110, 150}, {20, 138}, {-30, 17}, {46, 9});
    strike.m_NearToes = {1.0, -0.45};
    strike.m_HairFlow = {-1.0, -0.1};
    poses.emplace_back("attack_strike", strike);
    poses.emplace_back("attack_recover",
                       MakePose({4, 93}, {14, 154}, {21, 177}, {54, 142}, {34, 154}, {-28, 9}, {38, 9}));
    return poses;
}

// A high kick with the near leg: chamber, extension, re-chamber.
std::vector<std::pair<std::string, FighterPose>> MakeKick()
{
    std::vector<std::pair<std::string, FighterPose>> poses;
    FighterPose chamber = MakePose({-4, 100}, {-12, 160}, {-6, 184}, {2, 144}, {18, 156}, {24, 60}, {0, 9});
    chamber.m_NearToes = {0.7, -0.7};
    poses.emplace_back("attack_windup", chamber);
    FighterPose strike = MakePose({-8, 102}, {-32, 156}, {-36, 179}, {-44, 126}, {-2, 150}, {96, 128}, {-6, 9});
    strike.m_NearToes = {1.0, 0.1};
    strike.m_FlgNearElbowUp = true;
    strike.m_HairFlow = {-0.9, -0.6};
    poses.emplace_back("attack_strike", strike);
    FighterPose recover = MakePose({-4, 98}, {-14, 158}, {-8, 182}, {0, 142}, {18, 154}, {30, 44}, {0, 9});
    recover.m_NearToes = {0.8, -0.6};
    poses.emplace_back("attack_recover", recover);
    return poses;
}

// Struck: thrown back, then further with the head snapped back.
std::vector<std::pair<std::string, FighterPose>> MakeHit()
{
    std::vector<std::pair<std::string, FighterPose>> poses;
    FighterPose recoil = MakePose({-6, 94}, {-18, 153}, {-30, 172}, {-34, 150}, {16, 128}, {-26, 9}, {24, 9});
    recoil.m_FlgNearElbowUp = true;
    recoil.m_HairFlow = {0.9, 0.3};
    poses.emplace_back("hit_0", recoil);
    FighterPose reel = MakePose({-10, 90}, {-30, 146}, {-44, 161}, {-56, 138}, {0, 112}, {-30, 9}, {18, 11});
    reel.m_FlgNearElbowUp = true;
    reel.m_FarToes = {1.0, 0.3};
    reel.m_HairFlow = {1.0, 0.5};
    poses.emplace_back("hit_1", reel);
    return poses;
}

// Crouching, and the two guards: arms up before the face standing, before
// the head crouching.
std::vector<std::pair<std::string, FighterPose>> MakeCrouchAndGuards()
{
    std::vector<std::pair<std::string, FighterPose>> poses;
    poses.emplace_back("crouch", MakePose({-2, 58}, {10, 112}, {18, 136}, {22, 104}, {40, 114}, {-26, 9}, {30, 9}));
    poses.emplace_back("guard_stand",
                       MakePose({-2, 95}, {3, 157}, {8, 180}, {26, 170}, {34, 176}, {-26, 9}, {28, 9}));
    poses.emplace_back("guard_crouch",
                       MakePose({-4, 58}, {6, 112}, {13, 135}, {26, 126}, {32, 131}, {-26, 9}, {30, 9}));
    return poses;
}

// The light attack: a jab with the lead hand, or a snap kick with the near
// leg at middle height.
FighterPose MakeLightStrike(bool brawler)
{
    if (brawler) return MakePose({4, 94}, {14, 156}, {21, 180}, {26, 146}, {96, 160}, {-24, 9}, {32, 9});
    FighterPose kick = MakePose({-2, 98}, {-8, 158}, {-3, 182}, {10, 146}, {26, 156}, {86, 64}, {-4, 9});
    kick.m_NearToes = {1.0, 0.2};
    return kick;
}

// The special move: gathering (low, hands drawn back), then the release: a
// double palm thrust, or a rising kick.
std::vector<std::pair<std::string, FighterPose>> MakeSpecial(bool brawler)
{
    std::vector<std::pair<std::string, FighterPose>> poses;
    poses.emplace_back("special_0",
                       MakePose({-6, 86}, {-10, 146}, {-2, 170}, {-24, 112}, {-10, 116}, {-32, 9}, {34, 9}));
    if (brawler) {
        FighterPose thrust = MakePose({12, 90}, {28, 148}, {36, 171}, {100, 140}, {96, 128}, {-30, 15}, {48, 9});
        thrust.m_NearToes = {1.0, -0.45};
        thrust.m_HairFlow = {-1.0, -0.1};
        poses.emplace_back("special_1", thrust);
    } else {
        FighterPose rise = MakePose({0, 108}, {-14, 168}, {-10, 192}, {-20, 150}, {10, 164}, {40, 196}, {-2, 9});
        rise.m_NearToes = {0.3, 1.0};
        rise.m_HairFlow = {-0.8, -0.8};
        poses.emplace_back("special_1", rise);
    }
    return poses;
}

// Struck while crouching: bent back over the heels.
FighterPose MakeCrouchDamage()
{
    FighterPose pose = MakePose({-8, 56}, {-20, 106}, {-30, 124}, {-30, 104}, {6, 90}, {-28, 9}, {26, 9});
    pose.m_FlgNearElbowUp = true;
    pose.m_HairFlow = {0.9, 0.3};
    return pose;
}

// Knocked out: thrown down backwards (the seat and the heels on the
// ground, the arms flung up), then lying on the back with the face up, one
// knee raised and the far arm flung over the head.
std::vector<std::pair<std::string, FighterPose>> MakeDown()
{
    std::vector<std::pair<std::string, FighterPose>> poses;
    FighterPose fall = MakePose({-4, 38}, {-48, 80}, {-66, 96}, {2, 126}, {-102, 88}, {44, 10}, {62, 30});
    fall.m_FlgNearElbowUp = true;
    fall.m_FlgFarElbowUp = true;
    fall.m_NearToes = {1.0, 0.6};
    fall.m_FarToes = {1.0, 0.8};
    fall.m_HairFlow = {1.0, 0.4};
    fall.m_FaceDirection = {0.6, 0.8};
    poses.emplace_back("down_0", fall);
    FighterPose lying = MakePose({16, 23}, {-46, 25}, {-70, 19}, {24, 9}, {-104, 15}, {96, 11}, {70, 31});
    lying.m_FlgNearElbowUp = true;
    lying.m_FlgFarElbowUp = true;
    lying.m_NearToes = {0.2, 1.0};
    lying.m_FarToes = {0.5, 1.0};
    lying.m_HairFlow = {-1.0, 0.6};
    lying.m_FaceDirection = {0.0, 1.0};
    poses.emplace_back("down_1", lying);
    return poses;
}

// A fighter's stock palette in colour 0: the entries its paletted images
// show when viewed as PNG files.
std::vector<std::uint8_t> MakeStockEntries(int fighter)
{
    const PngImage palette = PaletteGenerator::MakePalette(fighter, 0);
    return {palette.m_Pixels.begin(), palette.m_Pixels.begin() + PaletteGenerator::kWidth * 4};
}

// The canvas as the fighter's paletted image, or in direct colour without
// palette entries.
FighterSprite Finish(std::string name, const SpriteCanvas& canvas, const std::vector<std::uint8_t>& entries,
                     int originColumn, int originRow)
{
    FighterSprite sprite{std::move(name), entries.empty() ? canvas.Render() : canvas.RenderIndexed(), originColumn,
                         originRow, entries};
    return sprite;
}

FighterSprite DrawFigure(const std::string& name, const FighterBuild& build, const FighterPose& pose,
                         const std::vector<std::uint8_t>& entries)
{
    SpriteCanvas canvas(kFigureSize, kFigureSize, kFigureOriginColumn, kFigureOriginRow);
    PaintFighter(canvas, build, pose);
    return Finish(name, canvas, entries, kFigureOriginColumn, kFigureOriginRow);
}

FighterSprite DrawSpark(int frame, const HitSparkColours& colours, const std::vector<std::uint8_t>& entries = {})
{
    SpriteCanvas canvas(kSparkSize, kSparkSize, kSparkSize / 2, kSparkSize / 2);
    PaintHitSpark(canvas, frame, colours);
    return Finish("spark_" + std::to_string(frame), canvas, entries, kSparkSize / 2, kSparkSize / 2);
}

FighterSprite DrawGuardFlash(int frame, const HitSparkColours& colours)
{
    SpriteCanvas canvas(kSparkSize, kSparkSize, kSparkSize / 2, kSparkSize / 2);
    PaintGuardFlash(canvas, frame, colours);
    return {"flash_" + std::to_string(frame), canvas.Render(), kSparkSize / 2, kSparkSize / 2, {}};
}

} // namespace

std::vector<FighterSprite> DrawDemoFighter(int fighter)
{
    const bool brawler = fighter == 0;
    const FighterBuild build = brawler ? MakeBrawler() : MakeKicker();
    std::vector<std::pair<std::string, FighterPose>> poses = MakeCommonPoses();
    for (auto& pose : brawler ? MakePunch() : MakeKick()) poses.push_back(std::move(pose));
    for (auto& pose : MakeHit()) poses.push_back(std::move(pose));

    const std::vector<std::uint8_t> entries = MakeStockEntries(fighter);
    std::vector<FighterSprite> sprites;
    for (const auto& [name, pose] : poses) sprites.push_back(DrawFigure(name, build, pose, entries));
    const HitSparkColours spark = brawler
                                      ? HitSparkColours{{255, 252, 236, 193}, {255, 210, 60, 145}, {220, 84, 20, 131}}
                                      : HitSparkColours{{240, 255, 255, 193}, {112, 220, 255, 177}, {28, 84, 196, 69}};
    for (int frame = 0; frame < kHitSparkFrameCount; ++frame) sprites.push_back(DrawSpark(frame, spark, entries));

    // Added after the first seventeen, whose numbers stay.
    std::vector<std::pair<std::string, FighterPose>> more = MakeCrouchAndGuards();
    more.emplace_back("light_strike", MakeLightStrike(brawler));
    for (auto& pose : MakeSpecial(brawler)) more.push_back(std::move(pose));
    more.emplace_back("damage_crouch", MakeCrouchDamage());
    for (auto& pose : MakeDown()) more.push_back(std::move(pose));
    for (const auto& [name, pose] : more) sprites.push_back(DrawFigure(name, build, pose, entries));
    return sprites;
}

std::vector<FighterSprite> DrawCommonEffects()
{
    std::vector<FighterSprite> sprites;
    const HitSparkColours spark{{255, 255, 244}, {255, 232, 120}, {196, 120, 24}};
    for (int frame = 0; frame < kHitSparkFrameCount; ++frame) sprites.push_back(DrawSpark(frame, spark));
    const HitSparkColours flash{{250, 252, 255}, {150, 210, 255}, {40, 70, 150}};
    for (int frame = 0; frame < kGuardFlashFrameCount; ++frame) sprites.push_back(DrawGuardFlash(frame, flash));
    return sprites;
}

} // namespace application
