/*
 * Helpers for showing menu figures: the projection, the reading of UI and Lua values, battle
 * profile lookups, and the making and colouring of figures. The readers answer a missing or
 * wrongly typed UI argument with 0 or false, so callers need no checks of their own. CreateFigure
 * returns the object list that SetFigurePalette can later walk.
 */
#include "app/figure/FigureSupport.h"

#include <cmath>
#include <limits>

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjBank.h"
#include "app/anim/AnimObjList.h"
#include "app/battle/common/PlayerClut.h"
#include "app/scene/TableFieldReader.h"
#include "app/script/LuaNumber.h"
#include "app/script/ScriptFatalGuard.h"
#include "halde/HdMatrix4.h"

namespace application::figure_detail {

namespace {

constexpr float kLeft = -190.0f;
constexpr float kRight = 190.0f;
constexpr float kBottom = -10.0f;
constexpr float kTop = 390.0f;

} // namespace

SceneShaderMatrixPtr MakeFigureProjection()
{
    auto matrix = halde::MakeRefCounted<SceneShaderMatrix>();
    matrix->SetMatrix(halde::HdMatrix4::Multiply(halde::HdMatrix4::Translation(-0.5f, 0.5f, 1.0f),
                                                 halde::HdMatrix4::OrthoOffCenterRH(kLeft, kRight, kBottom, kTop,
                                                                                    -1.0f, 1.0f)));
    return matrix;
}

std::int32_t ReadIntArgument(const GFxValue* args, std::uint32_t count, std::uint32_t index) noexcept
{
    // The index is tested against count before args is read, so the order of these conditions
    // matters.
    if (!args || index >= count || args[index].GetType() != GFxValue::kNumber) return 0;
    const double value = std::trunc(args[index].GetNumber());
    // NaN and numbers beyond the int range have no int value: they read as
    // the nearest bound (NaN as 0).
    if (std::isnan(value)) return 0;
    // The bounds are compared as doubles before the cast, because casting a double outside the int
    // range is undefined in C++. 3000000000.0 gives 2147483647, while -2.7 was truncated to -2
    // above and passes through.
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(value);
}

std::int32_t ReadIntField(const scene_lua_detail::TableFieldReader& reader, const char* key, std::int32_t fallback)
{
    return LuaNumberToInt32(reader.ReadNumber(key, static_cast<lua_Number>(fallback)));
}

bool ReadBoolArgument(const GFxValue* args, std::uint32_t count, std::uint32_t index) noexcept
{
    return args && index < count && args[index].GetType() == GFxValue::kBoolean && args[index].GetBool();
}

bool IsCharacter(std::int32_t character) noexcept
{
    // As unsigned, a negative id becomes a huge number, so one comparison covers both ends: -1
    // turns into 4294967295 and is refused.
    return static_cast<std::uint32_t>(character) < static_cast<std::uint32_t>(PlayerClut::kCharacterCount);
}

BattleProfile::PlayerState& SideState(std::int32_t side)
{
    // The reference leads into the shared profile, so writing through it changes the live record.
    // The mask keeps the index at 0 or 1; -1 gives 1.
    return BattleProfile::GetInstance().m_PlayerState[side & 1];
}

const TeamProfile::Entry* LastEntry(std::int32_t side)
{
    const TeamProfile& team = SideState(side).team;
    // A count above the maximum is treated like an empty team, which keeps the index below inside
    // m_Member. A count of 1 gives index 0.
    if (team.m_MemberCount == 0 || team.m_MemberCount > TeamProfile::kMaxMemberCount) return nullptr;
    return &team.m_Member[team.m_MemberCount - 1];
}

namespace {

class PaletteSetter final : public AnimObjList::Traverser {
public:
    explicit PaletteSetter(const halde::platform::TexturePtr& texture) : m_Texture(texture) {}
    void Visit(AnimObj& obj) override { obj.SetPaletteTexture(m_Texture); }

private:
    // A reference, not a copy: the texture has to outlive the setter, which it does within the
    // single call in SetFigurePalette.
    const halde::platform::TexturePtr& m_Texture;
};

} // namespace

halde::HdRefCountablePtr<AnimObjList> CreateFigure(AnimObjBank* bank, const halde::HdRefCountablePtr<AnimObjHook>& hook,
                                                   ScriptFatalGuard& guard, const SceneShaderMatrixPtr& projection)
{
    halde::HdRefCountablePtr<AnimObjList> figure;
    // figure is captured by reference and filled inside the guarded call; it stays null if nothing
    // was made, so it is tested before use below.
    if (bank) guard.Run([&] { bank->CreateObject(figure, hook, "", false); });
    if (AnimObj* obj = figure ? figure->GetFirst() : nullptr) obj->SetDrawParam(projection);
    return figure;
}

void SetFigurePalette(AnimObjList& figure, const halde::platform::TexturePtr& texture)
{
    PaletteSetter setter(texture);
    figure.Traverse(setter);
}

} // namespace application::figure_detail
