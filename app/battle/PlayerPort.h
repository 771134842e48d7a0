#pragma once

#include <array>
#include <cstdint>

#include "app/anim/AnimDelegateBase.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/HdVector3.h"

namespace application {


// The player port as the animation objects need it: per side, the delegate
// of the fighter's body object (through which an object reads its
// opponent's facing), the controller's position at the start of the frame
// (an object turns towards it) and the fighter's colour variation (shown in
// the debug text). The controllers themselves come with the battle. A side without a
// fighter has no delegate. Game thread only.
class PlayerPort {
public:
    static constexpr int kSideCount = 2;

    static PlayerPort& GetInstance();

    // Null for a side without a fighter or for a side outside 0..1.
    AnimDelegateBase* GetBodyDelegate(int side) const noexcept;
    void SetBodyDelegate(int side, halde::HdRefCountablePtr<AnimDelegateBase> body);

    int GetColorVariation(int side) const noexcept;
    void SetColorVariation(int side, int variation) noexcept;

    // The fighter's position at the start of the frame; the origin for a
    // side outside 0..1.
    halde::HdVector3 GetPositionOnNewFrame(int side) const noexcept;
    void SetPositionOnNewFrame(int side, const halde::HdVector3& position) noexcept;

    // Forgets both sides.
    void Reset();

private:
    struct Side {
        halde::HdRefCountablePtr<AnimDelegateBase> m_Body;
        int m_ColorVariation = 0;
        halde::HdVector3 m_PositionOnNewFrame{0.0f, 0.0f, 0.0f};
    };

    std::array<Side, kSideCount> m_Sides;
};

} // namespace application
