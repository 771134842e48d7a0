#pragma once

#include "app/onlinebase/OnlineAccountData.h"

namespace application {

// The online neighbours the progress record asks: whether the user
// statistics have arrived (their values then own the online fields), and
// the online data of a playable account. The program installs the play
// account's (app/online/transport); without a source both answer offline
// (statistics not received, no play record). Tests install scripted ones.
class GameProgressOnline {
public:
    virtual ~GameProgressOnline() = default;

    virtual bool IsStatisticsReceived() const = 0;
    // The account's online data (play record and character records) while
    // the account is playable and its record is loaded; null otherwise.
    virtual const OnlineAccountData* GetPlayRecord() = 0;
};

} // namespace application
