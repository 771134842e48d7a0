#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/command/CommandStroke.h"
#include "app/script/LuaState.h"
#include "halde/HdAtomicInt.h"
#include "halde/HdRefCountable.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/SmallObject.h"

namespace application {

class AvatarOpHistory;
class CommandEventListener;
class CommandTableFactory;
struct AiInputQueue;

// A fighter's special-move commands: the entries of "command_table_common"
// followed by those of its character's table in "fighter/command_table.lua",
// each with its parsed stroke. Built by the player controller, immutable
// afterwards. Table order is the order in which recognised commands are
// reported; nothing is ordered by hashing names. Game thread only.
class CommandTable final : public halde::SmallObject, public halde::HdRefCountable<CommandTable, halde::HdAtomicInt> {
public:
    static constexpr std::size_t kReservedSlots = 64;
    static constexpr int kMaxCondition = 12;
    // The break-fall command ("受け身") always has this window and condition.
    static constexpr int kPassiveJudgeTime = 6;
    static constexpr int kPassiveCondition = 1;
    static constexpr std::uint32_t kMaxWindow = 255;
    static constexpr int kHeldButtonFrames = 10;

    // One command as the fighter code needs it when it is recognised.
    struct Entry {
        int m_Event = -1; // named event posted; entries with 0 or less are dropped
        int m_UsePower = 0;
        int m_NeedPower = 0;
        int m_NeedCounterPower = 0;
        int m_UseCounterPower = 0;
        int m_PrecedeInput = 0; // first frame of the search window, back from the newest
        int m_JudgeTime = 0;    // length of the search window
        int m_SkillGroup = 0;
        int m_CommandRank = 0;
        int m_HitCommandRank = 0;
        int m_Condition = 0; // 0 .. 12
        std::string m_ObjectName;
        std::string m_Name; // the name by which the AI asks for the command
        int m_ConditionParam1 = 0;
        bool m_FlgNotDelayInput = false; // no widening by the freeze delay nor held buttons
        bool m_FlgLimitHoldExpand = false; // a widening by held buttons shortens the stroke's span
    };

    struct Slot {
        std::unique_ptr<CommandStroke> m_Stroke;
        Entry m_Entry;
    };

    // What the neighbours said when the table is built; read once then,
    // never later, so a table keeps its timing for its whole life.
    struct BuildConditions {
        // Owner setting "InputDelay", an online game in play, the replay
        // scene or a watched game: PrecedeInput is replaced by ToVewlix.
        bool m_FlgInputDelay = false;
        // The number of the named event "受け身" (-1 when unknown).
        int m_PassiveEventId = -1;
    };

    static halde::HdRefCountablePtr<CommandTable> Build(const CommandTableFactory& factory, int characterId,
                                                        const BuildConditions& conditions);

    // "command_table_" and the id as at least two lowercase hexadecimal
    // digits of its unsigned 32-bit value: 10 -> "0a", -1 -> "ffffffff".
    static std::string GetTableName(int characterId);

    explicit CommandTable(halde::HdRefCountablePtr<LuaState> state);
    ~CommandTable() override;
    CommandTable(const CommandTable&) = delete;
    CommandTable& operator=(const CommandTable&) = delete;

    // Appends every entry of the named table of the factory's environment.
    void LoadEntries(const CommandTableFactory& factory, const char* tableName, const BuildConditions& conditions);
    // Parses the stroke and appends the slot; the name then maps to the
    // entry of that name with the fewest steps, the earlier one on a tie.
    void AddEntry(std::string_view strokeText, const Entry& entry);

    const std::vector<Slot>& GetSlots() const noexcept { return m_Slots; }
    // The slot that the name maps to, -1 when none.
    int FindSlotIndex(const char* name) const;

    // The per-frame search: every slot whose stroke matches within its window
    // is reported once, in table order. Mirror is the fighter's facing left;
    // delay its freeze delay in frames.
    void Search(const AvatarOpHistory& history, bool mirror, std::uint32_t delay,
                CommandEventListener& listener) const;

    // Queues the input words of the named command for an AI; nothing for a
    // name the table lacks.
    void InputCommandByName(AiInputQueue& queue, const char* name, std::uint32_t baseWord) const;

private:
    int FindNameIndex(std::string_view name) const;
    Entry ReadEntry(lua_State* state, int row, const BuildConditions& conditions, std::string& strokeText) const;

    halde::HdRefCountablePtr<LuaState> m_State;
    int m_NameTableRef = LUA_NOREF;
    std::vector<Slot> m_Slots;
};

} // namespace application
