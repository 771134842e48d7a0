#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "app/anim/AnimDelegateBase.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/HdVector3.h"

namespace application {

class BattleEnvironment;
class LuaState;
class PlayerController;

// The point through which the program reaches the two fighters: it owns the
// two player controllers (index = side) and, per side, the delegate of the
// fighter's body object (through which an object reads its opponent's
// facing) and the fighter's position at the start of the frame (an object
// turns towards it). The frame step, joints and handicaps come with the
// battle. Built on first use, at the latest when the script host registers
// the native libraries; lives until exit. Game thread only.
class PlayerPort {
public:
    static constexpr int kSideCount = 2;

    static PlayerPort& GetInstance();

    PlayerPort();
    ~PlayerPort();
    PlayerPort(const PlayerPort&) = delete;
    PlayerPort& operator=(const PlayerPort&) = delete;

    // side & 1.
    PlayerController& GetPlayer(int side) noexcept { return *m_Player[static_cast<std::size_t>(side & 1)]; }

    // Null for a side without a fighter or for a side outside 0..1.
    AnimDelegateBase* GetBodyDelegate(int side) const noexcept;
    void SetBodyDelegate(int side, halde::HdRefCountablePtr<AnimDelegateBase> body);

    // The colour variation of the side's controller; 0 outside 0..1.
    int GetColorVariation(int side) const noexcept;
    void SetColorVariation(int side, int variation) noexcept;

    // The battle parts not built yet (the system's unless a test set one).
    BattleEnvironment& GetEnvironment() const noexcept { return *m_Environment; }
    void SetEnvironment(BattleEnvironment& environment) noexcept { m_Environment = &environment; }

    // The score of the side's last hit, shown by the debug text.
    std::int32_t GetLastHitScore(int side) const noexcept { return m_LastHitScore[static_cast<std::size_t>(side & 1)]; }
    void SetLastHitScore(int side, std::int32_t score) noexcept
    {
        m_LastHitScore[static_cast<std::size_t>(side & 1)] = score;
    }

    // For a human side facing a computer side: adds 1 to
    // TARN.AIGameMissionResult[key] of the main Lua state (a missing or
    // non-numeric count is 0). The stack is left as it was found.
    void CountAIGameMissionResult(int side, const char* key);

    // Both controllers' debug texts, side 0 first.
    void DrawDebugInfo();

    // Registers AnimTest into the main state, then reads the fighter
    // parameters from GameParams.Player; an error there is reported and the
    // remaining parameters keep their built-in values.
    static void RegisterLuaLibrary(LuaState& state);

    // The fighter's position at the start of the frame; the origin for a
    // side outside 0..1.
    halde::HdVector3 GetPositionOnNewFrame(int side) const noexcept;
    void SetPositionOnNewFrame(int side, const halde::HdVector3& position) noexcept;

    // Forgets both body delegates, colour variations and frame positions.
    void Reset();

private:
    std::array<std::unique_ptr<PlayerController>, kSideCount> m_Player;
    std::array<halde::HdRefCountablePtr<AnimDelegateBase>, kSideCount> m_Body;
    std::array<std::int32_t, kSideCount> m_LastHitScore{};
    std::array<halde::HdVector3, kSideCount> m_PositionOnNewFrame{};
    BattleEnvironment* m_Environment;
};

} // namespace application
