#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>

#include "app/anim/AnimObjSlowTickCounter.h"
#include "app/script/LuaArguments.h"
#include "app/scriptlib/TarnFamilies.h"
#include "app/ui/FadePaneNode.h"

namespace application {

namespace {

using FadeValues = FadePaneNode::Controller::Values;

// The `float` epsilon: a finished fade's opacity counts as reached within it.
constexpr float kOpacityTolerance = 1.1920929e-7f;

// A channel of 0..1; NaN and the infinities raise, so the pane's colour is
// always a number its bytes can be made from.
float Channel(LuaStack& stack, int index, float defaultChannel)
{
    return static_cast<float>(LuaArguments::OptFiniteNumber(stack, index, defaultChannel, 0.0, 1.0));
}

// A fade's length in frames; negative is 0.
std::int32_t Frames(LuaStack& stack) { return LuaArguments::OptFiniteInteger(stack, 1, 0, 0, INT32_MAX); }

// frames, r, g, b: a fade to the colour (channels clamped to 0..1) over
// max(frames, 0) frames; the pane goes opaque.
int StartFadeOut(LuaStack& stack, float defaultChannel, const FadeValues& target)
{
    const std::int32_t frames = Frames(stack);
    const FadeValues colour = {Channel(stack, 2, defaultChannel), Channel(stack, 3, defaultChannel),
                               Channel(stack, 4, defaultChannel)};
    FadePaneNode::Controller& fade = FadePaneNode::Controller::GetInstance();
    fade.Start(frames, colour, target);
    fade.m_FlgFadedOut = true;
    return 0;
}

int FadeOut(LuaStack& stack) { return StartFadeOut(stack, 0.0f, {0.0f, 1.0f, 0.0f}); }
int FadeWhite(LuaStack& stack) { return StartFadeOut(stack, 1.0f, {1.0f, 1.0f, 0.0f}); }

int FadeIn(LuaStack& stack)
{
    const std::int32_t frames = Frames(stack);
    FadePaneNode::Controller& fade = FadePaneNode::Controller::GetInstance();
    FadeValues target = fade.m_Current;
    target[1] = 0.0f;
    fade.Start(frames, fade.m_Colour, target);
    fade.m_FlgFadedOut = false;
    return 0;
}

int IsFadeOut(LuaStack& stack)
{
    lua_pushboolean(stack.GetState(), FadePaneNode::Controller::GetInstance().m_FlgFadedOut);
    return 1;
}

// Without arguments: no fade is running. With one: also the pane rests
// transparent (nil or false given) or opaque (anything else).
int FadeIsEnd(LuaStack& stack)
{
    const FadePaneNode::Controller& fade = FadePaneNode::Controller::GetInstance();
    bool ended = fade.GetTotalFrames() == 0;
    if (lua_gettop(stack.GetState()) > 0) {
        const float wanted = LuaArguments::Flag(stack, 1) ? 0.0f : 1.0f;
        ended = ended && std::fabs(fade.GetOpacity() - wanted) < kOpacityTolerance;
    }
    lua_pushboolean(stack.GetState(), ended);
    return 1;
}

// A slow motion for n frames at half speed, unless a longer one runs; 0
// ends the running one at the next tick.
int SlowMotion(LuaStack& stack)
{
    const std::int32_t count = LuaArguments::OptFiniteInteger(stack, 1, 1, 0, INT32_MAX);
    auto& counter = AnimObj::AllInstanceSlowTickCounter::GetInstance();
    if (count == 0 || counter.m_RemainingFrames < count) {
        counter.m_RemainingFrames = count;
        counter.m_Step = AnimObj::AllInstanceSlowTickCounter::kHalfSpeedStep;
    }
    return 0;
}

int SlowMotionReset(LuaStack&)
{
    auto& counter = AnimObj::AllInstanceSlowTickCounter::GetInstance();
    counter.m_RemainingFrames = 0;
    counter.m_Step = AnimObj::AllInstanceSlowTickCounter::kHalfSpeedStep;
    return 0;
}

int GetTimeSeconds(LuaStack& stack)
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    // A leap second reads as 60; the scripts expect 0 to 59.
    lua_pushnumber(stack.GetState(), std::min(parts.tm_sec, 59));
    return 1;
}

} // namespace

void AppendTarnFadeAndTimeFunctions(LuaLibraryEntries& entries)
{
    entries.insert(entries.end(), {
                                      {"FadeOut", &FadeOut},
                                      {"FadeWhite", &FadeWhite},
                                      {"FadeIn", &FadeIn},
                                      {"FadeIsEnd", &FadeIsEnd},
                                      {"IsFadeOut", &IsFadeOut},
                                      {"SlowMotion", &SlowMotion},
                                      {"SlowMotionReset", &SlowMotionReset},
                                      {"GetTimeSeconds", &GetTimeSeconds},
                                  });
}

} // namespace application
