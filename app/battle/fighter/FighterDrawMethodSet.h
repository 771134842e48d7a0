#pragma once

#include <array>
#include <cstddef>

#include "app/scene/DrawMethod.h"
#include "app/scene/SceneShaderFloat4.h"

namespace halde {
class HdDevice;
}

namespace application {

class AnimObj;

// The draw methods of fighter images and effects and the battle light
// colours, looked up by name once, when the set is built; a name the scene
// configuration does not declare leaves its entry empty, and an empty entry
// draws nothing. Entry 10 is always empty: image kinds above 4 select it.
// The fighters' body hooks and the common hit-effect hook each hold one.
// Game thread only.
class FighterDrawMethodSet {
public:
    enum Entry : int {
        kInBattle = 0,         // "fighter_in_battle"
        kFullColour = 1,       // "fighter_full_color"
        kLight = 2,            // "fx_light0_na"
        kLightIntoLfx = 3,     // "fx_light0_na" into "battle_lfx1"
        kSolid = 4,            // "fx_solid0_na"
        kSolidIntoSfx = 5,     // "fx_solid0_na" into "battle_sfx1"
        kLightHsv = 6,         // "fx_light0_na_modify_hsv"
        kLightHsvIntoLfx = 7,  // the same into "battle_lfx1"
        kSolidHsv = 8,         // "fx_solid0_na_modify_hsv"
        kSolidHsvIntoSfx = 9,  // the same into "battle_sfx1"
        kNone = 10,
        kMethodCount = 11,
    };
    // Pixel-shader registers of the light colours and the boss flag.
    static constexpr int kLightDiffuseRegister = 16;
    static constexpr int kLightAmbientRegister = 17;
    static constexpr int kLightSpecularRegister = 18;
    static constexpr int kBossFlagRegister = 19;

    // Looks every entry up (the draw-method factory and the scene manager
    // must exist).
    FighterDrawMethodSet();
    ~FighterDrawMethodSet() = default;
    FighterDrawMethodSet(const FighterDrawMethodSet&) = delete;
    FighterDrawMethodSet& operator=(const FighterDrawMethodSet&) = delete;

    // Drops every reference.
    void Release();

    const DrawMethodPtr& GetMethod(int entry) const { return m_Methods[static_cast<std::size_t>(entry)]; }

    // Registers 16 to 18 the diffuse, ambient and specular light colours as
    // they stand now (0 when undeclared), register 19 the boss flag as
    // (v, v, v, v), v 1 when set.
    void SetBattleLightConstants(halde::HdDevice& device) const;

    // The boss-drawn flag: set once the main pass of a boss (character 25
    // or 26) was drawn, cleared by the player port at each input frame.
    // One for the program.
    static void SetBossDrawn(bool drawn) noexcept;
    static bool IsBossDrawn() noexcept;

    // A draw method of the default render target, or of the named target
    // (index 0 when that target is not declared); null when undeclared.
    static DrawMethodPtr FindMethod(const char* name);
    static DrawMethodPtr FindMethodInto(const char* name, const char* renderTarget);
    // The method an entry (0..10) names, looked up now; null for entry 10.
    static DrawMethodPtr FindEntryMethod(int entry);

private:
    std::array<DrawMethodPtr, kMethodCount> m_Methods;
    SceneShaderFloat4Ptr m_LightDiffuse;
    SceneShaderFloat4Ptr m_LightAmbient;
    SceneShaderFloat4Ptr m_LightSpecular;
};

// The entry (0..10) for an image of the given kind and type: kind 0 the
// battle look for paletted images (type 1), else full colour; kinds 1 to 4
// light or solid effects, into their effect targets for kinds 2 and 4, in
// their HSV forms while the object's variable 6 turns the hue by more than
// 1 degree either way; any other kind entry 10 (nothing drawn).
int SelectDrawEntryByImageKind(const AnimObj& obj, int kind, int type);
// That entry of the set.
const DrawMethodPtr& SelectDrawParamByImageKind(const FighterDrawMethodSet& set, const AnimObj& obj, int kind,
                                                int type);

} // namespace application
