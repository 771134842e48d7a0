/*
 * Resets, names and reads a room's option record. Init replaces the whole record before setting
 * the type, so no value of an earlier room survives, and the two getters turn option indices into
 * seconds and player counts.
 */
#include "app/onlinebase/RoomOption.h"

namespace application {

void RoomOption::Init(std::int32_t matchingType, const std::optional<std::string>& name)
{
    *this = RoomOption{};
    m_MatchingType = matchingType;
    if (name) m_RoomName = *name;
}

void RoomOption::SetName(const std::optional<std::string>& name, const LocalPlayerNameReader& localPlayerName)
{
    if (name) {
        m_RoomName = *name;
    } else {
        m_RoomName = localPlayerName ? localPlayerName() : std::string();
    }
}

void RoomOption::CopyFrom(const RoomOption& other) { *this = other; }

int RoomOption::GetRoundTimeSeconds(std::int32_t option) noexcept
{
    switch (option) {
    case 0: return 45;
    case 2: return 75;
    case 3: return 99;
    default: return 60;
    }
}

int RoomOption::GetCapacity() const noexcept
{
    constexpr std::int32_t kLastPeople = 7;
    constexpr int kFewestPlayers = 2;
    // kPeopleAny is 8, one past kLastPeople, so it gives 0, while option 7 gives 7 + 2 = 9.
    if (m_PeopleCapacity < 0 || m_PeopleCapacity > kLastPeople) return 0;
    return m_PeopleCapacity + kFewestPlayers;
}

} // namespace application
