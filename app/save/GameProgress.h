#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace application {

class ContentsStorage;

// The record of what the player has achieved and unlocked, stored as
// "\progress.bin". Its fields and the file's records come with the progress
// file; for now it holds the two buffers through which the scripts load and
// save it, and the running totals of the battles' special-hit counters that
// the trophies count; saving and parsing do not touch them yet.
//
// A buffer that a pending read of the contents storage still writes into is
// kept alive until the storage is idle, so that a second load, or a parse,
// before the first read finished never frees memory the read fills.
// Game thread only.
class GameProgress {
public:
    static constexpr char kFileName[] = "\\progress.bin";
    static constexpr std::uint32_t kFileSize = 0x13000; // 77,824
    // One total per special-hit counter of a battle, in the battle's order
    // (skill hits first, the finishes last).
    static constexpr std::size_t kBattleSkillHitKindCount = 13;
    // Totals stop here instead of wrapping.
    static constexpr std::uint32_t kMaxBattleSkillHitTotal = 99999999;
    using BattleSkillHitTotals = std::array<std::uint32_t, kBattleSkillHitKindCount>;

    static GameProgress& GetInstance();

    // The program's record on the program's contents storage.
    GameProgress();
    explicit GameProgress(const ContentsStorage& storage);
    GameProgress(const GameProgress&) = delete;
    GameProgress& operator=(const GameProgress&) = delete;

    // A new load buffer of kFileSize zero bytes in place of the previous
    // one; the pointer stays valid until the next call or SetData.
    std::uint8_t* ResetLoadBuffer();
    // Null between SetData and the next ResetLoadBuffer.
    const std::uint8_t* GetLoadBuffer() const noexcept { return m_LoadBuffer.get(); }

    // Starts saving the record (nothing to save yet).
    void Save() {}
    // Parses the load buffer into the record (nothing to parse yet) and
    // releases it.
    void SetData();

    // Adds one battle's counters to the totals of the same kind; a negative
    // count adds nothing.
    void AddBattleSkillHits(const std::array<std::int32_t, kBattleSkillHitKindCount>& counts) noexcept;
    const BattleSkillHitTotals& GetBattleSkillHitTotals() const noexcept { return m_BattleSkillHitTotals; }

    const std::vector<std::uint8_t>& GetSaveBuffer() const noexcept { return m_SaveBuffer; }
    // Frees the save buffer and leaves it empty.
    void ClearSaveBuffer() noexcept { std::vector<std::uint8_t>().swap(m_SaveBuffer); }

private:
    using Buffer = std::unique_ptr<std::uint8_t[]>;

    // Releases the load buffer, or keeps it until the storage is idle.
    void RetireLoadBuffer();

    const ContentsStorage* m_Storage;
    Buffer m_LoadBuffer;
    // Released buffers that a pending read may still fill.
    std::vector<Buffer> m_RetiredBuffers;
    std::vector<std::uint8_t> m_SaveBuffer;
    BattleSkillHitTotals m_BattleSkillHitTotals{};
};

} // namespace application
