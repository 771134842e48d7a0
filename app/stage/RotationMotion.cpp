/*
 * Reads a rotation from its Lua table and stores angle and rate as integer fractions of a turn, so
 * that Step can add them and wrap with a bit mask.
 */
#include "app/stage/RotationMotion.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "app/script/LuaArguments.h"
#include "app/stage/BgFieldReader.h"

namespace application::bg_node_detail {

namespace {

constexpr float kDegreesPerTurn = 360.0f;
constexpr float kLargest = std::numeric_limits<float>::max();

std::int32_t DegreesToTurnUnits(float degrees) noexcept
{
    // Whole turns are dropped and the sign is kept: 450 degrees gives 0.25 turns, or 4194304 of
    // 2^24 units. A rate of -90 gives -4194304, which Step wraps from angle 0 to 12582912.
    const float turns = std::fmod(degrees / kDegreesPerTurn, 1.0f);
    return LuaArguments::TruncateToInteger(turns * static_cast<float>(RotationMotion::kFullTurn));
}

} // namespace

// The matrix stays the identity until a Step changes the angle.
RotationMotion::RotationMotion() : m_Matrix(halde::HdMatrix4::Identity()) {}

void RotationMotion::Read(LuaStack& stack, int index)
{
    const BgFieldReader table(stack, index);
    if (!table.IsTable()) return;
    lua_State* state = stack.GetState();
    const int method = table.Push("METHOD");
    // The comparison precedes the pop because the string pointer is only guaranteed while its
    // value is on the stack.
    const bool rotates = lua_isstring(state, method) && std::strcmp(lua_tostring(state, method), kRotateMethod) == 0;
    lua_pop(state, 1);
    if (!rotates) return;
    // NaN reads as 0: the angles become integer turn units and the centre
    // goes into the node's matrix.
    SetAngles(table.FiniteNumber("PHASE", -kLargest, kLargest),
              table.FiniteNumber("ANGULAR_RATE", -kLargest, kLargest));
    m_CenterX = table.FiniteNumber("CENTER_X", -kLargest, kLargest);
    m_CenterY = table.FiniteNumber("CENTER_Y", -kLargest, kLargest);
    m_CenterZ = 0.0f;
}

void RotationMotion::SetAngles(float phaseDegrees, float rateDegrees) noexcept
{
    m_Angle = DegreesToTurnUnits(phaseDegrees);
    m_Rate = DegreesToTurnUnits(rateDegrees);
}

} // namespace application::bg_node_detail
