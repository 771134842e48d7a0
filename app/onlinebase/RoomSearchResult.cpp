/*
 * Resets a search result; ping class 4 must follow the reset, which leaves 0.
 */
#include "app/onlinebase/RoomSearchResult.h"

namespace application {

void RoomSearchResult::Init(std::int32_t matchingType)
{
    *this = RoomSearchResult{};
    m_Option.Init(matchingType);
    m_Detail.m_DelayLevel = RoomSearchDetail::kDelayLevelNotMeasured;
}

} // namespace application
