/*
 * Resets the account's online data, looks up character records by ID and keeps the play record's
 * best-character entry in step with them. That entry is a copy, so it goes stale whenever a
 * character's points change until UpdateBestCharacter runs again.
 */
#include "app/onlinebase/OnlineAccountData.h"

#include <algorithm>

namespace application {

void OnlineAccountData::Init(const OnlinePlayRecord::TeamCharacters& team) noexcept
{
    *this = OnlineAccountData{};
    // Must follow the reset above, which would otherwise wipe the team again.
    m_PlayRecord.Init(team);
}

OnlinePlayAvatarPoint* OnlineAccountData::FindCharacter(std::int64_t character) noexcept
{
    return OnlineGameResult::IsCharacter(character) ? &m_Characters[static_cast<std::size_t>(character)] : nullptr;
}

const OnlinePlayAvatarPoint* OnlineAccountData::FindCharacter(std::int64_t character) const noexcept
{
    return OnlineGameResult::IsCharacter(character) ? &m_Characters[static_cast<std::size_t>(character)] : nullptr;
}

int OnlineAccountData::FindBestCharacter() const noexcept
{
    // max_element keeps the first of equal maxima, so an account with no points at all yields
    // character 0.
    const auto best = std::max_element(m_Characters.begin(), m_Characters.end(),
                                       [](const auto& a, const auto& b) { return a.m_Point < b.m_Point; });
    return static_cast<int>(best - m_Characters.begin());
}

void OnlineAccountData::UpdateBestCharacter() noexcept
{
    const int best = FindBestCharacter();
    m_PlayRecord.m_BestCharacterPoints = static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(m_Characters[static_cast<std::size_t>(best)].m_Point, 0, OnlinePlayRecord::kMaxPoint));
    m_PlayRecord.m_BestCharacterId = static_cast<std::uint32_t>(best);
}

} // namespace application
