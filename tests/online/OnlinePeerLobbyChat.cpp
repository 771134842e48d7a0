// The lobby commands of online_peer's "rooms" mode. Each line asks the
// program's match layer for one step of a player-match lobby's road and is
// answered at once; "await" answers once the layer shows the state it
// names (member numbers count from 1):
//
//   member-no                   ->  member-no K (the local member number)
//   detail N                    ->  detail asked R (R: the layer took it)
//   record N                    ->  record N state=S partner=P points=X
//                                   room-wins=W room-losses=L name=NAME
//                                   (member N's record as this side holds
//                                   it)
//   offer N                     ->  offer asked R
//   offer-answer                ->  offer-answer A (0 none yet, 1 accepted,
//                                   2 declined, 3 busy)
//   offered                     ->  offered M (the member whose offer is
//                                   open here, -1 none)
//   answer ACCEPT               ->  answered R (ACCEPT 1 accepts, 0
//                                   declines)
//   lobby-start A B             ->  lobby-start asked R (DoMatchLobbyStart,
//                                   then DoLobbyMatch unless a room request
//                                   is busy)
//   lobby-end                   ->  lobby-end asked R (DoLobbyMatchEnd)
//   matches                     ->  matches A,B A,B A,B A,B own=A,B (the
//                                   match list's four pairs and the own)
//   statuses                    ->  statuses N=S/P ... (each filled slot's
//                                   member number, lobby state and partner)
//   rematch C                   ->  rematch asked R (the own rematch choice)
//   rematch-choices             ->  rematch-choices own=C peer=D
//   end-game                    ->  end-game F (1: the opponent's end of
//                                   game arrived)
//   stake | restore             ->  staked | restored, then the account line
//   account                     ->  account status=S points=X rank=Y
//                                   quits=Q week=a,b,c,d,e,f,g check=T
//   await detail                ->  reached detail (the asked record came)
//   await offer-answer          ->  reached offer-answer (any answer)
//   await offered               ->  reached offered (an offer is open)
//   await pair A B              ->  reached pair A B (in the match list)
//   await no-pairs              ->  reached no-pairs (the list is empty)
//   await status N S            ->  reached status N S (member N's lobby
//                                   state in the member table)
//   battle WORDS HASHES FRAMES [RECORD [AT]]
//                               ->  battle side S, then the battle run's
//                                   lines, recorded round R start=S end=E
//                                   frames=N winner=W per round, winner W
//                                   (0, 1 or none), booked B (the game was
//                                   booked), then battle complete | battle
//                                   failed: the demo battle as the lobby
//                                   match (this side plays its recorded
//                                   words, one round wins), stopped after
//                                   FRAMES confirmed frames or at its end,
//                                   then booked; with RECORD the replay
//                                   record's rounds are written there and
//                                   the fighters' digest of each sync
//                                   frame to RECORD.fighters (see
//                                   OnlinePeerWatch.h), with AT the run
//                                   says "confirmed AT" once that frame is
//                                   confirmed; with --say-queues-every it
//                                   also reports its queues and says
//                                   "lobby before-end ..." (see
//                                   OnlinePeerLobbyBattle.h)
//   watch-boot                  ->  watch-booted (the game on the headless
//                                   harness at its title, with the replay
//                                   fixture's watch script)
//   watch N RECORD DIGESTS      ->  watch asked R (asks to watch member N);
//                                   then, as frames pass, watch started
//                                   seed=S, watched round R frames=F
//                                   last=L waited=P winner=W per round
//                                   (P: the first played frame at which the
//                                   playback waited for data, -1 none),
//                                   watched winner W and watched complete |
//                                   watched failed: the watched match
//                                   played back, its record written to
//                                   RECORD and the fighters' digest of
//                                   each played frame to DIGESTS
//   rematch-set T               ->  rematch-set R (DoReMatchDataSet)
//   teams                       ->  teams 0=ID/COLOUR,... 1=... (both
//                                   sides' teams in the battle profile)
//   await account               ->  reached account (the user's statistics
//                                   arrived and the play account is online
//                                   with its play record)
//   await stored                ->  reached stored (the service confirmed a
//                                   statistics store since the last stake
//                                   or restore)
//   await end-game              ->  reached end-game (the opponent's end of
//                                   game arrived)
//   await rematch-offer C       ->  reached rematch-offer C (the opponent's
//                                   choice)
//   await watched               ->  reached watched (the watched match was
//                                   played back, or its run failed)
//
// An "await" that is not reached within its bound answers "error: ...".

#include "OnlinePeerLobbyChat.h"

#include "OnlinePeer.h"
#include "OnlinePeerLobbyBattle.h"
#include "OnlinePeerWatch.h"

#include "app/battle/profile/BattleProfile.h"
#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/services/SteamStats.h"
#include "app/online/transport/OnlinePlayAccountImpl.h"
#include "app/onlinebase/OnlineAccountData.h"

#include "middleware/client/Client.h"
#include "middleware/client/ClientCallback.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

using namespace application;
using namespace middleware::client;

namespace online_peer {

namespace {

// An "await" ends within this many frames: lobby chat crosses the service
// twice, slowly under the sanitizers.
constexpr int kAwaitFrameBound = 60 * 90;
// A watched match has its own bound (WatchRun's), well above the await's.
constexpr int kWatchedFrameBound = 60 * 60 * 12;
constexpr int kMatchCount = 4;
constexpr int kOwnMatch = 4;

std::optional<int> ReadNumber(std::istringstream& words)
{
    std::string word;
    if (!(words >> word)) return std::nullopt;
    try {
        std::size_t used = 0;
        const int value = std::stoi(word, &used);
        if (used != word.size()) return std::nullopt;
        return value;
    } catch (const std::logic_error&) {
        return std::nullopt;
    }
}

std::string Flag(bool value) { return value ? "1" : "0"; }

// A side's team as "ID/COLOUR,..." (members in order).
std::string TeamText(const TeamProfile& team)
{
    std::string text;
    for (std::size_t i = 0; i < team.m_MemberCount && i < TeamProfile::kMaxMemberCount; ++i) {
        text += (text.empty() ? "" : ",") + std::to_string(team.m_Member[i].avatar_id) + "/" +
                std::to_string(team.m_Member[i].color_variation);
    }
    return text.empty() ? "none" : text;
}

} // namespace

class LobbyChatCommands::Detail {
public:
    Detail(Client& client, OnlineMatchingImpl& layer)
        : m_Client(client), m_Layer(layer),
          m_OnStored(client.Callbacks(), [this](const UserStatsStored_t& stored) {
              // The network thread.
              if (stored.m_eResult == kResultOk) m_StoredCount.fetch_add(1, std::memory_order_acq_rel);
          })
    {
    }

    bool Command(const std::string& command, std::istringstream& words, const std::string& line)
    {
        if (command == "await") return StartAwait(line);
        if (command == "member-no") {
            Say("member-no " + std::to_string(m_Layer.GetLocalMemberIndex() + 1));
        } else if (command == "detail") {
            const std::optional<int> member = ReadNumber(words);
            if (!member) return Refuse("detail needs a member number", line);
            Say("detail asked " + Flag(m_Layer.DoReq_LobbyMember_DetailDataGet(*member)));
        } else if (command == "record") {
            const std::optional<int> member = ReadNumber(words);
            if (!member) return Refuse("record needs a member number", line);
            SayRecord(*member);
        } else if (command == "offer") {
            const std::optional<int> member = ReadNumber(words);
            if (!member) return Refuse("offer needs a member number", line);
            Say("offer asked " + Flag(m_Layer.DoReq_LobbyMember_MatchingOffer(*member)));
        } else if (command == "offer-answer") {
            Say("offer-answer " + std::to_string(m_Layer.GetLobbyMemberMatchingOfferAck()));
        } else if (command == "offered") {
            Say("offered " + std::to_string(m_Layer.GetLobbyNoticeMatchingOffer()));
        } else if (command == "answer") {
            const std::optional<int> accept = ReadNumber(words);
            if (!accept) return Refuse("answer needs 1 or 0", line);
            Say("answered " + Flag(m_Layer.DoRes_LobbyNotice_MatchingOffer(*accept)));
        } else if (command == "lobby-start") {
            StartLobbyMatch(words, line);
        } else if (command == "lobby-end") {
            Say("lobby-end asked " + Flag(m_Layer.DoLobbyMatchEnd()));
        } else if (command == "matches") {
            SayMatches();
        } else if (command == "statuses") {
            SayStatuses();
        } else if (command == "rematch") {
            const std::optional<int> choice = ReadNumber(words);
            if (!choice) return Refuse("rematch needs a choice", line);
            Say("rematch asked " + Flag(m_Layer.DoReq_LobbyMember_ReMatchingOffer(*choice)));
        } else if (command == "end-game") {
            Say(std::string("end-game ") + Flag(m_Layer.IsMatchPlayer_EndGame()));
        } else if (command == "rematch-choices") {
            Say("rematch-choices own=" + std::to_string(m_Layer.GetLobbyReMatchingSelect()) +
                " peer=" + std::to_string(m_Layer.GetLobbyReMatchingOffer()));
        } else if (command == "stake" || command == "restore") {
            m_StoredBefore = m_StoredCount.load(std::memory_order_acquire);
            if (command == "stake") {
                m_Layer.DoSubtractEntryPoints();
            } else {
                m_Layer.DoRestoreEntryPoints();
            }
            Say(command == "stake" ? "staked" : "restored");
            SayAccount();
        } else if (command == "account") {
            SayAccount();
        } else if (command == "battle") {
            PlayBattle(words, line);
        } else if (command == "watch-boot") {
            BootWatch();
        } else if (command == "watch") {
            StartWatch(words, line);
        } else if (command == "rematch-set") {
            const std::optional<int> type = ReadNumber(words);
            if (!type) return Refuse("rematch-set needs a type", line);
            Say("rematch-set " + Flag(m_Layer.DoReMatchDataSet(*type)));
        } else if (command == "teams") {
            const BattleProfile& profile = BattleProfile::GetInstance();
            Say("teams 0=" + TeamText(profile.m_PlayerState[0].team) + " 1=" + TeamText(profile.m_PlayerState[1].team));
        } else {
            return false;
        }
        return true;
    }

    bool IsWaiting() const { return static_cast<bool>(m_Await); }

    void SetSayQueuesEvery(int every) { m_SayQueuesEvery = every; }

    void SetEndOfFrame(std::function<void()> endOfFrame) { m_EndOfFrame = std::move(endOfFrame); }

    void EndOfFrame()
    {
        if (m_Watch) m_Watch->Step();
        if (!m_Await) return;
        if (m_Await()) {
            Say("reached " + m_AwaitName);
            m_Await = nullptr;
        } else if (++m_AwaitFrames >= (m_AwaitName == "watched" ? kWatchedFrameBound : kAwaitFrameBound)) {
            Say("error: " + m_AwaitName + " not reached");
            SayMatches();
            SayStatuses();
            m_Await = nullptr;
        }
    }

private:
    void PlayBattle(std::istringstream& words, const std::string& line)
    {
        std::string wordsFile;
        std::string hashFile;
        const std::optional<int> frames = (words >> wordsFile >> hashFile) ? ReadNumber(words) : std::nullopt;
        if (!frames || *frames <= 0) {
            Refuse("battle needs a words file, a hash file and a frame count", line);
            return;
        }
        LobbyBattleExtras extras;
        extras.m_SayQueuesEvery = m_SayQueuesEvery;
        words >> extras.m_RecordFile;
        if (!extras.m_RecordFile.empty() && !words.eof()) {
            const std::optional<int> at = ReadNumber(words);
            if (!at || *at < 0) {
                Refuse("battle's last word is a confirmed frame", line);
                return;
            }
            extras.m_SayConfirmedAt = *at;
        }
        const bool complete =
            PlayLobbyBattle(m_Layer, wordsFile, hashFile, *frames, m_EndOfFrame ? m_EndOfFrame : [] {}, extras);
        Say(std::string("battle ") + (complete ? "complete" : "failed"));
    }

    void BootWatch()
    {
        if (m_Watch) {
            Say("error: the watch game is booted already");
            return;
        }
        m_Watch = std::make_unique<WatchRun>(m_Layer);
        if (!m_Watch->Boot()) {
            m_Watch.reset();
            return;
        }
        Say("watch-booted");
    }

    void StartWatch(std::istringstream& words, const std::string& line)
    {
        const std::optional<int> member = ReadNumber(words);
        std::string recordFile;
        std::string digestFile;
        if (!member || !(words >> recordFile >> digestFile)) {
            Refuse("watch needs a member number, a record file and a digest file", line);
            return;
        }
        if (!m_Watch) {
            Refuse("watch needs watch-boot first", line);
            return;
        }
        Say("watch asked " + Flag(m_Watch->Watch(*member, recordFile, digestFile)));
    }

    static bool Refuse(const std::string& why, const std::string& line)
    {
        Say("error: " + why + ": " + line);
        return true;
    }

    void StartLobbyMatch(std::istringstream& words, const std::string& line)
    {
        const std::optional<int> first = ReadNumber(words);
        const std::optional<int> second = first ? ReadNumber(words) : std::nullopt;
        if (!second) {
            Refuse("lobby-start needs two member numbers", line);
            return;
        }
        // As the lobby scripts start a match: the pair, then the match
        // unless a room request is under way.
        const bool started = m_Layer.DoMatchLobbyStart(*first, *second);
        if (!m_Layer.IsBusy()) m_Layer.DoLobbyMatch(*first, *second);
        Say("lobby-start asked " + Flag(started));
    }

    // Waits this side knows; false (words untouched) for the others.
    bool StartAwait(const std::string& line)
    {
        std::istringstream rest(line);
        std::string skip;
        std::string what;
        rest >> skip >> what;
        std::function<bool()> await;
        std::string name = what;
        if (what == "detail") {
            await = [this] { return m_Layer.GetLobbyMemberDetailAck() != 0; };
        } else if (what == "offer-answer") {
            await = [this] { return m_Layer.GetLobbyMemberMatchingOfferAck() != 0; };
        } else if (what == "offered") {
            await = [this] { return m_Layer.GetLobbyNoticeMatchingOffer() > 0; };
        } else if (what == "pair") {
            const std::optional<int> first = ReadNumber(rest);
            const std::optional<int> second = first ? ReadNumber(rest) : std::nullopt;
            if (!second) return Refuse("await pair needs two member numbers", line);
            name += " " + std::to_string(*first) + " " + std::to_string(*second);
            await = [this, a = *first, b = *second] { return HasPair(a, b); };
        } else if (what == "no-pairs") {
            await = [this] { return HasPair(0, 0, true); };
        } else if (what == "status") {
            const std::optional<int> member = ReadNumber(rest);
            const std::optional<int> state = member ? ReadNumber(rest) : std::nullopt;
            if (!state) return Refuse("await status needs a member number and a state", line);
            name += " " + std::to_string(*member) + " " + std::to_string(*state);
            await = [this, member = *member, state = *state] { return LobbyState(member) == state; };
        } else if (what == "account") {
            // The play record loads once, from the statistics the service
            // answered: not before they arrived.
            await = [] {
                OnlinePlayAccountImpl& account = OnlinePlayAccountImpl::GetInstance();
                return SteamStats::GetInstance().IsReceived() &&
                       account.GetStatus() == OnlinePlayAccount::kStatusOnline && account.GetPlayRecord() != nullptr;
            };
        } else if (what == "stored") {
            await = [this] { return m_StoredCount.load(std::memory_order_acquire) > m_StoredBefore; };
        } else if (what == "end-game") {
            await = [this] { return m_Layer.IsMatchPlayer_EndGame(); };
        } else if (what == "watched") {
            await = [this] { return m_Watch && m_Watch->IsDone(); };
        } else if (what == "rematch-offer") {
            const std::optional<int> choice = ReadNumber(rest);
            if (!choice) return Refuse("await rematch-offer needs a choice", line);
            name += " " + std::to_string(*choice);
            await = [this, choice = *choice] { return m_Layer.GetLobbyReMatchingOffer() == choice; };
        } else {
            return false;
        }
        m_Await = std::move(await);
        m_AwaitName = name;
        m_AwaitFrames = 0;
        return true;
    }

    // Whether the match list holds (a, b); with `empty`, whether it holds
    // no pair at all.
    bool HasPair(int a, int b, bool empty = false) const
    {
        int filled = 0;
        for (int k = 0; k < kMatchCount; ++k) {
            std::int32_t first = 0;
            std::int32_t second = 0;
            if (!m_Layer.GetMatchId(k, first, second)) continue;
            if (first != 0 || second != 0) ++filled;
            if (!empty && first == a && second == b) return true;
        }
        return empty && filled == 0;
    }

    // Member `member`'s lobby state in the member table; -1 for no such
    // member.
    int LobbyState(int member)
    {
        ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
        if (member < 1 || member > OnlineMatchingMemberTable::kSlotCount) return -1;
        const auto index = static_cast<std::size_t>(member - 1);
        const OnlineMatchingMemberTable& members = m_Layer.MembersForTesting();
        if (members.m_MemberIds[index] == 0) return -1;
        return members.m_MemberStatus[index].m_LobbyState;
    }

    void SayRecord(int member)
    {
        ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
        if (member < 1 || member > OnlineMatchingMemberTable::kSlotCount) {
            Say("error: no member " + std::to_string(member));
            return;
        }
        const OnlineMemberInfo& record =
            m_Layer.MembersForTesting().m_MemberInfo[static_cast<std::size_t>(member - 1)];
        Say("record " + std::to_string(member) + " state=" + std::to_string(record.m_LobbyStatus) +
            " partner=" + std::to_string(record.m_LobbyPartner) +
            " points=" + std::to_string(record.m_PlayRecord.m_Points) +
            " room-wins=" + std::to_string(record.m_RoomInWin) + " room-losses=" + std::to_string(record.m_RoomInLose) +
            " name=" + record.GetPlayerName());
    }

    void SayMatches() const
    {
        std::string text = "matches";
        for (int k = 0; k <= kOwnMatch; ++k) {
            std::int32_t first = 0;
            std::int32_t second = 0;
            m_Layer.GetMatchId(k, first, second);
            text += (k == kOwnMatch ? " own=" : " ") + std::to_string(first) + "," + std::to_string(second);
        }
        Say(text);
    }

    void SayStatuses()
    {
        ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
        const OnlineMatchingMemberTable& members = m_Layer.MembersForTesting();
        std::string text = "statuses";
        for (int slot = 0; slot < OnlineMatchingMemberTable::kSlotCount; ++slot) {
            const auto index = static_cast<std::size_t>(slot);
            if (members.m_MemberIds[index] == 0) continue;
            const OnlineMemberStatus& status = members.m_MemberStatus[index];
            text += " " + std::to_string(slot + 1) + "=" + std::to_string(status.m_LobbyState) + "/" +
                    std::to_string(status.m_OpponentMemberNo);
        }
        Say(text);
    }

    static void SayAccount()
    {
        OnlinePlayAccountImpl& account = OnlinePlayAccountImpl::GetInstance();
        const OnlineAccountData* data = account.GetPlayRecord();
        if (data == nullptr) {
            Say("account status=" + std::to_string(account.GetStatus()) + " none");
            return;
        }
        std::string week;
        for (const std::int32_t count : data->m_QuitCountByWeekday) {
            week += (week.empty() ? "" : ",") + std::to_string(count);
        }
        Say("account status=" + std::to_string(account.GetStatus()) +
            " points=" + std::to_string(data->m_PlayRecord.m_Points) +
            " rank=" + std::to_string(data->m_PlayRecord.m_RankPoints) +
            " quits=" + std::to_string(data->m_QuitCount) + " week=" + week +
            " check=" + std::to_string(data->m_LastQuitCheck) +
            " wins=" + std::to_string(data->m_PlayRecord.m_PlayWins) +
            " losses=" + std::to_string(data->m_PlayRecord.m_PlayLosses));
    }

    Client& m_Client;
    OnlineMatchingImpl& m_Layer;
    std::function<void()> m_EndOfFrame;
    int m_SayQueuesEvery = 0;
    ClientCallback<UserStatsStored_t> m_OnStored;
    // Statistics stores the service confirmed, and their count at the last
    // stake or restore.
    std::atomic<int> m_StoredCount{0};
    int m_StoredBefore = 0;
    // The watching member's game, once booted.
    std::unique_ptr<WatchRun> m_Watch;
    std::function<bool()> m_Await;
    std::string m_AwaitName;
    int m_AwaitFrames = 0;
};

LobbyChatCommands::LobbyChatCommands(Client& client, OnlineMatchingImpl& layer)
    : m_Detail(std::make_unique<Detail>(client, layer))
{
}

LobbyChatCommands::~LobbyChatCommands() = default;

bool LobbyChatCommands::Command(const std::string& command, std::istringstream& words, const std::string& line)
{
    return m_Detail->Command(command, words, line);
}

bool LobbyChatCommands::IsWaiting() const { return m_Detail->IsWaiting(); }

void LobbyChatCommands::SetEndOfFrame(std::function<void()> endOfFrame)
{
    m_Detail->SetEndOfFrame(std::move(endOfFrame));
}

void LobbyChatCommands::SetSayQueuesEvery(int every) { m_Detail->SetSayQueuesEvery(every); }

void LobbyChatCommands::EndOfFrame() { m_Detail->EndOfFrame(); }

} // namespace online_peer
