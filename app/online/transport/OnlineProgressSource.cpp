/*
 * Answers the progress record's online queries by forwarding to the play account and the
 * statistics; it holds only references to them.
 */
#include "app/online/transport/OnlineProgressSource.h"

#include "app/online/transport/OnlinePlayAccount.h"
#include "app/online/transport/OnlinePlayStatistics.h"

namespace application {

OnlineProgressSource& OnlineProgressSource::GetInstance()
{
    static OnlineProgressSource instance(OnlinePlayAccount::GetInstance(), OnlinePlayStatistics::GetInstance());
    return instance;
}

bool OnlineProgressSource::IsStatisticsReceived() const { return m_Statistics.IsReceived(); }

const OnlineAccountData* OnlineProgressSource::GetPlayRecord()
{
    // Null unless the account is both online and playable, so callers must check the result.
    if (m_Account.GetStatus() != OnlinePlayAccount::kStatusOnline || !m_Account.IsPlayable()) return nullptr;
    return m_Account.GetPlayRecord();
}

} // namespace application
