/*
 * Resolves the draw methods and light colours of fighter images by name once, then picks among
 * them per image. The constructor fills the slots from kEntryNames; SelectDrawEntryByImageKind
 * turns an image's kind and type into an index, and SelectDrawParamByImageKind fetches that slot.
 * Light colours are held by pointer and read at upload time, so a later change of colour reaches
 * the shader without building a new set. The boss flag is shared by all sets.
 */
#include "app/battle/fighter/FighterDrawMethodSet.h"

#include <cmath>

#include "app/anim/AnimObj.h"
#include "app/scene/DrawMethodFactory.h"
#include "app/scene/NamedRTFactory.h"
#include "app/scene/SceneManager.h"
#include "halde/HdDevice.h"
#include "halde/platform/DeviceBase.h"

namespace application {

namespace {

bool s_FlgBossDrawn = false;

constexpr int kHsvVariable = 6;

// Each method entry's declaration and, for the effect targets, the named
// render target it draws into (null: the declared one).
struct EntryName {
    const char* m_Method;
    const char* m_RenderTarget;
};
// Rows follow the order of the Entry enum, since the entry number is the index: entry 3
// (kLightIntoLfx) reads row 3, fx_light0_na into battle_lfx1. Reordering one without the other
// would pair entries with the wrong methods.
constexpr EntryName kEntryNames[FighterDrawMethodSet::kNone] = {
    {"fighter_in_battle", nullptr},
    {"fighter_full_color", nullptr},
    {"fx_light0_na", nullptr},
    {"fx_light0_na", "battle_lfx1"},
    {"fx_solid0_na", nullptr},
    {"fx_solid0_na", "battle_sfx1"},
    {"fx_light0_na_modify_hsv", nullptr},
    {"fx_light0_na_modify_hsv", "battle_lfx1"},
    {"fx_solid0_na_modify_hsv", nullptr},
    {"fx_solid0_na_modify_hsv", "battle_sfx1"},
};

// An unset colour still uploads four zeros, so the register does not keep what an earlier upload
// left there.
void SetFloat4(halde::platform::DeviceBase& device, int reg, const SceneShaderFloat4Ptr& value)
{
    float floats[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (value) {
        const halde::HdVector4& v = value->GetValue();
        floats[0] = v.m_Impl.x;
        floats[1] = v.m_Impl.y;
        floats[2] = v.m_Impl.z;
        floats[3] = v.m_Impl.w;
    }
    device.SetPixelShaderConstants(reg, floats, 1);
}

} // namespace

DrawMethodPtr FighterDrawMethodSet::FindMethod(const char* name)
{
    DrawMethodFactory& factory = DrawMethodFactory::GetInstance();
    const DrawMethodDeclaration* declaration = factory.FindDeclaration(name);
    return declaration ? factory.GetOrCreate(name, *declaration) : nullptr;
}

DrawMethodPtr FighterDrawMethodSet::FindMethodInto(const char* name, const char* renderTarget)
{
    return DrawMethodFactory::GetInstance().Find(name, NamedRTFactory::GetInstance().FindIndex(renderTarget));
}

DrawMethodPtr FighterDrawMethodSet::FindEntryMethod(int entry)
{
    // kNone is turned away too, because the name table only has rows 0 to 9.
    if (entry < 0 || entry >= kNone) return nullptr;
    const EntryName& name = kEntryNames[entry];
    return name.m_RenderTarget ? FindMethodInto(name.m_Method, name.m_RenderTarget) : FindMethod(name.m_Method);
}

FighterDrawMethodSet::FighterDrawMethodSet()
{
    // The loop stops before kNone, so slot 10 stays empty yet remains a valid index for GetMethod.
    for (int entry = 0; entry < kNone; ++entry) m_Methods[static_cast<std::size_t>(entry)] = FindEntryMethod(entry);
    SceneManager& scenes = SceneManager::GetInstance();
    m_LightDiffuse = scenes.FindShaderFloat4("battle_light_color_diffuse");
    m_LightAmbient = scenes.FindShaderFloat4("battle_light_color_ambient");
    m_LightSpecular = scenes.FindShaderFloat4("battle_light_color_specular");
}

// The slots can still be indexed afterwards but hold nothing, and light colours uploaded after
// this are zeros. The boss flag is left as it is.
void FighterDrawMethodSet::Release()
{
    for (DrawMethodPtr& method : m_Methods) method.Reset();
    m_LightDiffuse.Reset();
    m_LightAmbient.Reset();
    m_LightSpecular.Reset();
}

void FighterDrawMethodSet::SetBattleLightConstants(halde::HdDevice& device) const
{
    halde::platform::DeviceBase* impl = device.GetImpl();
    if (!impl) return;
    SetFloat4(*impl, kLightDiffuseRegister, m_LightDiffuse);
    SetFloat4(*impl, kLightAmbientRegister, m_LightAmbient);
    SetFloat4(*impl, kLightSpecularRegister, m_LightSpecular);
    const float v = s_FlgBossDrawn ? 1.0f : 0.0f;
    const float boss[4] = {v, v, v, v};
    impl->SetPixelShaderConstants(kBossFlagRegister, boss, 1);
}

void FighterDrawMethodSet::SetBossDrawn(bool drawn) noexcept { s_FlgBossDrawn = drawn; }

bool FighterDrawMethodSet::IsBossDrawn() noexcept { return s_FlgBossDrawn; }

int SelectDrawEntryByImageKind(const AnimObj& obj, int kind, int type)
{
    // Strictly above 1 in size: 1.0 and -1.0 keep the plain method, -1.5 takes the HSV one. Kind 0
    // ignores this result.
    const bool hsv = std::fabs(obj.m_AnimVariableSet[kHsvVariable].m_Value) > 1.0f;
    switch (kind) {
    case 0:
        return type == 1 ? FighterDrawMethodSet::kInBattle : FighterDrawMethodSet::kFullColour;
    case 1:
        return hsv ? FighterDrawMethodSet::kLightHsv : FighterDrawMethodSet::kLight;
    case 2:
        return hsv ? FighterDrawMethodSet::kLightHsvIntoLfx : FighterDrawMethodSet::kLightIntoLfx;
    case 3:
        return hsv ? FighterDrawMethodSet::kSolidHsv : FighterDrawMethodSet::kSolid;
    case 4:
        return hsv ? FighterDrawMethodSet::kSolidHsvIntoSfx : FighterDrawMethodSet::kSolidIntoSfx;
    default:
        return FighterDrawMethodSet::kNone;
    }
}

// The reference points into the set's own array, so it must not outlive the set, and Release
// empties what it refers to.
const DrawMethodPtr& SelectDrawParamByImageKind(const FighterDrawMethodSet& set, const AnimObj& obj, int kind,
                                                int type)
{
    return set.GetMethod(SelectDrawEntryByImageKind(obj, kind, type));
}

} // namespace application
