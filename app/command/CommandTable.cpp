/*
 * Turns rows of Lua tables into an ordered list of commands and matches it against a fighter's
 * input history. Build runs LoadEntries for the common table, then for the character's; each row
 * goes through ReadEntry and, if kept, AddEntry, which parses the stroke and appends a slot. A Lua
 * table in the registry maps names to slot indices, so slots must not be reordered or removed.
 * Search needs only the slots and the history, while InputCommandByName first resolves its name
 * through that Lua table.
 */
#include "app/command/CommandTable.h"

#include <algorithm>
#include <cstdio>

#include "app/command/AvatarOpHistory.h"
#include "app/command/CommandEventListener.h"
#include "app/command/CommandTableFactory.h"
#include "app/command/MatchSequence.h"
#include "app/script/LuaNumber.h"

namespace application {

namespace {

constexpr const char* kCommonTableName = "command_table_common";

// The fields of one entry table (at index row); raw reads, so nothing in
// the file runs while it is read.
class EntryReader {
public:
    EntryReader(lua_State* state, int row) : m_State(state), m_Row(row) {}

    // A number or numeric string, truncated; absent or anything else 0.
    int ReadInt(const char* key) const
    {
        Push(key);
        const int value = lua_isnumber(m_State, -1) ? LuaNumberToInt32(lua_tonumber(m_State, -1)) : 0;
        lua_pop(m_State, 1);
        return value;
    }

    // True with the number when the field is a number or numeric string.
    bool ReadOptionalInt(const char* key, int& value) const
    {
        Push(key);
        const bool present = lua_isnumber(m_State, -1) != 0;
        if (present) value = LuaNumberToInt32(lua_tonumber(m_State, -1));
        lua_pop(m_State, 1);
        return present;
    }

    // A string or number as text; absent or anything else empty.
    std::string ReadString(const char* key) const
    {
        Push(key);
        std::string value;
        if (lua_isstring(m_State, -1)) {
            std::size_t length = 0;
            // lua_tolstring turns a number into a string in place, which changes only the copy on
            // the stack, not the field in the row.
            const char* text = lua_tolstring(m_State, -1, &length);
            value.assign(text, length);
        }
        lua_pop(m_State, 1);
        return value;
    }

    // Lua truth: nil and false are false.
    bool ReadBool(const char* key) const
    {
        Push(key);
        const bool value = lua_toboolean(m_State, -1) != 0;
        lua_pop(m_State, 1);
        return value;
    }

private:
    void Push(const char* key) const
    {
        lua_pushstring(m_State, key);
        // The row index must be absolute: the key just pushed has moved the top, so a relative -1
        // would name the key instead of the row.
        lua_rawget(m_State, m_Row);
    }

    lua_State* m_State;
    int m_Row;
};

} // namespace

halde::HdRefCountablePtr<CommandTable> CommandTable::Build(const CommandTableFactory& factory, int characterId,
                                                           const BuildConditions& conditions)
{
    auto table = halde::MakeRefCounted<CommandTable>(factory.GetLuaState());
    if (factory.IsLoaded()) {
        table->LoadEntries(factory, kCommonTableName, conditions);
        table->LoadEntries(factory, GetTableName(characterId).c_str(), conditions);
    }
    return table;
}

std::string CommandTable::GetTableName(int characterId)
{
    char name[32];
    // The longest result is 14 characters of prefix plus 8 digits and the terminator, 23 bytes, so
    // the buffer never truncates it.
    std::snprintf(name, sizeof(name), "command_table_%02x", static_cast<unsigned>(static_cast<std::uint32_t>(characterId)));
    return name;
}

CommandTable::CommandTable(halde::HdRefCountablePtr<LuaState> state) : m_State(std::move(state))
{
    m_Slots.reserve(kReservedSlots);
    if (!m_State) return;
    lua_State* L = m_State->GetState();
    lua_createtable(L, static_cast<int>(kReservedSlots), 0);
    m_NameTableRef = luaL_ref(L, LUA_REGISTRYINDEX);
}

CommandTable::~CommandTable()
{
    if (m_State && m_NameTableRef != LUA_NOREF) luaL_unref(m_State->GetState(), LUA_REGISTRYINDEX, m_NameTableRef);
}

void CommandTable::LoadEntries(const CommandTableFactory& factory, const char* tableName,
                               const BuildConditions& conditions)
{
    // Registry references count only within one Lua state, so a factory on another state is
    // refused before its reference is used.
    if (!m_State || !factory.IsLoaded() || factory.GetLuaState() != m_State) return;
    lua_State* L = m_State->GetState();
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, factory.GetEnvironmentRef());
    if (lua_istable(L, -1)) {
        lua_pushstring(L, tableName);
        // The raw read replaces the name with its value, so the next check tests that value, or
        // the environment itself if that was no table.
        lua_rawget(L, -2);
    }
    if (lua_istable(L, -1)) {
        const int list = lua_gettop(L);
        const int count = static_cast<int>(lua_objlen(L, list));
        std::string strokeText;
        for (int i = 1; i <= count; ++i) {
            lua_rawgeti(L, list, i);
            // A row that is no table has no event and would be dropped.
            if (lua_istable(L, -1)) {
                const Entry entry = ReadEntry(L, lua_gettop(L), conditions, strokeText);
                if (entry.m_Event > 0) AddEntry(strokeText, entry);
            }
            lua_pop(L, 1);
        }
    }
    lua_settop(L, top);
}

CommandTable::Entry CommandTable::ReadEntry(lua_State* state, int row, const BuildConditions& conditions,
                                            std::string& strokeText) const
{
    const EntryReader reader(state, row);
    Entry entry;
    entry.m_Name = reader.ReadString("NAME");
    strokeText = reader.ReadString("stroke");
    entry.m_Event = reader.ReadInt("event");
    entry.m_UsePower = reader.ReadInt("use_power");
    entry.m_NeedPower = reader.ReadInt("need_power");
    entry.m_NeedCounterPower = reader.ReadInt("need_counter_power");
    entry.m_ObjectName = reader.ReadString("ObjectNAME");
    entry.m_CommandRank = reader.ReadInt("CommandRank");
    entry.m_HitCommandRank = reader.ReadInt("HitCommandRank");
    entry.m_Condition = reader.ReadInt("Condition");
    entry.m_PrecedeInput = reader.ReadInt("PrecedeInput");
    entry.m_JudgeTime = reader.ReadInt("JudgeTime");
    entry.m_SkillGroup = reader.ReadInt("SkillGroup");
    entry.m_FlgNotDelayInput = reader.ReadBool("NotDelayInput");
    entry.m_ConditionParam1 = reader.ReadInt("ConditionParam1");
    entry.m_UseCounterPower = reader.ReadInt("use_counter_power");
    entry.m_FlgLimitHoldExpand = reader.ReadBool("LimitHoldExpand");

    int toVewlix = 0;
    // A missing or negative ToVewlix leaves PrecedeInput as read, while 0 does replace it.
    if (conditions.m_FlgInputDelay && reader.ReadOptionalInt("ToVewlix", toVewlix) && toVewlix >= 0) {
        entry.m_PrecedeInput = toVewlix;
    }
    entry.m_Condition = std::min(entry.m_Condition, kMaxCondition);
    // Runs last so that it overrides what the row gave. An unknown id of -1 can match only an
    // event of -1, which LoadEntries drops anyway.
    if (entry.m_Event == conditions.m_PassiveEventId) {
        entry.m_JudgeTime = kPassiveJudgeTime;
        entry.m_Condition = kPassiveCondition;
    }
    return entry;
}

void CommandTable::AddEntry(std::string_view strokeText, const Entry& entry)
{
    std::unique_ptr<CommandStroke> stroke = CommandStroke::Parse(strokeText);
    if (m_State) {
        const int current = FindNameIndex(entry.m_Name);
        // Strictly fewer steps are needed to take over a name, so with strokes of 3, 2 and 2 steps
        // the second entry keeps it.
        if (current < 0 || stroke->GetStepCount() < m_Slots[static_cast<std::size_t>(current)].m_Stroke->GetStepCount()) {
            lua_State* L = m_State->GetState();
            lua_rawgeti(L, LUA_REGISTRYINDEX, m_NameTableRef);
            lua_pushlstring(L, entry.m_Name.data(), entry.m_Name.size());
            // The size before the push_back below is the index the new slot will get, so this must
            // run first.
            lua_pushinteger(L, static_cast<lua_Integer>(m_Slots.size()));
            lua_rawset(L, -3);
            lua_pop(L, 1);
        }
    }
    stroke->SetFlags(entry.m_FlgNotDelayInput, entry.m_FlgLimitHoldExpand);
    m_Slots.push_back(Slot{std::move(stroke), entry});
}

int CommandTable::FindSlotIndex(const char* name) const
{
    if (!name) return -1;
    return FindNameIndex(name);
}

int CommandTable::FindNameIndex(std::string_view name) const
{
    if (!m_State) return -1;
    lua_State* L = m_State->GetState();
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_NameTableRef);
    lua_pushlstring(L, name.data(), name.size());
    lua_rawget(L, -2);
    int index = -1;
    if (lua_isnumber(L, -1)) index = LuaNumberToInt32(lua_tonumber(L, -1));
    lua_pop(L, 2);
    // A name that is absent reads as nil and leaves -1; the range check keeps the callers'
    // indexing into the slots valid.
    return index >= 0 && static_cast<std::size_t>(index) < m_Slots.size() ? index : -1;
}

void CommandTable::Search(const AvatarOpHistory& history, bool mirror, std::uint32_t delay,
                          CommandEventListener& listener) const
{
    for (const Slot& slot : m_Slots) {
        const CommandStroke& stroke = *slot.m_Stroke;
        const Entry& entry = slot.m_Entry;
        if (stroke.GetStepCount() == 0) continue;

        // Window arithmetic is unsigned 32-bit throughout, as the timing of
        // recorded inputs was made with it.
        std::uint32_t window = static_cast<std::uint32_t>(entry.m_JudgeTime);
        // The delay is a lower bound for the window and is not added to it: JudgeTime 6 with delay
        // 10 gives 10.
        if (!entry.m_FlgNotDelayInput) window = std::max(window, delay);
        window = std::min(window, kMaxWindow);
        const std::uint32_t first = static_cast<std::uint32_t>(entry.m_PrecedeInput);
        // Both ends are tried, so PrecedeInput 2 and window 6 test the starts 2 to 8, seven
        // frames.
        std::uint32_t last = first + window;
        std::uint32_t span = stroke.GetTotalFrames();

        if (!stroke.IsNotDelayInput()) {
            // Buttons still held from an earlier frame widen the window.
            const command_table_detail::MatchExpression& newest = *stroke.GetSteps().front().m_Expression;
            // Counts the frames, among the ten from first on, that pass the newest step's
            // held-button test; they need not be consecutive.
            std::uint32_t held = 0;
            for (int k = 0; k < kHeldButtonFrames; ++k) {
                if (newest.TestHeldButtons(history, mirror, first + static_cast<std::uint32_t>(k))) ++held;
            }
            if (stroke.IsLimitHoldExpand()) {
                // The cap keeps the unsigned subtraction from wrapping. With a total of 9 and 4
                // held frames the span drops to 5, while last still grows by 4.
                held = std::min(held, span);
                span -= held;
            }
            last += held;
        }

        // The counter is 64 bits wide because last can be the largest 32-bit value, where a 32-bit
        // counter would wrap to 0 and never end the loop.
        for (std::uint64_t start = first; start <= last; ++start) {
            if (command_table_detail::MatchSequence(stroke, history, mirror, static_cast<std::uint32_t>(start), span)) {
                listener.OnCommandEvent(entry);
                // One match is enough: the start nearest to the newest frame wins, and the
                // listener hears of this slot once.
                break;
            }
        }
    }
}

void CommandTable::InputCommandByName(AiInputQueue& queue, const char* name, std::uint32_t baseWord) const
{
    // A null or unknown name gives -1 and leaves the queue untouched.
    const int index = FindSlotIndex(name);
    if (index < 0) return;
    m_Slots[static_cast<std::size_t>(index)].m_Stroke->EmitInputs(queue, baseWord);
}

} // namespace application
