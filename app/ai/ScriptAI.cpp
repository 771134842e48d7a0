#include "app/ai/ScriptAI.h"

#include <algorithm>
#include <cstdio>

#include "app/anim/AnimDelegateBase.h"
#include "app/anim/CheatSwitches.h"
#include "app/battle/fighter/AiShared.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/scene/ScreenTextDrawer.h"
#include "app/script/LuaLogCategory.h"
#include "app/script/LuaProtectedCall.h"
#include "app/script/LuaState.h"
#include "app/script/LuaThread.h"
#include "app/script/ScriptFatalExit.h"
#include "halde/HdDebuggerLog.h"
#include "middleware/lua/ScriptLimits.h"

namespace application {

namespace ai_detail {

namespace {

// The queued direction of each option (0 and 9: none).
constexpr std::uint32_t kOptionDirections[ScriptAI::kOptionCount] = {
    0, ScriptAI::kForward, ScriptAI::kBack, ScriptAI::kDownBack, ScriptAI::kUpBack, ScriptAI::kDownForward,
    ScriptAI::kUpForward, ScriptAI::kDown, ScriptAI::kUp, 0};

// How the debug display marks each option after the command name.
constexpr const char* kOptionMarkers[ScriptAI::kOptionCount] = {
    "|", "\u2192", "\u2190", "?", "?", "?", "?", "\u2193", "\u2191", ""};

// Directions other than straight up and down.
constexpr std::uint32_t kSidewaysDirections = 0xBB;
// Button bits that mark a held press: a word with one of them and a sideways
// direction is held for four more frames.
constexpr std::uint32_t kHoldButtons = 0xC0000;
constexpr int kRepeatCount = 4;

constexpr int kPadButtonAfterButton = 5;
constexpr int kPadTurn = 2;
constexpr int kPadAfterButton = 10;
constexpr int kPadLongCommand = 14;

// How many coroutine starts are running. A script that makes new AIs
// before its first yield (Battle.InitializeStage in AIThread's first step)
// would start them inside its own start, and they the next ones, until the
// native stack overflows: a start inside another start is refused.
int g_StartsRunning = 0;

bool IsCheatAIInfo() { return (CheatSwitches::GetInstance().m_Flags2 & CheatSwitches::kAIInfo) != 0; }

AnimDelegateBase* GetBody(int side) { return PlayerPort::GetInstance().GetBodyDelegate(side & 1); }

} // namespace

ScriptAI::ScriptAI(int side, LuaState& mainState)
    : m_EnvironmentRef(LUA_NOREF),
      m_SetAvatarRef(LUA_NOREF),
      m_WorkTableRef1(LUA_NOREF),
      m_WorkTableRef2(LUA_NOREF),
      m_Side(side & 1)
{
    AiShared::LastJudgeEvent[static_cast<std::size_t>(m_Side)] = 0;
    m_LuaState = halde::HdRefCountablePtr<LuaState>(&mainState);
    m_Coroutine = LuaThread::Create(m_LuaState);

    lua_State* main = mainState.GetState();
    lua_pushvalue(main, -1);
    m_EnvironmentRef = luaL_ref(main, LUA_REGISTRYINDEX);
    StartCoroutine();
    GetAll().PushFront(*this);
}

ScriptAI::List& ScriptAI::GetAll()
{
    static List list;
    return list;
}

ScriptAI::~ScriptAI()
{
    ReleaseLuaState();
    m_CommandHistory.clear();
    if (s_Current == this) s_Current = nullptr;
    ScriptAILink::Unlink();
}

void ScriptAI::ReleaseLuaState()
{
    m_FlgCoroutineDead = true;
    if (!m_LuaState) return;
    lua_State* main = m_LuaState->GetState();
    luaL_unref(main, LUA_REGISTRYINDEX, m_WorkTableRef2);
    luaL_unref(main, LUA_REGISTRYINDEX, m_WorkTableRef1);
    luaL_unref(main, LUA_REGISTRYINDEX, m_SetAvatarRef);
    luaL_unref(main, LUA_REGISTRYINDEX, m_EnvironmentRef);
    m_WorkTableRef2 = m_WorkTableRef1 = m_SetAvatarRef = m_EnvironmentRef = LUA_NOREF;
    m_Coroutine.Reset();
    m_LuaState.Reset();
}

// SetAvatar and AIThread are read with ordinary indexing, so a global of the
// same name serves when the environment lacks one. The reads may run inside
// the game coroutine, so they are protected.
void ScriptAI::StartCoroutine()
{
    lua_State* coroutine = m_Coroutine->GetState();
    if (g_StartsRunning > 0) {
        halde::DebugLogPrintfCategory("> ScriptAI: the AI of side %d is not started: it was made while another AI "
                                      "started\n",
                                      kLogCategoryLuaError, m_Side);
        m_FlgCoroutineDead = true;
        return;
    }
    const bool read = CallLuaProtected(m_LuaState->GetState(), [&](lua_State* L) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_EnvironmentRef);
        lua_getfield(L, -1, "SetAvatar");
        m_SetAvatarRef = luaL_ref(L, LUA_REGISTRYINDEX);
        lua_newtable(L);
        m_WorkTableRef1 = luaL_ref(L, LUA_REGISTRYINDEX);
        lua_newtable(L);
        m_WorkTableRef2 = luaL_ref(L, LUA_REGISTRYINDEX);
        lua_getfield(L, -1, "AIThread");
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_WorkTableRef1);
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_WorkTableRef2);
        lua_xmove(L, coroutine, 3);
    });
    if (!read) {
        lua_settop(coroutine, 0);
        m_FlgCoroutineDead = true;
        return;
    }
    struct StartCount {
        StartCount() noexcept { ++g_StartsRunning; }
        ~StartCount() { --g_StartsRunning; }
        StartCount(const StartCount&) = delete;
        StartCount& operator=(const StartCount&) = delete;
    };
    int status = 0;
    {
        const StartCount running;
        status = m_Coroutine->Resume(2);
    }
    CheckResumeStatus(status);
    lua_settop(coroutine, 0);
}

// An error kills the coroutine: it is written once to the debug log with the
// failing call levels (still on the coroutine's stack), and the AI queues
// nothing from then on. A fatal error raised on another state was reported
// where it was raised.
void ScriptAI::CheckResumeStatus(int status)
{
    if (status == LUA_YIELD) return;
    m_FlgCoroutineDead = true;
    if (status == 0 || ScriptFatalExit::IsRecorded()) return;
    halde::DebugLogPrintfCategory("> ScriptAI: the AI script of side %d stopped with an error\n",
                                  kLogCategoryLuaError, m_Side);
    LuaState::PrintError(m_Coroutine->GetState());
}

ScriptAI::Pin::Pin(ScriptAI* ai) noexcept : m_Ai(ai)
{
    if (!m_Ai) return;
    m_Ai->AddRef();
    ++m_Ai->m_PinCount;
}

ScriptAI::Pin& ScriptAI::Pin::operator=(Pin&& other) noexcept
{
    if (this != &other) {
        Reset();
        m_Ai = std::exchange(other.m_Ai, nullptr);
    }
    return *this;
}

void ScriptAI::Pin::Reset() noexcept
{
    ScriptAI* ai = std::exchange(m_Ai, nullptr);
    if (!ai) return;
    --ai->m_PinCount;
    ai->Release();
}

void ScriptAI::Resume()
{
    if (IsReleased() || !m_LuaState) return;
    const Pin pin(this);
    PlayerPort& port = PlayerPort::GetInstance();
    const halde::HdRefCountablePtr<AnimDelegateBase> body(GetBody(m_Side));
    if (body && body->IsAlive()) {
        s_CurrentSide = m_Side;
        s_Current = this;

        lua_State* main = m_LuaState->GetState();
        // The side's turn (SetAvatar and the resume) is one outermost run.
        const middleware::lua::ScriptRun run(main);
        lua_rawgeti(main, LUA_REGISTRYINDEX, m_SetAvatarRef);
        lua_pushnumber(main, port.GetPlayer(m_Side).GetCharacterId());
        lua_pushnumber(main, port.GetPlayer(1 - m_Side).GetCharacterId());
        lua_call(main, 2, 0);

        if (!m_FlgCoroutineDead) {
            lua_State* coroutine = m_Coroutine->GetState();
            lua_settop(coroutine, 0);
            CheckResumeStatus(m_Coroutine->Resume(0));
            lua_settop(coroutine, 0);
        }
        ++m_FramesSinceButton;
        ++m_FramesSinceForward;
        ++m_FramesSinceBack;
        ++m_FramesSinceDirection;
    }
    if (IsCheatAIInfo()) DrawDebugInfo();
}

void ScriptAI::PopInput()
{
    std::uint32_t word = Pop(m_OperationBuffer);
    if (word & kButtons) m_FramesSinceButton = 0;
    if (word & kForward) m_FramesSinceForward = 0;
    if (word & kBack) m_FramesSinceBack = 0;
    if (word & 0xFFFFu) m_FramesSinceDirection = 0;
    if (PlayerPort::GetInstance().GetPlayer(m_Side).IsOpponentOnLeft()) word = MirrorWord(word);
    m_CurrentInput = word;
}

std::uint32_t ScriptAI::MirrorWord(std::uint32_t word) noexcept
{
    constexpr std::uint32_t kKept = kUp | kDown;
    std::uint32_t low = word & kKept;
    if (word & kForward) low |= kBack;
    if (word & kBack) low |= kForward;
    if (word & kUpForward) low |= kUpBack;
    if (word & kUpBack) low |= kUpForward;
    if (word & kDownForward) low |= kDownBack;
    if (word & kDownBack) low |= kDownForward;
    return (word & ~0xFFu) | low | (low << 8);
}

void ScriptAI::PushCommand(const char* name, int option)
{
    const int index = (option >= 0 && option < kOptionCount) ? option : kOptionCount - 1;
    const std::uint32_t direction = kOptionDirections[index];
    if (name) {
        PlayerPort::GetInstance().GetPlayer(m_Side).GetCommandTable().InputCommandByName(m_StagingRing, name,
                                                                                         direction);
    } else {
        Push(m_StagingRing, direction);
    }

    const std::uint32_t first = Oldest(m_StagingRing);
    const std::uint32_t last = Newest(m_StagingRing);
    const bool lastHasButton = (last & kButtons) != 0;
    const bool isLong = lastHasButton && (first & 0xFFFFu) != 0 && Count(m_StagingRing) > 3;
    if ((last & kSidewaysDirections) && (last & kHoldButtons)) {
        for (int i = 0; i < kRepeatCount; ++i) Push(m_StagingRing, last);
    }

    const int pad = ComputePad(first, last, isLong);
    for (int i = 0; i < pad; ++i) Push(m_OperationBuffer, 0);
    while (!m_StagingRing.IsEmpty()) Push(m_OperationBuffer, Pop(m_StagingRing));

    if (IsCheatAIInfo()) RecordCommand(name, index);
}

// Neutral frames in front of a command, so that it is not read together
// with the words before it: a turn needs two, a direction after a button
// ten, a button after a button five, a long command after forward
// fourteen. With nothing queued, the frames since the last such word count
// as neutral frames already passed.
int ScriptAI::ComputePad(std::uint32_t first, std::uint32_t last, bool isLong) const
{
    const bool lastHasButton = (last & kButtons) != 0;
    int pad = 0;
    if (!m_OperationBuffer.IsEmpty()) {
        const std::uint32_t queued = Newest(m_OperationBuffer);
        const bool queuedButton = (queued & kButtons) != 0;
        if (lastHasButton && queuedButton) pad = kPadButtonAfterButton;
        if (first & kForward) {
            if (queued & kBack) pad = std::max(pad, kPadTurn);
            if (queuedButton) pad = std::max(pad, kPadAfterButton);
        }
        if (first & kBack) {
            if (queued & kForward) pad = std::max(pad, kPadTurn);
            if (queuedButton) pad = std::max(pad, kPadAfterButton);
        }
        if (isLong && (queued & kForward)) pad = std::max(pad, kPadLongCommand);
        return pad;
    }
    if (lastHasButton) pad = std::max(pad, kPadButtonAfterButton - m_FramesSinceButton);
    if (first & kForward) {
        pad = std::max(pad, kPadTurn - m_FramesSinceBack);
        if (m_FramesSinceForward > m_FramesSinceButton) pad = std::max(pad, kPadAfterButton - m_FramesSinceForward);
    }
    if (first & kBack) {
        pad = std::max(pad, kPadTurn - m_FramesSinceForward);
        if (m_FramesSinceBack > m_FramesSinceButton) pad = std::max(pad, kPadAfterButton - m_FramesSinceBack);
    }
    if (isLong) pad = std::max(pad, kPadLongCommand - m_FramesSinceForward);
    return pad;
}

void ScriptAI::RecordCommand(const char* name, int option)
{
    std::string text = name ? name : "";
    text += kOptionMarkers[option];
    if (!m_CommandHistory.empty() && m_CommandHistory.back() == text) return;
    m_CommandHistory.push_back(std::move(text));
    if (m_CommandHistory.size() > kHistoryLength) m_CommandHistory.pop_front();
}

float ScriptAI::GetDistance() const
{
    AnimDelegateBase* own = GetBody(m_Side);
    AnimDelegateBase* opponent = GetBody(1 - m_Side);
    if (!own || !opponent) return 0.0f;
    const float distance = opponent->GetPosition().GetX() - own->GetPosition().GetX();
    return own->IsFlipped() ? -distance : distance;
}

// Side 0's texts end at the screen's middle, side 1's start there.
void ScriptAI::DrawDebugInfo() const
{
    ScreenTextDrawer& drawer = ScreenTextDrawer::GetInstance();
    const int align = m_Side == 0 ? ScreenTextDrawer::kAlignRight : ScreenTextDrawer::kAlignLeft;
    char distance[64];
    std::snprintf(distance, sizeof distance, "D[%.3f]", static_cast<double>(GetDistance()));
    drawer.DrawText(distance, 12, align, ScreenTextDrawer::kAlignTop, false, 640, 600);
    std::string line = m_Side == 1 ? "   " : "";
    for (const std::string& entry : m_CommandHistory) line += entry + ";";
    if (m_Side == 0) line += "   |";
    line += "\n";
    drawer.DrawText(line, 18, align, ScreenTextDrawer::kAlignTop, false, 640, 624);
}

void ScriptAI::Push(AiInputQueue& ring, std::uint32_t word) noexcept
{
    if (!ring.IsFull()) ring.Append(word);
}

std::uint32_t ScriptAI::Pop(AiInputQueue& ring) noexcept
{
    if (ring.IsEmpty()) return 0;
    const std::uint32_t word = ring.m_Words[ring.m_ReadIndex & AiInputQueue::kIndexMask];
    ring.m_ReadIndex = (ring.m_ReadIndex + 1) & AiInputQueue::kIndexMask;
    return word;
}

std::uint32_t ScriptAI::Newest(const AiInputQueue& ring) noexcept
{
    if (ring.IsEmpty()) return 0;
    return ring.m_Words[(ring.m_WriteIndex - 1) & AiInputQueue::kIndexMask];
}

std::uint32_t ScriptAI::Oldest(const AiInputQueue& ring) noexcept
{
    if (ring.IsEmpty()) return 0;
    return ring.m_Words[ring.m_ReadIndex & AiInputQueue::kIndexMask];
}

std::uint32_t ScriptAI::Count(const AiInputQueue& ring) noexcept
{
    return (ring.m_WriteIndex - ring.m_ReadIndex) & AiInputQueue::kIndexMask;
}

} // namespace ai_detail

} // namespace application
