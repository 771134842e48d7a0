#pragma once

#include <cstdint>

#include "app/script/LuaStack.h"
#include "halde/HdMatrix4.h"

namespace application::bg_node_detail {

// A scroll node's turn about a centre (TRANSLATE). Angles are fractions of a
// full turn in units of 2^-24, kept to 24 bits, so that a rate adds up
// exactly over any number of frames.
class RotationMotion {
public:
    // 2^24 units make one full turn.
    static constexpr std::int32_t kFullTurn = 1 << 24;
    static constexpr const char* kRotateMethod = "rotate";

    RotationMotion();

    // Reads a rotation table at index: only when its METHOD is the text
    // "rotate" (a number is read as its text), SetAngles(PHASE,
    // ANGULAR_RATE) and the centre (CENTER_X, CENTER_Y, 0), all lenient
    // numbers. Anything else leaves the motion as it is. The matrix stays as
    // it is until the angle changes.
    void Read(LuaStack& stack, int index);

    // angle = trunc(fmod(phase / 360, 1) * 2^24), rate likewise from
    // degrees per frame; the quotients in float. Negative degrees give
    // negative values.
    void SetAngles(float phaseDegrees, float rateDegrees) noexcept;

    // Advances the angle by the rate; rebuilds the matrix only when the
    // angle changes.
    void Step();

    const halde::HdMatrix4& GetMatrix() const noexcept { return m_Matrix; }

    std::int32_t m_Angle = 0;
    std::int32_t m_Rate = 0;
    float m_CenterX = 0.0f;
    float m_CenterY = 0.0f;
    float m_CenterZ = 0.0f;

private:
    halde::HdMatrix4 m_Matrix;
};

} // namespace application::bg_node_detail
