#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "app/core/Renderer.h"
#include "app/script/LuaCodeContainerBase.h"
#include "app/script/LuaState.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

class FileData;

// The action events that the program reacts to by name. Their numbers are
// data: "fighter/Game_event.lua" defines the global array event_table whose
// position i holds the name of event number i.
enum class BuiltinEvent : int {
    kIdle,
    kLanding,
    kActionEnd,
    kTurnAround,
    kStrongAttackKO,
    kChipKO,
    kVictoryPose,
    kHit,
    kGuarded,
    kStageEdgeHit,
    kScreenEdgeHit,
    kGuardAction,
    kGuardActionEnd,
    kGuardCrush,
    kAirCounterDamageNoRecovery,
    kAirCounterDamage,
    kCounterDamage,
    kCrouchCounterDamage,
    kRecovery,
    kThrowBroken,
    kJointReleased,
    kModeActivated,
    kDizzy,
    kReflect,
    kThrowHit,
    kNeutral,
    kForwardRoll,
    kBackRoll,
    kVerticalJump,
    kForwardJump,
    kBackJump,
    kForwardHighJump,
    kBackHighJump,
    kMissileGuard,
    kMissileHit,
    kCancelModeActivated,
    kScoredKO,
    kLeverMash,
    kGuardCancelAttack,
    kGuardCancelRoll,
    kVictimLockReleased,
    kNormalBS,
    kDash,
    kWalkForward,
    kCrouchInOut,
    kSpecialGuard,
    kStrongGuard,
    kWeakGuard,
    kLightWeakGuard,
    kCrouchSpecialGuard,
    kCrouchStrongGuard,
    kCrouchWeakGuard,
    kCrouchLightWeakGuard,
    kAttackC,
    kAttackD,
    kJumpAttackC,
    kJumpAttackD,
    kGroundUnique28,
    kGroundUnique29,
    kGroundUnique30,
    kGroundUnique31,
    kGroundUnique32,
    kGroundUnique33,
    kGroundUnique34,
    kGroundUnique35,
    kGroundUnique51,
    kGroundUnique52,
    kGroundUnique61,
    kGroundUnique62,
    kGroundUnique63,
    kGroundUnique64,
    kGroundUnique65,
    kHeadDamage,
    kBodyDamage,
    kCrouchDamage,
    kAirDamage,
    kAirDamageNoRecovery,
    kFireHeadDamage,
    kFireBodyDamage,
    kFireCrouchDamage,
    kFireAirDamage,
    kGreenFireHeadDamage,
    kGreenFireBodyDamage,
    kGreenFireCrouchDamage,
    kGreenFireAirDamage,
    kElectricHeadDamage,
    kElectricBodyDamage,
    kElectricCrouchDamage,
    kElectricAirDamage,
    kStageAudienceQuake,
    kStageOutOfStage,
    kStageRoundStart,
    kStageRoundCall,
    kStageKOCall,
    kStageWinnerCall,
    kCount
};

// The event table: the names of "fighter/Game_event.lua" with their numbers,
// both ways, and the numbers of the built-in events. Until the file has been
// loaded every lookup answers -1 or the empty string and every built-in
// number is -1, which no real event number equals. Game thread only.
class NamedEvent {
public:
    class LuaCodeContainer;

    static constexpr const char* kEventPath = "fighter/Game_event.lua";
    static constexpr const char* kChunkName = "@fighter/Game_event.lua";
    static constexpr std::size_t kBuiltinEventCount = static_cast<std::size_t>(BuiltinEvent::kCount);

    // The names of the built-in events, indexed by BuiltinEvent, in the
    // order they are resolved.
    static const std::array<std::u16string_view, kBuiltinEventCount> kBuiltinEventNames;

    // The program's table, or the one a test installed.
    static NamedEvent& GetInstance();
    // Installs a table (the caller keeps it alive); null restores the
    // program's.
    static void Install(NamedEvent* events) noexcept;

    NamedEvent();
    // A table on a state of its own, loaded with Load.
    explicit NamedEvent(halde::HdRefCountablePtr<LuaState> state);
    ~NamedEvent();
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    bool HasLuaState() const noexcept { return static_cast<bool>(m_State); }
    // Gives the table its state and starts loading the file into it. The
    // loader needs the device: the resource preparation runs after the
    // device exists, else the table would never load and the readiness
    // that waits for it would wait for ever.
    void Prepare(halde::HdRefCountablePtr<LuaState> state, Renderer& renderer);

    // Runs the text in the state's globals under its data path (so messages
    // name the file), builds the lookup of the names of its event_table and resolves the built-in
    // events. A compile error, or a file without an event_table table, is
    // reported and leaves the table unloaded; a run error is an error outside
    // any protected call (LuaUnprotectedError).
    void Load(std::string_view text);

    // At the program's shutdown: frees the table's references and lets go
    // of the state, so that the main state closes before the device; the
    // table reads as not loaded afterwards.
    void ReleaseLuaState();

    bool IsLoaded() const noexcept { return m_EventListRef != LUA_NOREF; }
    int GetEventListRef() const noexcept { return m_EventListRef; }

    // The number of the event of that zero-terminated name; -1 when the name
    // is null or absent, or the table is not loaded.
    int GetEventId(const char16_t* name) const;
    // The UTF-8 name of an event number; empty when it has none.
    std::string GetEventName(int id) const;

    // The number of a built-in event; -1 until loaded or when the file does
    // not name it.
    int GetBuiltinEventId(BuiltinEvent event) const noexcept
    {
        return m_BuiltinEventIds[static_cast<std::size_t>(event)];
    }

private:
    halde::HdRefCountablePtr<LuaState> m_State;
    // Registry references of event_table and of the wide-name lookup, whose
    // keys are the names' UTF-16 code units as little-endian bytes.
    int m_EventListRef = LUA_NOREF;
    int m_WideNameLookupRef = LUA_NOREF;
    std::array<int, kBuiltinEventCount> m_BuiltinEventIds;
};

// Polls the file's load after drawing (hook code 4).
class NamedEvent::LuaCodeContainer final : public LuaCodeContainerBase {
public:
    explicit LuaCodeContainer(NamedEvent& events)
        : LuaCodeContainerBase(kEventPath, Renderer::kHookAfterDraw), m_Events(&events)
    {
    }

private:
    void Install(const FileData& contents) override;

    NamedEvent* m_Events;
};

} // namespace application
