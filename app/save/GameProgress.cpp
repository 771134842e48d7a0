/*
 * Owns the buffer that progress loads are read into and keeps capped battle totals. Replacing or
 * releasing the buffer goes through RetireLoadBuffer, which asks the contents storage whether a
 * read may still be running.
 */
#include "app/save/GameProgress.h"

#include <algorithm>

#include "app/save/ContentsStorage.h"

namespace application {

GameProgress& GameProgress::GetInstance()
{
    static GameProgress instance;
    return instance;
}

GameProgress::GameProgress() : GameProgress(ContentsStorage::GetInstance()) {}

GameProgress::GameProgress(const ContentsStorage& storage) : m_Storage(&storage) {}

std::uint8_t* GameProgress::ResetLoadBuffer()
{
    RetireLoadBuffer();
    m_LoadBuffer = std::make_unique<std::uint8_t[]>(kFileSize);
    return m_LoadBuffer.get();
}

void GameProgress::SetData() { RetireLoadBuffer(); }

void GameProgress::AddBattleSkillHits(const std::array<std::int32_t, kBattleSkillHitKindCount>& counts) noexcept
{
    for (std::size_t i = 0; i < kBattleSkillHitKindCount; ++i) {
        // Added in 64 bits so the sum cannot wrap before it is capped: 99999990 plus 20 gives
        // 100000010, stored as 99999999.
        const std::uint64_t sum = std::uint64_t{m_BattleSkillHitTotals[i]} + std::uint64_t(std::max(counts[i], 0));
        m_BattleSkillHitTotals[i] = static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, kMaxBattleSkillHitTotal));
    }
}

void GameProgress::RetireLoadBuffer()
{
    // The storage serves one request at a time: once it is idle no read
    // writes into any buffer of ours.
    if (!m_Storage->IsBusy()) m_RetiredBuffers.clear();
    if (!m_LoadBuffer) return;
    if (m_Storage->IsBusy()) {
        m_RetiredBuffers.push_back(std::move(m_LoadBuffer));
    } else {
        m_LoadBuffer.reset();
    }
}

} // namespace application
