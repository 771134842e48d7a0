#include "app/battle/PlayerPort.h"

#include "app/anim/AnimDelegateBase.h"

namespace application {

namespace {

bool IsSide(int side) noexcept { return side >= 0 && side < PlayerPort::kSideCount; }

} // namespace

PlayerPort& PlayerPort::GetInstance()
{
    static PlayerPort instance;
    return instance;
}

AnimDelegateBase* PlayerPort::GetBodyDelegate(int side) const noexcept
{
    return IsSide(side) ? m_Sides[static_cast<std::size_t>(side)].m_Body.Get() : nullptr;
}

void PlayerPort::SetBodyDelegate(int side, halde::HdRefCountablePtr<AnimDelegateBase> body)
{
    if (IsSide(side)) m_Sides[static_cast<std::size_t>(side)].m_Body = std::move(body);
}

int PlayerPort::GetColorVariation(int side) const noexcept
{
    return IsSide(side) ? m_Sides[static_cast<std::size_t>(side)].m_ColorVariation : 0;
}

void PlayerPort::SetColorVariation(int side, int variation) noexcept
{
    if (IsSide(side)) m_Sides[static_cast<std::size_t>(side)].m_ColorVariation = variation;
}

halde::HdVector3 PlayerPort::GetPositionOnNewFrame(int side) const noexcept
{
    return IsSide(side) ? m_Sides[static_cast<std::size_t>(side)].m_PositionOnNewFrame : halde::HdVector3{0.0f, 0.0f, 0.0f};
}

void PlayerPort::SetPositionOnNewFrame(int side, const halde::HdVector3& position) noexcept
{
    if (IsSide(side)) m_Sides[static_cast<std::size_t>(side)].m_PositionOnNewFrame = position;
}

void PlayerPort::Reset() { m_Sides = {}; }

} // namespace application
