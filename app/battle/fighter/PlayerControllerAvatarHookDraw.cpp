// The body hook's draw methods and shader constants: which passes a
// fighter's images get and what each main pass binds. Drawing only; nothing
// here feeds the simulation (sin and cos of the standard library are fine).
#include <algorithm>
#include <cmath>

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjBank.h"
#include "app/battle/common/PlayerClut.h"
#include "app/battle/fighter/PlayerControllerAvatarHook.h"
#include "app/battle/fighter/PlayerPort.h"
#include "halde/HdDevice.h"
#include "halde/platform/DeviceBase.h"

namespace application {

namespace {

using Vec4 = std::array<float, 4>;

constexpr float kPi = 3.14159265f;
constexpr int kFirstBoss = 25;
constexpr int kSecondBoss = 26;
constexpr int kFirstAlternativeOnlyKind = 8;
constexpr int kLastAlternativeOnlyKind = 10;

// Texture stages of the fighter shaders (stage 3, the palette, is the
// drawer's).
constexpr int kPatternStage = 4;
constexpr int kLidStage = 5;
constexpr int kNoiseStage = 6;
// Pixel-shader registers.
constexpr int kSmokeRegister = 16;
constexpr int kModeRegister = 24;  // B[0..3]
constexpr int kTintRegister = 32;  // A[0..1]
constexpr int kColourMatrixRegister = 40;
constexpr int kDamageTintRegister = 44;  // P[0..3]

// Screen blend: for inputs from 0 to 1 the result stays from 0 to 1, so tints can be stacked
// without passing full strength. 0.5 with 0.125 gives 0.5625, and 0 with b gives b.
float Screen(float a, float b) { return a + b - a * b; }

bool IsBoss(int character) { return character == kFirstBoss || character == kSecondBoss; }

// The same characters as the rows of kCharacterModeRows. The two lists go together: a character
// with a rule but no entry here would have its mode rows computed while GetDrawMethod still picks
// the base method.
bool IsRedSkinCharacter(int character)
{
    switch (character) {
    case 0: case 1: case 2: case 13: case 14: case 16: case 23: case 24: case 26:
        return true;
    default:
        return false;
    }
}

// Attributes 0, 4 and 8 are left out: a special-damage look with one of them keeps the ordinary
// main pass, and its tints are never computed.
bool IsFireDamageAttribute(std::uint32_t attribute)
{
    return attribute == 1 || attribute == 2 || attribute == 3 || attribute == 5 || attribute == 6 || attribute == 7;
}

// Kinds 8, 9 and 10 draw like kinds 0, 3 and 2 in an alternative colour.
int MapAlternativeOnlyKind(int kind)
{
    switch (kind) {
    case 8: return 0;
    case 9: return 3;
    // Stands for kind 10, as GetDrawMethod calls this only for kinds 8 to 10.
    default: return 2;
    }
}

void BindTexture(halde::platform::DeviceBase& device, int stage, const halde::platform::TexturePtr& texture)
{
    device.SetTexture(stage, texture.Get());
}

// The special-damage look: a colour matrix and four tint rows by attribute.
struct DamageTints {
    std::array<float, 16> m_Matrix;
    std::array<Vec4, 4> m_Rows;
};

// Builds the rows from the frames left, which fade the look out, and the frames since it started,
// which drive the blinking. Attribute 7 is the fire-damage attribute without a case of its own, so
// it takes the default rows.
DamageTints MakeDamageTints(std::uint32_t attribute, std::uint32_t frames, std::uint32_t blinking)
{
    // The luma weights 0.299, 0.587 and 0.114, each repeated over three columns, turn a colour
    // into its grey value; the last row keeps alpha.
    constexpr std::array<float, 16> kGrey = {0.299f, 0.299f, 0.299f, 0.0f, 0.587f, 0.587f, 0.587f, 0.0f,
                                             0.114f, 0.114f, 0.114f, 0.0f, 0.0f,   0.0f,   0.0f,   1.0f};
    constexpr std::array<float, 16> kIdentity = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                                                 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    // Holds at 32/48, about 0.67, until 32 frames are left, then falls evenly to 0; 16 frames left
    // give 0.33.
    const float q = static_cast<float>(std::min(frames, 32u)) / 48.0f;
    const std::uint32_t b = blinking;
    // One cosine wave every 8 frames, split into its positive half cp and negative half cn, so at
    // most one of them is above 0. Count 0 gives cp 1 and cn 0, count 4 gives cp 0 and cn 1, and
    // at counts 2 and 6 both are practically 0.
    const float c = std::cos(kPi * static_cast<float>(b & 7u) / 4.0f);
    const float cp = std::max(c, 0.0f);
    const float cn = std::max(-c, 0.0f);
    // A sawtooth that climbs from 0 to 31/32 and drops back every 32 frames.
    const float blink31 = static_cast<float>(b & 31u) / 32.0f;
    DamageTints tints{kGrey, {}};
    switch (attribute) {
    case 1:
        tints.m_Rows = {Vec4{cp, cp, cp, q}, Vec4{cn, cn, 0.0f, q}, Vec4{1.0f, 0.0f, 0.0f, 0.75f},
                        Vec4{1.0f, 0.5f, 0.0f, blink31}};
        break;
    case 2:
        tints.m_Rows = {Vec4{cp, cp, cp, q}, Vec4{0.0f, cn, 0.0f, q}, Vec4{0.0f, 1.0f, 0.0f, 1.0f},
                        Vec4{0.0f, 1.0f, 0.0f, blink31}};
        break;
    case 3: {
        // Rows 0 and 1 swap between full and zero every frame, while the green of row 2 steps
        // through 0, 0.5 and 1. The whole pattern repeats after 6 frames. This is the one
        // attribute that keeps the image's own colours, through the identity matrix.
        const float t = static_cast<float>(b & 1u);
        tints.m_Matrix = kIdentity;
        tints.m_Rows = {Vec4{t, t, t, q}, Vec4{1.0f - t, 1.0f - t, 1.0f - t, 0.0f},
                        Vec4{0.0f, static_cast<float>(b % 3u) * 0.5f, 1.0f, 1.0f}, Vec4{}};
        break;
    }
    case 5:
        tints.m_Rows = {Vec4{cp, cp, cp, q}, Vec4{cn, cn, cn, 0.0f}, Vec4{0.0f, 0.0f, 0.0f, 0.75f},
                        Vec4{0.1f, 0.1f, 0.1f, static_cast<float>(b & 15u) / 32.0f}};
        break;
    case 6:
        // Fades in as well as out: the strength is the smaller of q and a 16-frame ramp. With 32
        // or more frames left, count 8 gives 0.5, and from count 11 on (11/16 is above 0.67) q is
        // the limit.
        tints.m_Rows = {Vec4{1.0f, 1.0f, 1.0f, std::min(q, static_cast<float>(std::min(b, 16u)) / 16.0f)}, Vec4{},
                        Vec4{0.0f, 0.0f, 1.0f, 1.0f}, Vec4{}};
        break;
    default:
        tints.m_Rows = {Vec4{cp, cp, cp, q}, Vec4{cn, cn, 0.0f, q}, Vec4{1.0f, 0.0f, 1.0f, 0.75f},
                        Vec4{1.0f, 0.0f, 1.0f, blink31}};
        break;
    }
    return tints;
}


// What a character's own mode draws with: the device and pattern textures,
// the mode's level, timer and count-down, its fade weight (0..1 over 30
// frames) and sweep, whether the fire-damage look is on; and the tint (A)
// and mode (B) rows it writes.
struct CharacterModeFrame {
    halde::platform::DeviceBase& m_Device;
    const std::array<halde::platform::TexturePtr, 5>& m_Textures;
    std::uint32_t m_Level;
    std::uint32_t m_Timer;
    std::uint32_t m_CountDown;
    float m_Weight;
    float m_Sweep;
    bool m_FlgFireDamage;
    // References to the arrays of SetMainPassConstants: a rule changes them in place, on top of
    // what the special-command flash already wrote, and they are uploaded after it returns.
    std::array<Vec4, 2>& m_Tint;
    std::array<Vec4, 4>& m_Mode;
};

using CharacterModeRule = void (*)(CharacterModeFrame&);

// A pulse of the mode colour's strength over 128 or 64 frames.
float Pulse(std::uint32_t timer, std::uint32_t mask, float halfPeriod)
{
    // Runs between 0 and 1, starting at 0.5. The mask plus one must be twice the half period, or
    // the wave jumps where the timer wraps: with 127 and 64, timer 32 gives 1, 96 gives 0 and 128
    // is back at 0.5.
    return std::sin(kPi * static_cast<float>(timer & mask) / halfPeriod) * 0.5f + 0.5f;
}

void CharacterMode0(CharacterModeFrame& f)
{
    // Under the fire-damage look the mode rows stay zero, so the damage tints are not mixed with
    // the mode colour. The rules of characters 13, 14, 16 and 23 have no such test and write their
    // rows in both cases.
    if (f.m_FlgFireDamage) return;
    // Replaces pattern texture 2, which SetMainPassConstants bound to this stage just before the
    // rule ran.
    BindTexture(f.m_Device, kPatternStage, f.m_Textures[1]);
    // The last component is the strength: it swings between 0.75 and 1 with the pulse, scaled by
    // the fade weight.
    f.m_Mode[2] = {0.9f, 0.9f, 1.0f, (1.0f - Pulse(f.m_Timer, 127u, 64.0f) * 0.25f) * f.m_Weight};
    f.m_Mode[3] = {0.0f, f.m_Sweep, 0.0f, 0.0f};
}

void CharacterMode1(CharacterModeFrame& f)
{
    if (f.m_FlgFireDamage) return;
    f.m_Mode[2] = {0.0f, 0.0f, 0.0f, (1.0f - Pulse(f.m_Timer, 63u, 32.0f) * 0.25f) * f.m_Weight};
    f.m_Mode[3] = {0.0f, f.m_Sweep, 0.0f, 0.0f};
}

void CharacterMode2(CharacterModeFrame& f)
{
    if (f.m_FlgFireDamage) return;
    // One pulse drives both parts in opposite directions: at its peak with full weight the mode
    // strength is lowest, 0.875, and the tint highest, 0.25 red and 0.125 green. Screen adds that
    // tint to a running flash instead of replacing it.
    const float e = Pulse(f.m_Timer, 63u, 32.0f);
    f.m_Mode[2] = {1.0f, 0.5f, 0.0f, (1.0f - e * 0.125f) * f.m_Weight};
    f.m_Mode[3] = {0.0f, f.m_Sweep, 0.0f, 0.0f};
    f.m_Tint[0][0] = Screen(f.m_Tint[0][0], e * f.m_Weight * 0.25f);
    f.m_Tint[0][1] = Screen(f.m_Tint[0][1], e * f.m_Weight * 0.125f);
}

// Levels 1..6 blend from the row below to their own over 12 frames.
void CharacterMode13(CharacterModeFrame& f)
{
    static constexpr std::array<Vec4, 7> kRows = {
        Vec4{1.0f, 0.0f, 0.0f, 0.0f}, Vec4{1.0f, 0.0f, 0.0f, 0.2f}, Vec4{1.0f, 0.0f, 0.0f, 0.4f},
        Vec4{1.0f, 0.0f, 0.0f, 0.6f}, Vec4{0.5f, 0.0f, 0.5f, 0.6f}, Vec4{0.0f, 0.0f, 1.0f, 0.6f},
        Vec4{0.5f, 0.5f, 1.0f, 0.6f}};
    // The rule runs only for a level other than 0, so level - 1 never goes below the first row.
    // Levels above 6 draw as 6.
    const std::uint32_t level = std::min(f.m_Level, 6u);
    const Vec4& to = kRows[level];
    const Vec4& from = kRows[level - 1];
    // OnFrameBegin restarts the timer when the level changes, so each change blends anew. The
    // start is the row below the new level, whatever the old level was: going from 4 to 3 blends
    // from row 2. Level 2 at timer 6 has strength 0.2 + 0.2 * 0.5 = 0.3.
    const float t = static_cast<float>(std::min(f.m_Timer, 12u)) / 12.0f;
    for (std::size_t i = 0; i < 4; ++i) f.m_Mode[0][i] = from[i] + (to[i] - from[i]) * t;
}

void CharacterMode14(CharacterModeFrame& f)
{
    // Each level adds a fifth: red falls while blue and strength rise. Level 2 gives 0.88, 0, 0.2
    // and 0.4; level 5 gives 0.7, 0, 0.5 and 1.
    const float level = static_cast<float>(f.m_Level) / 5.0f;
    f.m_Mode[0] = {std::max(1.0f - 0.3f * level, 0.0f), 0.0f, 0.5f * level, level};
}

void CharacterMode16(CharacterModeFrame& f)
{
    // Fades in to a strength of 0.4 over 30 frames, 0.2 at frame 15. It reads neither the weight
    // nor the count-down, so it does not fade out before the mode ends.
    f.m_Mode[0] = {0.7f, 0.25f, 0.9f, 0.4f * static_cast<float>(std::min(f.m_Timer, 30u)) / 30.0f};
}

void CharacterMode23(CharacterModeFrame& f)
{
    const std::uint32_t u = f.m_Timer;
    const std::uint32_t c = f.m_CountDown;
    // Writes a single component: a rise over the first 30 frames, a fall over the last 30, and 1
    // between. Timer 15 gives 0.5, and a count-down of 6 later on gives 0.2. The rise is tested
    // first, so in a very short mode it hides the fall.
    f.m_Mode[3][3] = u < 31 ? static_cast<float>(u) / 30.0f : c < 30 ? static_cast<float>(c) / 30.0f : 1.0f;
}

void CharacterMode24(CharacterModeFrame& f)
{
    if (f.m_FlgFireDamage) return;
    BindTexture(f.m_Device, kPatternStage, f.m_Textures[1]);
    const float e = Pulse(f.m_Timer, 127u, 64.0f);
    // The first component steps through 0, 1/3, 2/3 and 1, one step a frame, and starts again
    // every 4 frames.
    f.m_Mode[1] = {static_cast<float>(f.m_Timer & 3u) / 3.0f, 0.0f, 0.0f, 1.0f};
    f.m_Mode[2] = {0.0f, 1.0f, 0.0f, (1.0f - e * 0.25f) * f.m_Weight};
    f.m_Mode[3] = {0.0f, f.m_Sweep, 0.0f, 0.0f};
}

void CharacterMode26(CharacterModeFrame& f)
{
    if (f.m_FlgFireDamage) return;
    BindTexture(f.m_Device, kPatternStage, f.m_Textures[1]);
    f.m_Mode[1] = {0.0f, 0.0f, 0.0f, 0.4f};
    // Drops the flash written before the rule. The tint for consumed CC power is added after the
    // rule and still shows.
    f.m_Tint[0] = {};
}

// The characters whose own mode changes the main pass, one row each; the
// others draw their mode with the pattern and lid textures alone.
struct CharacterModeRow {
    std::int32_t m_AvatarID;
    CharacterModeRule m_Rule;
};

constexpr std::array<CharacterModeRow, 9> kCharacterModeRows = {{
    {0, &CharacterMode0},
    {1, &CharacterMode1},
    {2, &CharacterMode2},
    {13, &CharacterMode13},
    {14, &CharacterMode14},
    {16, &CharacterMode16},
    {23, &CharacterMode23},
    {24, &CharacterMode24},
    {26, &CharacterMode26},
}};

// Null for a character without a row; the caller then leaves the mode rows at zero.
CharacterModeRule FindCharacterModeRule(std::int32_t avatarID)
{
    for (const CharacterModeRow& row : kCharacterModeRows) {
        if (row.m_AvatarID == avatarID) return row.m_Rule;
    }
    return nullptr;
}

} // namespace

// The pointers are also identities: SetMainPassConstants compares the method being drawn with them
// to decide which constants to set. GetDrawMethod must therefore hand out these same objects.
PlayerController::AvatarHook::DrawMethods::DrawMethods()
    : m_CCModeBase(FighterDrawMethodSet::FindMethod("fighter_ccmode_base")),
      m_CCModeAlter(FighterDrawMethodSet::FindMethod("fighter_ccmode_alter")),
      m_FireDamage(FighterDrawMethodSet::FindMethod("fighter_fire_damage")),
      m_RedSkin(FighterDrawMethodSet::FindMethod("fighter_redskin")),
      m_MorvaneCover(FighterDrawMethodSet::FindMethod("fighter_morvane_cover")),
      m_DarkSmokeClut(FighterDrawMethodSet::FindMethod("fighter_darksmoke_clut")),
      m_DarkSmokeMorvane(FighterDrawMethodSet::FindMethod("fighter_darksmoke_morvane")),
      m_LightDark(FighterDrawMethodSet::FindMethod("fx_light0_dark")),
      m_SolidDark(FighterDrawMethodSet::FindMethod("fx_solid0_dark")),
      m_SolidDarkIntoSfx(FighterDrawMethodSet::FindMethodInto("fx_solid0_dark", "battle_sfx1"))
{
}

PlayerController::AvatarHook::PatternTextures PlayerController::AvatarHook::TakePatternTextures()
{
    PatternTextures textures;
    const PlayerClut& store = PlayerClut::GetInstance();
    // The array has five entries, so the store's count must not be larger than that.
    for (int i = 0; i < PlayerClut::kPatternTextureCount; ++i) {
        textures[static_cast<std::size_t>(i)] = store.GetPatternTexture(i);
    }
    return textures;
}

// Chooses in order: the dark look for kinds 1 to 4, the cover for kinds 6 and 7, then the set's
// own entry. A dark image of another kind goes on to the later choices.
DrawMethodPtr PlayerController::AvatarHook::SelectBaseDrawMethod(const AnimObj& obj, int kind, int type,
                                                                 int pass) const
{
    if (pass != 0) return nullptr;
    const AnimObjBank* bank = obj.GetBank();
    // The boss's own images are dark unless they come from the common effect bank; an image
    // without a bank counts as the boss's own.
    bool dark = m_AvatarID == kSecondBoss && !(bank && bank->GetName() == AnimObjBank::kCommonEffectBankName);
    if (!dark) {
        const PlayerController* controller = GetController();
        // Without a controller the opponent is -1, which matches no character, so only the boss's
        // own images can be dark.
        const int opponent =
            controller ? PlayerPort::GetInstance().GetPlayer(1 - controller->GetSide()).GetCharacterId() : -1;
        // Against the boss, only green actions of this fighter turn dark. The limit and the bank
        // are tested before the bank is asked about the action.
        dark = opponent == kSecondBoss && obj.m_CurrentAction < AnimObjBank::kGreenActionLimit && bank &&
               bank->IsGreenAction(obj.m_CurrentAction);
    }
    if (dark) {
        switch (kind) {
        case 1:
        case 2:
            return m_DrawMethods.m_LightDark;
        case 3:
            return m_DrawMethods.m_SolidDark;
        case 4:
            return m_DrawMethods.m_SolidDarkIntoSfx;
        default:
            break;
        }
    }
    if (kind == 6 || kind == 7) return m_DrawMethods.m_MorvaneCover;
    return SelectDrawParamByImageKind(m_DrawMethodSet, obj, kind, type);
}

// Both method and pass are in and out values. A paletted body image moves pass from 0 to 1 to 2,
// where it stays; other images leave it as it came. Where a branch returns without a choice,
// method keeps the value the caller gave it.
void PlayerController::AvatarHook::GetDrawMethod(DrawMethodPtr& method, AnimObj& obj, int drawKind, int imageType,
                                                 int /*textureAttribute*/, int& pass)
{
    const PlayerController* controller = GetController();
    const bool alternative = controller && controller->m_isAlternativeColor;
    int kind = drawKind;
    if (drawKind >= kFirstAlternativeOnlyKind && drawKind <= kLastAlternativeOnlyKind) {
        // Without an alternative colour the base choice draws nothing for them.
        if (!alternative) {
            method = SelectBaseDrawMethod(obj, drawKind, imageType, pass);
            return;
        }
        // From here on the image is treated as the mapped kind and goes through the same passes as
        // kind 0, so its paletted images also get the damage, CC and mode looks.
        kind = MapAlternativeOnlyKind(drawKind);
    } else if (drawKind == 0) {
        // Parts of the figure that the alternative colours and the boss 25
        // replace with images of their own.
        if ((m_AvatarID == 0 || m_AvatarID == 3) && alternative && imageType == 1) return;
        if (m_AvatarID == kFirstBoss && imageType == 2) return;
    } else {
        // As with kind 0 above, these images are skipped by leaving method untouched.
        if ((drawKind == 2 || drawKind == 3) && m_AvatarID == 3 && alternative && imageType == 2) return;
        method = SelectBaseDrawMethod(obj, drawKind, imageType, pass);
        return;
    }

    switch (pass) {
    case 0:
        if (imageType != 1) {
            method = SelectBaseDrawMethod(obj, kind, imageType, 0);
            return;
        }
        // The order is the priority: fire damage beats everything, the CC base look applies only
        // while no mode level is on, and the red skin only while one is. A character in a mode but
        // without red skin falls through to the base choice.
        if (m_SpecialDamageFrameCount != 0 && IsFireDamageAttribute(m_SpecialDamageAttribute)) {
            method = m_DrawMethods.m_FireDamage;
        } else if (controller && m_AvatarDependModeTrack == 0 &&
                   (controller->m_CCPower.m_FlgConsumeMode || m_OnlyNormalCommandFrameCountTrack != 0 ||
                    m_SpecialCommandStartCountDownTimer != 0)) {
            method = m_DrawMethods.m_CCModeBase;
        } else if (controller && m_AvatarDependModeTrack != 0 && IsRedSkinCharacter(m_AvatarID)) {
            method = m_DrawMethods.m_RedSkin;
        } else {
            method = SelectBaseDrawMethod(obj, kind, 1, 0);
        }
        // Set after the choice, because the passes are chained: pass 1 follows whichever look was
        // taken.
        pass = 1;
        return;
    case 1:
        // Depends on the CC power alone, so the overlay is also drawn over the fire-damage and
        // red-skin looks. When no power is consumed, method stays as it came but pass still moves
        // on, so that the smoke pass is reached.
        if (controller && controller->m_CCPower.m_FlgConsumeMode) method = m_DrawMethods.m_CCModeAlter;
        pass = 2;
        return;
    case 2:
        if (m_AvatarID == kFirstBoss) method = m_DrawMethods.m_DarkSmokeMorvane;
        if (m_AvatarID == kSecondBoss) method = m_DrawMethods.m_DarkSmokeClut;
        return;
    default:
        return;
    }
}

void PlayerController::AvatarHook::OnDraw(AnimObj& /*obj*/, halde::HdDevice& device, DrawMethodPtr& method, int pass)
{
    if (pass == 0) {
        const bool boss = IsBoss(m_AvatarID);
        // A boss's own main pass does not see its own flag; whatever is
        // drawn after it in the frame does.
        if (boss) FighterDrawMethodSet::SetBossDrawn(false);
        SetMainPassConstants(device, method.Get());
        if (boss) FighterDrawMethodSet::SetBossDrawn(true);
        return;
    }
    halde::platform::DeviceBase* impl = device.GetImpl();
    // Pass 1 binds nothing of its own here.
    if (pass != 2 || !impl) return;
    BindTexture(*impl, kPatternStage, m_PatternTextures[4]);
    const std::uint32_t n = m_NoFreezeFrameCounter;
    // The second value scrolls through 0 to 127/128 every 128 frames, and the last is 1 on one
    // count in 64: count 64 gives 0.5 and 1. The counter advances in OnPreStep, so the smoke
    // stands still whenever that step does not run.
    const float smoke[4] = {0.0f, static_cast<float>(n & 127u) / 128.0f, 0.5f, (n & 63u) == 0 ? 1.0f : 0.0f};
    impl->SetPixelShaderConstants(kSmokeRegister, smoke, 1);
}

// Builds the tint rows a and mode rows b from zero, lets flash, mode, CC tint and lids write to
// them in that order, and uploads them. The order matters, since later steps blend with or replace
// earlier ones.
void PlayerController::AvatarHook::SetMainPassConstants(halde::HdDevice& device, const DrawMethod* method) const
{
    halde::platform::DeviceBase* impl = device.GetImpl();
    if (!impl) return;
    const DrawMethods& own = m_DrawMethods;
    const bool fireDamage = method && method == own.m_FireDamage.Get();
    // Only these four methods get the light constants set here; for others, or for a null method,
    // those registers are left alone.
    if (method && (method == m_DrawMethodSet.GetMethod(FighterDrawMethodSet::kInBattle).Get() ||
                   method == own.m_CCModeBase.Get() || fireDamage || method == own.m_RedSkin.Get())) {
        m_DrawMethodSet.SetBattleLightConstants(device);
    }
    const PatternTextures& t = m_PatternTextures;
    // Both arrays start at zero and are uploaded on every call that has a device, so no tint or
    // mode colour of a previously drawn image carries over.
    std::array<Vec4, 2> a{};
    std::array<Vec4, 4> b{};

    // The flash of a special command.
    if (const std::uint32_t k = m_SpecialCommandStartCountDownTimer; k != 0) {
        BindTexture(*impl, kLidStage, t[3]);
        BindTexture(*impl, kNoiseStage, t[0]);
        // A flicker inside a fade: f goes 1, 0, 1/3, 2/3 as the count falls from a multiple of 4,
        // and time shrinks with the frames left. At 18 frames left f is 1/3 and time 0.5, so a
        // sixth of the colour remains.
        const float f = 1.0f - static_cast<float>(k & 3u) / 3.0f;
        const float time = static_cast<float>(k) / 36.0f;
        const halde::HdVector3& colour = m_SpecialCommandStartColor;
        a[0] = {f * colour.m_Impl.x * time, f * colour.m_Impl.y * time, f * colour.m_Impl.z * time, 0.0f};
    }

    // The character's own mode.
    if (const std::uint32_t m = m_AvatarDependModeTrack; m != 0) {
        // Defaults for every mode; a rule may bind another pattern texture over the first.
        BindTexture(*impl, kPatternStage, t[2]);
        BindTexture(*impl, kLidStage, t[3]);
        const std::uint32_t u = m_AvatarDependModeTimer;
        const std::uint32_t c = m_AvatarDependModeCountDownTimer;
        // The smallest of the three gives both fades: the timer limits the weight at the start,
        // the count-down at the end. Timer 100 with 15 frames left gives 0.5.
        const float w = static_cast<float>(std::min({u, c, 30u})) / 30.0f;
        // Filled by position, so the values must keep the order of the struct's members.
        CharacterModeFrame frame{*impl, t, m, u, c, w, static_cast<float>(u & 63u) / 64.0f, fireDamage, a, b};
        if (const CharacterModeRule rule = FindCharacterModeRule(m_AvatarID)) rule(frame);
    }
    impl->SetPixelShaderConstants(kModeRegister, b[0].data(), 1);
    impl->SetPixelShaderConstants(kModeRegister + 1, b[1].data(), 1);
    impl->SetPixelShaderConstants(kModeRegister + 2, b[2].data(), 1);
    impl->SetPixelShaderConstants(kModeRegister + 3, b[3].data(), 1);

    // The tint of the CC power being consumed, by the share left.
    const PlayerController* controller = GetController();
    // The test of the base value keeps the division below from dividing by zero.
    if (controller && controller->m_CCPower.m_FlgConsumeMode && controller->m_CCPower.m_NormalizeBaseValue > 0.0f) {
        // A value of 300 on a base of 1000 gives 0.3, the middle band. The bounds belong to the
        // lower band: exactly 0.4 is in the middle one, exactly 0.2 in the last, and 0 gets no
        // tint.
        const float r = controller->m_CCPower.m_Value / controller->m_CCPower.m_NormalizeBaseValue;
        if (r > 0.4f) {
            a[0][1] = Screen(a[0][1], 0.125f);
            a[0][2] = Screen(a[0][2], 0.125f);
        } else if (r > 0.2f) {
            // Replaces the whole row, so a flash or mode tint does not show in this band; the
            // other two bands blend with it.
            a[0] = {0.125f, 0.125f, 0.0f, 0.0f};
        } else if (r > 0.0f) {
            a[0][0] = Screen(a[0][0], 0.125f);
        }
    }

    // The lids while only normal commands are allowed.
    if (const std::uint32_t track = m_OnlyNormalCommandFrameCountTrack; track != 0) {
        BindTexture(*impl, kLidStage, t[3]);
        const std::uint32_t v = m_OnlyNormalCommandTimer;
        // The second value scrolls backwards, wrapping every 256 frames. The last fades the lids
        // in over 30 frames and out as the tracked count drops below 30: timer 10 with 100 left
        // gives 1/3.
        a[1] = {0.0f, -static_cast<float>(v & 255u) / 256.0f, 0.0f,
                static_cast<float>(std::min({track, v, 30u})) / 30.0f};
    }
    impl->SetPixelShaderConstants(kTintRegister, a[0].data(), 1);
    impl->SetPixelShaderConstants(kTintRegister + 1, a[1].data(), 1);
    // Bound even when no flash, mode or lid is active, so this stage holds the same texture for
    // every main pass.
    BindTexture(*impl, kLidStage, t[3]);

    // The matrix and damage rows are set only for the fire-damage method; other methods leave
    // those registers as they were.
    if (!fireDamage) return;
    BindTexture(*impl, kNoiseStage, t[0]);
    const DamageTints tints =
        MakeDamageTints(m_SpecialDamageAttribute, m_SpecialDamageFrameCount, m_SpecialDamageBlinking);
    // One matrix fills four registers, 40 to 43, directly below the four tint rows.
    impl->SetPixelShaderMatrices(kColourMatrixRegister, tints.m_Matrix.data(), 1);
    for (int i = 0; i < 4; ++i) {
        impl->SetPixelShaderConstants(kDamageTintRegister + i, tints.m_Rows[static_cast<std::size_t>(i)].data(), 1);
    }
}

} // namespace application
