#pragma once

#include "app/progress/GameProgressOnline.h"

namespace application {

class OnlinePlayAccount;
class OnlinePlayStatistics;

// The progress record's online neighbours in the program: the user
// statistics, and the play account's online data while the account is
// online and playable.
class OnlineProgressSource final : public GameProgressOnline {
public:
    static OnlineProgressSource& GetInstance();

    OnlineProgressSource(OnlinePlayAccount& account, OnlinePlayStatistics& statistics)
        : m_Account(account), m_Statistics(statistics)
    {
    }

    bool IsStatisticsReceived() const override;
    const OnlineAccountData* GetPlayRecord() override;

private:
    OnlinePlayAccount& m_Account;
    OnlinePlayStatistics& m_Statistics;
};

} // namespace application
