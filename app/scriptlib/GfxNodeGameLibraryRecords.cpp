#include "app/scriptlib/GfxNodeGameLibraryRecords.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "app/progress/GameProgress.h"

namespace application::gfx_game_detail {

namespace {

constexpr std::int32_t kPastTenCount = 10;
constexpr std::uint32_t kPastTenBits = 2;
constexpr std::uint32_t kPastTenMask = 0x3;
// Both counts start as if ten battles had been played to the end, so that
// a few early disconnects do not sink the rate.
constexpr std::uint64_t kCompleteRateBase = 10;

} // namespace

int PushText(lua_State* state, const char* text)
{
    lua_pushstring(state, text);
    return 1;
}

int PushSignedText(lua_State* state, std::int32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%" PRId32, value);
    return PushText(state, text);
}

int PushUnsignedText(lua_State* state, std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%" PRIu32, value);
    return PushText(state, text);
}

int PushLongText(lua_State* state, std::int64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    return PushText(state, text);
}

std::uint32_t PastTenResult(std::uint32_t record, std::int32_t n) noexcept
{
    if (n < 0 || n >= kPastTenCount) return 0;
    return (record >> (kPastTenBits * static_cast<std::uint32_t>(n))) & kPastTenMask;
}

std::int32_t BattleCompleteRate(std::uint32_t counted, std::uint32_t completed, std::int32_t noneValue) noexcept
{
    if (counted == 0) return noneValue;
    // The sums are taken wide (a count near 2^32 cannot wrap), the ratio in
    // single precision.
    const float ratio = static_cast<float>(completed + kCompleteRateBase) / static_cast<float>(counted + kCompleteRateBase);
    return static_cast<std::int32_t>(std::clamp(ratio, 0.0f, 1.0f) * 100.0f);
}

std::int32_t ShownLevel(std::int64_t points) noexcept { return GameProgress::OnlineLevelOfPoints(points) + 1; }

} // namespace application::gfx_game_detail
