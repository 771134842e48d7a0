/*
 * Chooses the draw methods for a menu figure's images and sets up its smoke pass. GetDrawMethod
 * asks ReadOwner for the character and flag, then uses SelectSmokeRoute for body images and
 * SelectBase for the rest. The pass number is a reference, which lets the first pass ask for a
 * second. OnDraw feeds pass 1 a texture and a constant worked out from m_FrameCount, which
 * OnPreStep advances.
 */
#include "app/figure/FigureHook.h"

#include <array>

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjBank.h"
#include "app/battle/common/PlayerClut.h"
#include "app/scene/DrawMethodFactory.h"
#include "app/scene/NamedRTFactory.h"
#include "halde/HdDevice.h"
#include "halde/platform/DeviceBase.h"

namespace application::figure_detail {

namespace {

constexpr int kFirstBoss = 25;
constexpr int kSecondBoss = 26;
// Draw kinds: 0 the body, 8 the body in an alternative colour only, 2 the
// direct-colour parts, 6 the second boss's dark light.
constexpr int kBodyKind = 0;
constexpr int kAlternativeBodyKind = 8;
constexpr int kColourKind = 2;
constexpr int kDarkLightKind = 6;
constexpr int kPalettedImage = 1;

DrawMethodPtr FindInto(const char* method, const std::string& target)
{
    return DrawMethodFactory::GetInstance().Find(method, NamedRTFactory::GetInstance().FindIndex(target));
}

} // namespace

FigureHook::FigureHook(const std::string& sourceTarget, const std::string& smokeTarget)
    : m_ClutMethod(FindInto(kClutMethodName, sourceTarget)),
      m_BlendAddMethod(FindInto(kBlendAddMethodName, sourceTarget)),
      m_SmokeMethod(FindInto(kSmokeMethodName, smokeTarget)),
      m_SmokeMethod2(FindInto(kSmokeMethod2Name, smokeTarget)),
      m_DarkLightMethod(FindInto(kDarkLightMethodName, sourceTarget)),
      m_EffectTexture(PlayerClut::GetInstance().GetPatternTexture(kEffectPatternTexture))
{
}

void FigureHook::GetDrawMethod(DrawMethodPtr& method, AnimObj& obj, int drawKind, int imageKind, int, int& pass)
{
    // Cleared first, so that the early returns below leave the image without a method.
    method = nullptr;
    int character = 0;
    bool alternative = false;
    if (!ReadOwner(character, alternative)) return;
    if (drawKind == kBodyKind) {
        // The alternative colours of characters 0 and 3 replace their
        // paletted body parts with images of their own.
        if ((character == 0 || character == 3) && alternative && imageKind == kPalettedImage) return;
        method = SelectSmokeRoute(character, imageKind, pass);
        return;
    }
    // Kind 8 without the alternative flag goes on to SelectBase, which knows no such kind and
    // returns null.
    if (drawKind == kAlternativeBodyKind && alternative) {
        method = SelectSmokeRoute(character, imageKind, pass);
        return;
    }
    method = SelectBase(obj, character, drawKind, imageKind, pass);
}

// Pass 0 draws the image itself and raises pass to 1 whoever the character is; the bosses are told
// apart only in pass 1. For character 26 and a paletted image, pass 0 gives m_ClutMethod and pass
// 1 gives m_SmokeMethod. For character 5, pass 1 gives null.
DrawMethodPtr FigureHook::SelectSmokeRoute(int character, int imageKind, int& pass) const
{
    switch (pass) {
    case 0:
        // A second drawer is asked for: the bosses' smoke.
        pass = 1;
        return imageKind == kPalettedImage ? m_ClutMethod : m_BlendAddMethod;
    case 1:
        if (character == kFirstBoss) return m_SmokeMethod2;
        if (character == kSecondBoss) return m_SmokeMethod;
        return nullptr;
    default:
        return nullptr;
    }
}

DrawMethodPtr FigureHook::SelectBase(const AnimObj& obj, int character, int drawKind, int imageKind,
                                     int pass) const
{
    // pass is taken by value here, so this route cannot ask for a second pass.
    if (pass != 0) return nullptr;
    if (character == kSecondBoss && drawKind == kDarkLightKind) {
        const AnimObjBank* bank = obj.GetBank();
        // An object from the common effects bank falls through and ends with null, since kind 6 is
        // not the colour kind either.
        if (!bank || bank->GetName() != AnimObjBank::kCommonEffectBankName) return m_DarkLightMethod;
    }
    if (drawKind == kColourKind) return imageKind == kPalettedImage ? m_ClutMethod : m_BlendAddMethod;
    return nullptr;
}

void FigureHook::GetChildHook(halde::HdRefCountablePtr<AnimObjHook>& hook, AnimObj&, int)
{
    hook = halde::HdRefCountablePtr<AnimObjHook>(this);
}

std::array<float, 4> FigureHook::GetEffectConstant() const noexcept
{
    // The second value climbs in steps of 1/128 and starts again after 128 counts; the fourth is 1
    // on one count in 64. At count 192 they are 64 / 128 = 0.5 and 1. Both divisors are powers of
    // two, so the rhythm holds when the 32-bit counter wraps.
    return {0.0f, static_cast<float>(m_FrameCount % 128u) / 128.0f, 0.5f, m_FrameCount % 64u == 0 ? 1.0f : 0.0f};
}

void FigureHook::OnDraw(AnimObj&, halde::HdDevice& device, DrawMethodPtr&, int pass)
{
    halde::platform::DeviceBase* impl = device.GetImpl();
    // Other passes leave the texture stage and the register untouched.
    if (pass != 1 || !impl) return;
    impl->SetTexture(kEffectStage, m_EffectTexture.Get());
    const std::array<float, 4> effect = GetEffectConstant();
    impl->SetPixelShaderConstants(kEffectRegister, effect.data(), 1);
}

} // namespace application::figure_detail
