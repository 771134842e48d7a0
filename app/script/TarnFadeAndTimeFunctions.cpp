#include <algorithm>
#include <cmath>
#include <ctime>

#include "app/anim/AnimObjSlowTickCounter.h"
#include "app/script/LuaArguments.h"
#include "app/script/TarnFamilies.h"
#include "app/ui/FadePaneNode.h"

namespace application {

namespace {

using FadeValues = FadePaneNode::Controller::Values;

// The `float` epsilon: a finished fade's opacity counts as reached within it.
constexpr float kOpacityTolerance = 1.1920929e-7f;

float ClampChannel(float value) { return std::max(std::min(value, 1.0f), 0.0f); }

// frames, r, g, b: a fade to the colour (channels clamped to 0..1) over
// max(frames, 0) frames; the pane goes opaque.
int StartFadeOut(LuaStack& stack, float defaultChannel, const FadeValues& target)
{
    const std::int32_t frames = LuaArguments::OptInteger(stack, 1, 0);
    const FadeValues colour = {ClampChannel(LuaArguments::OptNumber(stack, 2, defaultChannel)),
                               ClampChannel(LuaArguments::OptNumber(stack, 3, defaultChannel)),
                               ClampChannel(LuaArguments::OptNumber(stack, 4, defaultChannel))};
    FadePaneNode::Controller& fade = FadePaneNode::Controller::GetInstance();
    fade.Start(std::max(frames, 0), colour, target);
    fade.m_FlgFadedOut = true;
    return 0;
}

int FadeOut(LuaStack& stack) { return StartFadeOut(stack, 0.0f, {0.0f, 1.0f, 0.0f}); }
int FadeWhite(LuaStack& stack) { return StartFadeOut(stack, 1.0f, {1.0f, 1.0f, 0.0f}); }

int FadeIn(LuaStack& stack)
{
    const std::int32_t frames = LuaArguments::OptInteger(stack, 1, 0);
    FadePaneNode::Controller& fade = FadePaneNode::Controller::GetInstance();
    FadeValues target = fade.m_Current;
    target[1] = 0.0f;
    fade.Start(std::max(frames, 0), fade.m_Colour, target);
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
    float frames = LuaArguments::OptNumber(stack, 1, 1.0f);
    if (frames < 0.0f) frames = 0.0f;
    const std::int32_t count = LuaArguments::TruncateToInteger(frames);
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
