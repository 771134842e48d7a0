/*
 * Tests that a battle is deterministic: it plays recorded input words, goes back to saved blocks
 * and simulates the same frames again, comparing the state hashes. Run saves a block before each
 * frame and a hash-save after it, then has ReSimulate load an older block and step forward to the
 * current frame. The frame number in m_Matching picks the input words and labels the noted script
 * calls, so it is set before every step. The constructor hooks the object into the input root and
 * the Lua Battle table, and the destructor takes both hooks out again. The first mismatch or
 * failed load ends the run, with the details in the report.
 */
#include "app/snapshot/SyncTest.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <utility>

#include <lua5.1/lua.hpp>
#include <zlib.h>

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjList.h"
#include "app/battle/BattleSyncBarrier.h"
#include "app/battle/BattlerNode.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/command/CommandInputWord.h"
#include "app/input/InputRoot.h"
#include "app/input/InputRootConstants.h"
#include "app/input/OnlineInputState.h"
#include "app/onlinebase/OnlineMatchingInputState.h"
#include "app/script/GameScripter.h"
#include "app/script/LuaState.h"
#include "app/snapshot/BattleSceneArchiveData.h"
#include "app/snapshot/SerializeManager.h"
#include "app/snapshot/SyncTestMatching.h"

namespace application {

namespace {

constexpr const char* kBattleScene = "battle_scene";
// The registry table that keeps the wrapped Battle functions' originals.
constexpr const char* kOriginalsKey = "SyncTest.BattleOriginals";

// Copies a malloc'd block into a string and frees it. A failed save gives an empty string, which
// SaveBlockOf and LoadBattle take as no block; freeing its null pointer does nothing.
std::string TakeBlock(bool saved, std::uint8_t* block, std::int32_t length)
{
    std::string bytes;
    if (saved) bytes.assign(reinterpret_cast<const char*>(block), static_cast<std::size_t>(length));
    std::free(block);
    return bytes;
}

std::string WriteBattle(int kind)
{
    std::uint8_t* block = nullptr;
    std::int32_t length = 0;
    // The current battler node is dereferenced untested, so this may be called only while a battle
    // exists. ReportMismatch does so after a successful LoadBattle, which needs that node itself.
    const BattleSceneArchiveData record = BattleSceneArchiveData::ForBattle(*BattlerNode::GetCurrent());
    const bool written = SerializeManager::GetInstance().WriteBattleSceneArchive(record, &block, &length, kind);
    return TakeBlock(written, block, length);
}

bool LoadBattle(const std::string& bytes)
{
    // An empty string has length 0, which LoadBattleScene refuses, so a missing block answers
    // false.
    return SerializeManager::GetInstance().LoadBattleScene(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                           static_cast<std::int32_t>(bytes.size()));
}

std::string Trim(const std::string& line)
{
    // Only leading blanks go, which is the indentation of the XML; a line of nothing but blanks
    // becomes empty.
    const std::size_t first = line.find_first_not_of(" \t\r");
    return first == std::string::npos ? std::string() : line.substr(first);
}

// The element name of an opening tag line ("<name ...>").
std::string TagName(const std::string& line)
{
    // The search starts behind the "<". For "<side id=1>" it stops at index 5, and the four
    // characters from index 1 give "side".
    const std::size_t end = line.find_first_of(" >/", 1);
    return line.substr(1, end == std::string::npos ? std::string::npos : end - 1);
}

// The first line by which two XML archives differ, with the path of the
// elements around it: "path: first | again".
std::string DescribeFirstDifference(const std::string& first, const std::string& again)
{
    std::istringstream a(first);
    std::istringstream b(again);
    std::vector<std::string> path;
    std::string lineA;
    std::string lineB;
    while (true) {
        const bool moreA = static_cast<bool>(std::getline(a, lineA));
        const bool moreB = static_cast<bool>(std::getline(b, lineB));
        if (!moreA && !moreB) return "no element differs";
        // An archive that ends before the other counts as a difference too. Breaking before the
        // path is updated leaves in it just the elements open around the differing line.
        if (!moreA || !moreB || lineA != lineB) break;
        const std::string line = Trim(lineA);
        // Only a tag that stays open past its line enters the path; an element closed on its own
        // line, such as "<hp>10</hp>", does not. If that line reads "<hp>9</hp>" in the other
        // archive, inside side inside battle_scene, the result is "battle_scene/side: <hp>10</hp>
        // | <hp>9</hp>".
        if (line.rfind("</", 0) == 0) {
            if (!path.empty()) path.pop_back();
        } else if (line.rfind("<", 0) == 0 && line.rfind("<?", 0) != 0 && line.rfind("<!", 0) != 0 &&
                   line.find("</") == std::string::npos && line.find("/>") == std::string::npos) {
            path.push_back(TagName(line));
        }
    }
    std::string where;
    for (const std::string& name : path) where += (where.empty() ? "" : "/") + name;
    return where + ": " + Trim(lineA) + " | " + Trim(lineB);
}

// The raw pad bit of each action bit a history word is made of.
std::uint32_t RawBitOfAction(std::uint32_t action) noexcept
{
    using C = InputRootConstants;
    for (int slot = 0; slot < C::kBindingCount; ++slot) {
        if (C::kBindingActionBits[static_cast<std::size_t>(slot)] == action) {
            return C::kBindingRawBits[static_cast<std::size_t>(slot)];
        }
    }
    // An action that no slot binds adds no bit to the raw word.
    return 0;
}

} // namespace

// The depth is forced into 1 to kMaxDepth, since Run drops blocks older than kMaxDepth frames and
// a deeper rollback would find none.
SyncTest::SyncTest(FrameLoop loop, std::vector<Words> words, int depth)
    : m_Loop(std::move(loop)), m_Words(std::move(words)), m_Depth(std::clamp(depth, 1, kMaxDepth)),
      m_Matching(std::make_unique<SyncTestMatching>())
{
    m_Matching->m_ConfirmedFrame = -1;
    BattleSyncBarrier::GetInstance().Reset();
    OnlineInputState::Install(&OnlineMatchingInputState::GetInstance());
    m_Node = SyncInputNode::Install(InputRoot::GetInstance());
    m_Node->SetSource(this);
    // The wrapped functions and the input node keep the plain address of this object, so it must
    // not move or go away before the destructor has undone both.
    WrapBattleFunctions();
}

SyncTest::~SyncTest()
{
    // The Lua closures go first, so that no script call can reach this object while the rest is
    // taken apart.
    UnwrapBattleFunctions();
    for (int side = 0; side < SyncInputNode::kDeviceCount; ++side) {
        PlayerController& player = PlayerPort::GetInstance().GetPlayer(side);
        // Only a player still bound to this node's input is unbound; one that has been given
        // another device since then keeps it.
        if (player.GetInput().Get() == m_Node->GetInput(side).Get()) player.SetInput(nullptr);
    }
    m_Node->SetSource(nullptr);
    InputRoot::GetInstance().SetCustomInputNode(nullptr);
}

SyncTest::Words SyncTest::GetSyncWords() const { return GetRecordedWords(m_Matching->m_SyncFrame); }

bool SyncTest::IsRollingBack() const { return m_Matching->m_FlgRollingBack; }

// A frame before 0 or past the end of the recording answers zero words, so a run may be longer
// than its recording.
SyncTest::Words SyncTest::GetRecordedWords(std::int32_t syncFrame) const
{
    const auto wordsAt = [this](std::int32_t frame) {
        return frame >= 0 && static_cast<std::size_t>(frame) < m_Words.size()
                   ? m_Words[static_cast<std::size_t>(frame)]
                   : Words{};
    };
    Words words = wordsAt(syncFrame);
    // While a hold is on, side 1 repeats its word of frame m_HeldFrom, as a prediction would, and
    // side 0 keeps its real words. Held from 10, frame 12 gives side 0 its word of 12 and side 1
    // its word of 10.
    if (m_HeldFrom >= 0 && syncFrame >= m_HeldFrom) words[1] = wordsAt(m_HeldFrom)[1];
    return words;
}

// Works in two steps: the history word becomes a set of action bits, then each action bit is
// turned into the raw pad bit bound to it.
std::uint32_t SyncTest::MakeRawWord(std::uint32_t historyWord) noexcept
{
    using namespace command_input_word;
    using C = InputRootConstants;
    // The direction byte's one bit as the raw directions that make it.
    static constexpr std::array<std::uint32_t, 8> kDirections = {
        C::kActionRight,
        C::kActionRight | C::kActionUp,
        C::kActionUp,
        C::kActionUp | C::kActionLeft,
        C::kActionLeft,
        C::kActionLeft | C::kActionDown,
        C::kActionDown,
        C::kActionDown | C::kActionRight,
    };
    std::uint32_t actions = 0;
    for (std::size_t bit = 0; bit < kDirections.size(); ++bit) {
        if (historyWord & (1u << bit)) actions |= kDirections[bit];
    }
    // The four buttons at 0x10000 to 0x80000 move down 12 places to 0x10 to 0x80, so 0x20000
    // becomes 0x20. The fifth has a constant of its own.
    actions |= (historyWord & (kButtonMask & 0xF0000)) >> 12;
    if (historyWord & 0x100000) actions |= kRawFifthButton;
    std::uint32_t raw = 0;
    // The bit is shifted out of the 32-bit word after the top position and becomes 0, which ends
    // the loop after 32 passes.
    for (std::uint32_t bit = 1; bit != 0; bit <<= 1) {
        if (actions & bit) raw |= RawBitOfAction(bit);
    }
    return raw;
}

SyncTest::Words SyncTest::TakeFighterWords()
{
    Words words{};
    for (int side = 0; side < SyncInputNode::kDeviceCount; ++side) {
        const PlayerController& player = PlayerPort::GetInstance().GetPlayer(side);
        // A player without a history keeps the word 0, that is, nothing pressed.
        if (player.m_AvatarOpHistory) {
            words[static_cast<std::size_t>(side)] = MakeRawWord(player.m_AvatarOpHistory->GetWord(0));
        }
    }
    return words;
}

std::string SyncTest::SaveHashBlock()
{
    std::uint8_t* block = nullptr;
    std::int32_t length = 0;
    const bool saved = SerializeManager::GetInstance().SaveBattleSceneHashBlock(&block, &length);
    return TakeBlock(saved, block, length);
}

SyncTest::Hash SyncTest::HashOf(const std::string& block)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(block.data());
    // The length is kept beside the crc, which also tells apart two blocks of different size whose
    // crc happens to agree.
    return {SerializeManager::HashBlock(bytes, block.size()), block.size()};
}

bool SyncTest::MayRollBack() const
{
    return SerializeManager::IsSceneRunning(kBattleScene) && BattlerNode::GetCurrent();
}

// A frame in which the match script writes into the battle is simulated
// once, with its inputs confirmed: no rollback reaches back across it.
bool SyncTest::IsSettledFrame(std::int32_t frame) const
{
    return MayRollBack() && BattleSyncBarrier::GetInstance().IsBarrier(frame);
}

// Must run before the frame is stepped: the block kept under a frame number is the state that goes
// into that frame. A failed save leaves no entry, and Run then does not roll back to that frame.
void SyncTest::SaveBlockOf(std::int32_t frame)
{
    if (!MayRollBack()) return;
    std::uint8_t* block = nullptr;
    std::int32_t length = 0;
    const bool saved = SerializeManager::GetInstance().SaveBattleScene(&block, &length);
    std::string bytes = TakeBlock(saved, block, length);
    if (!bytes.empty()) m_Blocks[frame] = std::move(bytes);
}

// In a synchronised match both fighters are driven by the synchronised
// words of ports -2 and -3, whatever device the match set-up gave them.
void SyncTest::BindSyncInputs()
{
    for (int side = 0; side < SyncInputNode::kDeviceCount; ++side) {
        PlayerController& player = PlayerPort::GetInstance().GetPlayer(side);
        // Run calls this before each first simulation, because the match set-up can give a player
        // another device between frames. A player already bound is left alone.
        if (player.GetInput().Get() != m_Node->GetInput(side).Get()) player.SetInput(m_Node->GetInput(side));
    }
}

SyncTest::Report SyncTest::Run(std::int32_t frames)
{
    Report report;
    for (std::int32_t i = 0; i < frames; ++i, ++m_Frame) {
        const std::int32_t f = m_Frame;
        m_Matching->m_SyncFrame = f;
        const bool settled = IsSettledFrame(f);
        if (settled) m_SettledFrame = f;
        // Frames up to this one count as final. With depth 3, frame 20 and a settled frame 19 it
        // is max(17, 19) = 19; on a settled frame it is the frame itself.
        m_Matching->m_ConfirmedFrame = std::max(f - m_Depth, m_SettledFrame);
        m_Matching->m_FlgRollingBack = false;
        SaveBlockOf(f);
        BindSyncInputs();
        // Set only around the first simulation, so that CallBattleFunction can mark the calls made
        // while a frame is simulated again.
        m_FlgFirstRun = true;
        m_Loop.m_StepFrame();
        m_FlgFirstRun = false;
        if (m_AfterFrame) m_AfterFrame();
        ++report.m_Frames;
        // Asked again after the step, since the frame may have started or ended the battle. The
        // whole hash block is kept beside its hash because ReportMismatch needs it for the element
        // diff.
        if (BattlerNode::GetCurrent() && SerializeManager::IsSceneRunning(kBattleScene)) {
            std::string block = SaveHashBlock();
            const Hash hash = HashOf(block);
            m_FirstRuns[f] = {std::move(block), hash};
        }

        if (settled) {
            ++report.m_SettledFrames;
            // Dropping the blocks up to and including this frame skips the rollback below and
            // stops later ones behind it: after settled frame 20, a rollback at frame 22 reaches
            // back to 21 and no further.
            m_Blocks.erase(m_Blocks.begin(), m_Blocks.upper_bound(f));
        }
        if (MayRollBack() && m_Blocks.count(f) != 0) {
            std::int32_t from = f;
            // Goes back while the depth is not reached and the frame before has both a block to
            // load and a first run to compare with. With depth 3 at frame 10, `from` goes 10, 9, 8
            // and the depth is 11 - 8 = 3.
            while (f + 1 - from < m_Depth && m_Blocks.count(from - 1) != 0 && m_FirstRuns.count(from - 1) != 0) {
                --from;
            }
            const int depth = f + 1 - from;
            ++report.m_Rollbacks;
            if (depth == m_Depth) ++report.m_FullDepthRollbacks;
            // Set before the passes because ReportMismatch prints it; it goes back to 0 once they
            // have all succeeded.
            report.m_MismatchDepth = depth;
            if (!ReSimulate(from, f, true, false, report)) return report;
            // The held word differs from the real one at the earliest in the frame after `from`,
            // so with depth 1 there would be nothing to mispredict.
            if (depth >= 2) {
                m_HeldFrom = from;
                // Plays the frames with side 1 held and compares nothing, since the state is
                // expected to go astray; only a failed load ends it. The hold is lifted before the
                // third pass, which loads the same block and must arrive at the first run's state
                // with the real words.
                const bool predicted = ReSimulate(from, f, false, false, report);
                m_HeldFrom = -1;
                report.m_FlgMispredictionPass = true;
                if (!predicted || !ReSimulate(from, f, true, true, report)) return report;
                report.m_FlgMispredictionPass = false;
            }
            report.m_MismatchDepth = 0;
        }
        m_Matching->m_SyncFrame = f;
        m_Matching->m_FlgRollingBack = false;
        // A rollback reaches kMaxDepth frames back at most.
        m_Blocks.erase(m_Blocks.begin(), m_Blocks.lower_bound(f + 1 - kMaxDepth));
        // Hash blocks and script calls are kept one frame further back than the saved blocks.
        m_FirstRuns.erase(m_FirstRuns.begin(), m_FirstRuns.lower_bound(f - kMaxDepth));
        m_BattleCalls.erase(m_BattleCalls.begin(), m_BattleCalls.lower_bound(f - kMaxDepth));
    }
    return report;
}

// Loads the state before `from` and steps up to and including `to`. With `compare` off, only a
// failed load answers false; with `lastOnly`, just the state after `to` is checked. The caller
// makes sure that `from` has a block and each compared frame a first run.
bool SyncTest::ReSimulate(std::int32_t from, std::int32_t to, bool compare, bool lastOnly, Report& report)
{
    if (m_BeforeLoad) m_BeforeLoad();
    const bool loaded = LoadBattle(m_Blocks[from]);
    // Called after a failed load too, so that the two hooks stay paired.
    if (m_AfterLoad) m_AfterLoad();
    if (!loaded) {
        report.m_FlgPassed = false;
        report.m_MismatchFrame = from;
        report.m_Message = "the block of sync frame " + std::to_string(from) + " did not load";
        return false;
    }
    m_Matching->m_FlgRollingBack = true;
    for (std::int32_t g = from; g <= to; ++g) {
        m_Matching->m_SyncFrame = g;
        m_Loop.m_StepCatchUp();
        if (m_AfterFrame) m_AfterFrame();
        ++report.m_ReSimulatedFrames;
        if (!compare || (lastOnly && g != to)) continue;
        std::string block = SaveHashBlock();
        if (HashOf(block) == m_FirstRuns[g].m_Hash) continue;
        // Cleared before the report is made, because that loads blocks itself and the run ends
        // with it.
        m_Matching->m_FlgRollingBack = false;
        ReportMismatch(g, block, report);
        return false;
    }
    m_Matching->m_FlgRollingBack = false;
    return true;
}

// Loads both hash blocks into the live battle in order to write them as XML. The battle is then
// left in the state of the last one loaded, with the drawn members at zero, so the run cannot go
// on; Run returns right after it.
void SyncTest::ReportMismatch(std::int32_t frame, const std::string& hashBlock, Report& report)
{
    report.m_FlgPassed = false;
    report.m_MismatchFrame = frame;
    const FirstRun& first = m_FirstRuns[frame];
    const Hash again = HashOf(hashBlock);
    // Each block in turn, loaded and written as XML for a diff by element.
    std::string xmlFirst;
    std::string xmlAgain;
    // A block that does not load leaves its text empty, and the comparison then treats it as an
    // archive without lines.
    if (LoadBattle(first.m_HashBlock)) xmlFirst = WriteBattle(SerializeManager::kArchiveXml);
    if (LoadBattle(hashBlock)) xmlAgain = WriteBattle(SerializeManager::kArchiveXml);
    // The longest text is 88 characters, with two 8-digit crcs and two 20-digit lengths, so it
    // fits with its terminator.
    char hashes[96];
    std::snprintf(hashes, sizeof hashes, "crc %08x length %zu, again crc %08x length %zu", first.m_Hash.m_Crc,
                  first.m_Hash.m_Length, again.m_Crc, again.m_Length);
    std::ostringstream message;
    message << "sync frame " << frame << " simulated again (depth " << report.m_MismatchDepth << ", "
            << (report.m_FlgMispredictionPass ? "after a misprediction" : "rollback") << ") differs: " << hashes
            << "; first difference: " << DescribeFirstDifference(xmlFirst, xmlAgain);
    const std::string calls = DescribeBattleCalls(frame);
    if (!calls.empty()) message << "; the match script called " << calls << " in that frame";
    report.m_Message = message.str();
}

std::string SyncTest::DescribeBattleCalls(std::int32_t frame) const
{
    const auto found = m_BattleCalls.find(frame);
    if (found == m_BattleCalls.end()) return {};
    std::string names;
    // The names "Pause" and "Start (simulated again)" would give "Battle.Pause, Battle.Start
    // (simulated again)".
    for (const std::string& name : found->second) names += (names.empty() ? "Battle." : ", Battle.") + name;
    return names;
}

// Every function of the main state's Battle table is replaced by a closure
// that notes its name under the frame being simulated and calls the
// original with the same arguments and results.
void SyncTest::WrapBattleFunctions()
{
    const halde::HdRefCountablePtr<LuaState>& state = GameScripter::GetMainLuaState();
    if (!state) return;
    lua_State* L = state->GetState();
    lua_getglobal(L, "Battle");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        // The key's type is tested first because lua_tostring turns a number key into a string in
        // place, which would confuse lua_next. The pop below removes the value only, as lua_next
        // needs the key to go on.
        if (lua_type(L, -2) == LUA_TSTRING && lua_isfunction(L, -1)) m_WrappedNames.emplace_back(lua_tostring(L, -2));
        lua_pop(L, 1);
    }
    std::sort(m_WrappedNames.begin(), m_WrappedNames.end());
    lua_newtable(L);
    // Each pass starts and ends with the Battle table at -2 and the table of originals on top. The
    // original is stored in the second table, then bound with this object and its name into a
    // closure that takes its place in Battle. Raw access keeps metamethods out of it.
    for (const std::string& name : m_WrappedNames) {
        lua_pushstring(L, name.c_str());
        lua_rawget(L, -3);
        lua_pushstring(L, name.c_str());
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
        lua_pushlightuserdata(L, this);
        lua_pushstring(L, name.c_str());
        lua_pushvalue(L, -3);
        lua_pushcclosure(L, &SyncTest::CallBattleFunction, 3);
        lua_pushstring(L, name.c_str());
        lua_insert(L, -2);
        lua_rawset(L, -5);
        lua_pop(L, 1);
    }
    // The registry keeps the originals from being collected, and UnwrapBattleFunctions finds them
    // there; this also pops the table, leaving only Battle on the stack.
    lua_setfield(L, LUA_REGISTRYINDEX, kOriginalsKey);
    lua_pop(L, 1);
}

void SyncTest::UnwrapBattleFunctions()
{
    const halde::HdRefCountablePtr<LuaState>& state = GameScripter::GetMainLuaState();
    // No names means that nothing was wrapped, so there is nothing to put back.
    if (!state || m_WrappedNames.empty()) return;
    lua_State* L = state->GetState();
    lua_getglobal(L, "Battle");
    lua_getfield(L, LUA_REGISTRYINDEX, kOriginalsKey);
    // If either value is no longer a table, nothing is written back, but the two values are still
    // popped below.
    if (lua_istable(L, -2) && lua_istable(L, -1)) {
        for (const std::string& name : m_WrappedNames) {
            lua_pushstring(L, name.c_str());
            lua_pushstring(L, name.c_str());
            lua_rawget(L, -3);
            lua_rawset(L, -4);
        }
    }
    lua_pop(L, 2);
    lua_pushnil(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kOriginalsKey);
    m_WrappedNames.clear();
}

// The upvalues are this object, the function's name and the original, in the order
// WrapBattleFunctions pushed them.
int SyncTest::CallBattleFunction(lua_State* L)
{
    auto* test = static_cast<SyncTest*>(lua_touserdata(L, lua_upvalueindex(1)));
    const std::int32_t frame = test->m_Matching->m_SyncFrame;
    // Noted before the original runs, so a call that ends in a Lua error is listed too.
    test->m_BattleCalls[frame].insert(std::string(lua_tostring(L, lua_upvalueindex(2))) +
                                      (test->m_FlgFirstRun ? "" : " (simulated again)"));
    const int arguments = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(3));
    // The original goes below its arguments: a stack of a, b becomes original, a, b. The call
    // removes all three and leaves only its results, so the stack's height is the number of values
    // to return.
    lua_insert(L, 1);
    lua_call(L, arguments, LUA_MULTRET);
    return lua_gettop(L);
}

} // namespace application
