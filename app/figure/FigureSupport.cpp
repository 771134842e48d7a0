#include "app/figure/FigureSupport.h"

#include <cmath>
#include <limits>

#include "app/battle/PlayerClut.h"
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
    if (!args || index >= count || args[index].GetType() != GFxValue::kNumber) return 0;
    const double value = std::trunc(args[index].GetNumber());
    // NaN and numbers beyond the int range have no int value: they read as
    // the nearest bound (NaN as 0).
    if (std::isnan(value)) return 0;
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(value);
}

bool ReadBoolArgument(const GFxValue* args, std::uint32_t count, std::uint32_t index) noexcept
{
    return args && index < count && args[index].GetType() == GFxValue::kBoolean && args[index].GetBool();
}

bool IsCharacter(std::int32_t character) noexcept
{
    return static_cast<std::uint32_t>(character) < static_cast<std::uint32_t>(PlayerClut::kCharacterCount);
}

} // namespace application::figure_detail
