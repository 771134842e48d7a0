/*
 * Drives lobby scenarios through scripted clients and compares what each client logged with a
 * written transcript. A table, built once on first use, pairs each scenario's actions with its
 * expected lines; running an entry plays the actions through a fresh script on the given world,
 * then splits the script's log and the expected lines by client. Order therefore matters within
 * one client and not between clients, which is why expected lists are grouped by client and not by
 * time. Lobbies appear in them as L0, L1 and so on, in order of successful creation.
 */
#include "tests/client/LobbyCases.h"

#include "middleware/client/ClientCallback.h"
#include "middleware/client/ClientFriends.h"
#include "middleware/client/ClientIdentity.h"

#include <gtest/gtest.h>

namespace middleware::client::test {

namespace {

// Of these three types a search leaves out only the private one: in TypesAndCapacity the invisible
// L2 is found beside the public L0 and L3, while the private L1 is missing. Value 1 lies between
// them but is refused on creation.
constexpr std::int32_t kPrivate = 0;
constexpr std::int32_t kPublic = 2;
constexpr std::int32_t kInvisible = 3;

// Comparisons, the lobby's value on the left.
constexpr std::int32_t kAtMost = -2;
// The direction matters for the asymmetric values: a filter of "n", 5 with this one keeps a lobby
// whose n is -3 and drops one whose n is 10.
constexpr std::int32_t kBelow = -1;
constexpr std::int32_t kEqual = 0;
constexpr std::int32_t kAbove = 1;
constexpr std::int32_t kAtLeast = 2;
constexpr std::int32_t kNotEqual = 3;

// The bytes of lobby data a client sees under the given keys.
std::size_t SeenBytes(LobbyScript& s, int client, std::uint64_t lobby, const std::vector<std::string>& keys)
{
    // A key that reads back empty adds nothing, not even its own length, because an empty value is
    // also how an unset key reads. So a refused key may stay in the list: with four full keys of
    // 4,096 bytes and an unset "e" the sum is 16,384, where counting the bare key would give
    // 16,385.
    std::size_t bytes = 0;
    for (const std::string& key : keys) {
        const std::string value = s.Matchmaking(client).GetLobbyData(lobby, key);
        if (!value.empty()) bytes += key.size() + value.size();
    }
    return bytes;
}

// Counts the same way for one member's data as seen by another client. The member is given by its
// client number and turned into a user id here, so callers use the same numbering as the script.
std::size_t SeenMemberBytes(LobbyScript& s, int client, std::uint64_t lobby, int member,
                            const std::vector<std::string>& keys)
{
    std::size_t bytes = 0;
    for (const std::string& key : keys) {
        const std::string value = s.Matchmaking(client).GetLobbyMemberData(lobby, s.UserId(member), key);
        if (!value.empty()) bytes += key.size() + value.size();
    }
    return bytes;
}

// Builds the whole table in one go. The scripts capture nothing from this function, so they stay
// valid after it returns and get all their state from the LobbyScript they are handed. Each entry
// holds a name, the number of clients, the script and the expected lines; a script may only use
// client numbers below that count.
std::vector<LobbyCase> MakeCases()
{
    std::vector<LobbyCase> cases;

    // A capacity of 2 is kept as given, while 0, 12 and -1 all end up as a limit of 9. The refused
    // creation comes after the good ones and logs "none" in place of a lobby, with result 8.
    cases.push_back({"TypesAndCapacity", 1,
                     [](LobbyScript& s) {
                         const std::uint64_t open = s.Create(0, kPublic, 0);
                         s.NoteView(0, open);
                         const std::uint64_t closed = s.Create(0, kPrivate, 2);
                         s.NoteView(0, closed);
                         s.NoteView(0, s.Create(0, kInvisible, 12));
                         s.NoteView(0, s.Create(0, kPublic, -1));
                         s.Create(0, 1, 4); // not a type the lobbies know
                         s.Search(0, {});
                     },
                     {
                         "c0: created L0 result 1",
                         "c0: view L0 members c0 (1) owner c0 limit 9",
                         "c0: created L1 result 1",
                         "c0: view L1 members c0 (1) owner c0 limit 2",
                         "c0: created L2 result 1",
                         "c0: view L2 members c0 (1) owner c0 limit 9",
                         "c0: created L3 result 1",
                         "c0: view L3 members c0 (1) owner c0 limit 9",
                         "c0: created none result 8",
                         "c0: found 3: L0(1) L2(1) L3(1)",
                     }});

    // Separates whether a set is accepted from whether it is announced. The owner's four sets are
    // all accepted, but only two change anything, so each client gets two data events: one when k
    // becomes v and one when k is cleared.
    cases.push_back({"OwnerOnlyLobbyDataAndSilentUnchangedSets", 2,
                     [](LobbyScript& s) {
                         const std::uint64_t lobby = s.Create(0, kPublic, 4);
                         s.Join(1, lobby);
                         // The refusal comes from c1 not being the owner, not from its membership:
                         // it has joined and still may not write lobby data. The refused set must
                         // raise no event, so the first data line on both sides belongs to the
                         // owner's set that follows.
                         s.SetData(1, lobby, "k", "v");
                         s.SetData(0, lobby, "k", "v");
                         s.Note(1, "k=" + s.Matchmaking(1).GetLobbyData(lobby, "k"));
                         s.SetData(0, lobby, "k", "v");
                         // Clearing a key that was never set changes nothing, so it is accepted
                         // silently like the repeated value above it. The next line clears a key
                         // that does exist, which is a change and is announced.
                         s.SetData(0, lobby, "absent", "");
                         s.SetData(0, lobby, "k", "");
                         s.Note(1, "k=" + s.Matchmaking(1).GetLobbyData(lobby, "k"));
                     },
                     {
                         "c0: created L0 result 1",
                         "c0: member L0 c1 0x1 owner c0 members 2",
                         "c0: set data k accepted",
                         "c0: data L0 L0 ok",
                         "c0: set data k accepted",
                         "c0: set data absent accepted",
                         "c0: set data k accepted",
                         "c0: data L0 L0 ok",
                         "c1: entered L0 response 1",
                         "c1: view L0 members c0 c1 (2) owner c0 limit 4",
                         "c1: set data k refused",
                         "c1: data L0 L0 ok",
                         "c1: note k=v",
                         "c1: data L0 L0 ok",
                         "c1: note k=",
                     }});

    // Unlike lobby data, member data may be set by a member that is not the owner, and the setter
    // gets the data event too. Repeating the same value is accepted without a second event, so c1
    // logs two accepted sets but one data line.
    cases.push_back({"MemberDataEchoedToTheSetter", 2,
                     [](LobbyScript& s) {
                         const std::uint64_t lobby = s.Create(0, kPublic, 0);
                         s.Join(1, lobby);
                         s.SetMemberData(1, lobby, "m", "1");
                         s.Note(0, "c1 m=" + s.Matchmaking(0).GetLobbyMemberData(lobby, s.UserId(1), "m"));
                         s.SetMemberData(1, lobby, "m", "1");
                         s.SetMemberData(0, lobby + 1, "m", "1"); // not a lobby it is in
                     },
                     {
                         "c0: created L0 result 1",
                         "c0: member L0 c1 0x1 owner c0 members 2",
                         "c0: data L0 c1 ok",
                         "c0: note c1 m=1",
                         "c0: set member data m refused",
                         "c1: entered L0 response 1",
                         "c1: view L0 members c0 c1 (2) owner c0 limit 9",
                         "c1: set member data m accepted",
                         "c1: data L0 c1 ok",
                         "c1: set member data m accepted",
                     }});

    // Two sets go out before any echo is back: at each echo the setter
    // still reads both of its values, while the other member reads what the
    // service held when it sent the echo.
    cases.push_back({"EchoesOfEarlierSetsLeaveTheSettersLaterValues", 2,
                     [](LobbyScript& s) {
                         const std::uint64_t lobby = s.Create(0, kPublic, 0);
                         s.Join(1, lobby);
                         const auto seen = [&s, lobby](int client, const LobbyDataUpdate_t& update) {
                             ClientMatchmaking& view = s.Matchmaking(client);
                             // An update about the lobby's own data carries the lobby's id in the
                             // member field; any other id there is the member whose data changed.
                             // The branch picks which pair of keys to read on that basis.
                             if (update.m_ulSteamIDMember == lobby) {
                                 s.Note(client, "sees a=" + view.GetLobbyData(lobby, "a") +
                                                    " b=" + view.GetLobbyData(lobby, "b"));
                             } else {
                                 const std::uint64_t member = update.m_ulSteamIDMember;
                                 s.Note(client, "sees m=" + view.GetLobbyMemberData(lobby, member, "m") +
                                                    " n=" + view.GetLobbyMemberData(lobby, member, "n"));
                             }
                         };
                         // Both callbacks are locals of the script that refer to its other locals,
                         // so every event they should see has to be pumped before the script ends.
                         // Their notes follow the script's own "data" line for the same event in
                         // the expected lists.
                         ClientCallback<LobbyDataUpdate_t> owner(
                             s.World().At(0).Callbacks(), [&](const LobbyDataUpdate_t& u) { seen(0, u); });
                         ClientCallback<LobbyDataUpdate_t> member(
                             s.World().At(1).Callbacks(), [&](const LobbyDataUpdate_t& u) { seen(1, u); });
                         // The sets go straight to the client's matchmaking, so no "set data"
                         // lines appear in the expected lists. Pumping between the two would
                         // deliver the first echo before b was set, and c0 would then read "a=1
                         // b=" there, which is the very difference the case looks for.
                         s.Matchmaking(0).SetLobbyData(lobby, "a", "1");
                         s.Matchmaking(0).SetLobbyData(lobby, "b", "2");
                         s.World().Pump();
                         // Now c1 is the setter and the roles swap: c1 reads m=1 n=2 at both
                         // echoes, while c0 reads an empty n at the first. The pump before this
                         // keeps the lobby data events ahead of the member data ones.
                         s.Matchmaking(1).SetLobbyMemberData(lobby, "m", "1");
                         s.Matchmaking(1).SetLobbyMemberData(lobby, "n", "2");
                         s.World().Pump();
                     },
                     {
                         "c0: created L0 result 1",
                         "c0: member L0 c1 0x1 owner c0 members 2",
                         "c0: data L0 L0 ok",
                         "c0: note sees a=1 b=2",
                         "c0: data L0 L0 ok",
                         "c0: note sees a=1 b=2",
                         "c0: data L0 c1 ok",
                         "c0: note sees m=1 n=",
                         "c0: data L0 c1 ok",
                         "c0: note sees m=1 n=2",
                         "c1: entered L0 response 1",
                         "c1: view L0 members c0 c1 (2) owner c0 limit 9",
                         "c1: data L0 L0 ok",
                         "c1: note sees a=1 b=",
                         "c1: data L0 L0 ok",
                         "c1: note sees a=1 b=2",
                         "c1: data L0 c1 ok",
                         "c1: note sees m=1 n=2",
                         "c1: data L0 c1 ok",
                         "c1: note sees m=1 n=2",
                     }});

    // Each member event must already show the new owner and count when it arrives. When c0 leaves,
    // c1 and c2 log change 0x2 with owner c1 and 2 members; when c1 loses its connection, c2 logs
    // 0x4 with itself as owner and 1 member.
    cases.push_back({"OwnerMigratesBeforeTheLeftEventAndLostConnections", 3,
                     [](LobbyScript& s) {
                         const std::uint64_t lobby = s.Create(0, kPublic, 0);
                         s.Join(1, lobby);
                         s.Join(2, lobby);
                         // Members' names come with the entry.
                         for (int other : {0, 1}) {
                             const std::string name =
                                 s.World().At(2).Friends().GetFriendPersonaName(s.UserId(other));
                             s.Note(2, "c" + std::to_string(other) + (name.empty() ? " unnamed" : " named"));
                         }
                         s.Leave(0, lobby);
                         // The lost connection shows on both sides: c2 sees c1 go, and c1, now cut
                         // off, sees c2 go with the same 0x4 and stays as sole member and owner in
                         // its own view. The pump has to come before the view is noted, since that
                         // view must show c2 alone.
                         s.World().Disconnect(1);
                         s.World().Pump();
                         s.NoteView(2, lobby);
                         s.Leave(2, lobby);
                         s.Join(0, lobby); // the last member out deleted it
                     },
                     {
                         "c0: created L0 result 1",
                         "c0: member L0 c1 0x1 owner c0 members 2",
                         "c0: member L0 c2 0x1 owner c0 members 3",
                         "c0: left L0",
                         "c0: entered L0 response 2",
                         "c1: entered L0 response 1",
                         "c1: view L0 members c0 c1 (2) owner c0 limit 9",
                         "c1: member L0 c2 0x1 owner c0 members 3",
                         "c1: member L0 c0 0x2 owner c1 members 2",
                         "c1: member L0 c2 0x4 owner c1 members 1",
                         "c2: entered L0 response 1",
                         "c2: view L0 members c0 c1 c2 (3) owner c0 limit 9",
                         "c2: note c0 named",
                         "c2: note c1 named",
                         "c2: member L0 c0 0x2 owner c1 members 2",
                         "c2: member L0 c1 0x4 owner c2 members 1",
                         "c2: view L0 members c2 (1) owner c2 limit 9",
                         "c2: left L0",
                     }});

    // The sender gets its own message back through the same event as the others, with itself named
    // as the author of the entry. Refused messages produce a line for the sender only and reach
    // nobody.
    cases.push_back({"ChatReachesItsSenderStampedAndWithinItsLimit", 2,
                     [](LobbyScript& s) {
                         const std::uint64_t lobby = s.Create(0, kPublic, 0);
                         s.Join(1, lobby);
                         s.Chat(1, lobby, "hello");
                         // The limit is met exactly and then passed by one byte: 3,072 is accepted
                         // and 3,073 refused. The different last character lets the logged "a..z"
                         // show that the end of the message arrived and not just its length.
                         std::string longest(3072, 'a');
                         longest.back() = 'z';
                         s.Chat(0, lobby, longest);
                         s.Chat(0, lobby, longest + "!");
                         s.Chat(0, lobby, "");
                     },
                     {
                         "c0: created L0 result 1",
                         "c0: member L0 c1 0x1 owner c0 members 2",
                         "c0: chat L0 from c1 entry by c1 'hello'",
                         "c0: chat of 3072 accepted",
                         "c0: chat L0 from c0 entry by c0 3072 bytes a..z",
                         "c0: chat of 3073 refused",
                         "c0: chat of 0 refused",
                         "c1: entered L0 response 1",
                         "c1: view L0 members c0 c1 (2) owner c0 limit 9",
                         "c1: chat of 5 accepted",
                         "c1: chat L0 from c1 entry by c1 'hello'",
                         "c1: chat L0 from c0 entry by c0 3072 bytes a..z",
                     }});

    // Each search has to treat three kinds of lobby differently. One without the key (L2) passes
    // every numerical filter, one whose value is not a number (L3) passes none, not even "not
    // equal", and the private one (L4) is never found although its n of 5 would match.
    cases.push_back({"NumericalFiltersWithMissingKeysAndNonNumbers", 2,
                     [](LobbyScript& s) {
                         // The position in this array is the lobby's number in the results: L0 is
                         // 5, L1 is 10, L2 has no n, L3 is abc, L4 is the private 5 and L5 is -3.
                         // Reordering or inserting a value shifts every expected line below it.
                         const char* values[] = {"5", "10", nullptr, "abc", "5", "-3"};
                         for (int i = 0; i < 6; ++i) {
                             const std::uint64_t lobby = s.Create(0, i == 4 ? kPrivate : kPublic, 0);
                             if (values[i]) s.SetData(0, lobby, "n", values[i]);
                         }
                         s.Search(1, {{"n", 5, kEqual}});
                         s.Search(1, {{"n", 5, kBelow}});
                         s.Search(1, {{"n", 5, kAtMost}});
                         s.Search(1, {{"n", 5, kAbove}});
                         s.Search(1, {{"n", 5, kAtLeast}});
                         s.Search(1, {{"n", 5, kNotEqual}});
                         // Several filters in one search must all hold, even on the same key. For
                         // the range 0 to 9, L5 fails the first with -3 and L1 fails the second
                         // with 10, which leaves L0 with 5 and L2, which lacks the key.
                         s.Search(1, {{"n", 0, kAtLeast}, {"n", 9, kAtMost}});
                         s.Search(1, {}, true); // the distance filter is ignored
                     },
                     {
                         "c0: created L0 result 1",
                         "c0: set data n accepted",
                         "c0: data L0 L0 ok",
                         "c0: created L1 result 1",
                         "c0: set data n accepted",
                         "c0: data L1 L1 ok",
                         "c0: created L2 result 1",
                         "c0: created L3 result 1",
                         "c0: set data n accepted",
                         "c0: data L3 L3 ok",
                         "c0: created L4 result 1",
                         "c0: set data n accepted",
                         "c0: data L4 L4 ok",
                         "c0: created L5 result 1",
                         "c0: set data n accepted",
                         "c0: data L5 L5 ok",
                         "c1: found 2: L0(1) L2(1)",
                         "c1: found 2: L2(1) L5(1)",
                         "c1: found 3: L0(1) L2(1) L5(1)",
                         "c1: found 2: L1(1) L2(1)",
                         "c1: found 3: L0(1) L1(1) L2(1)",
                         "c1: found 3: L1(1) L2(1) L5(1)",
                         "c1: found 2: L0(1) L2(1)",
                         "c1: found 5: L0(1) L1(1) L2(1) L3(1) L5(1)",
                     }});

    // The same client fails to join the same lobby for two different reasons. While both places
    // are taken the response is 4; once both members have left, the lobby is gone and the response
    // is 2. A failed join logs no view, and the members see no event for it.
    cases.push_back({"FullLobbyAndVanishedLobby", 3,
                     [](LobbyScript& s) {
                         const std::uint64_t lobby = s.Create(0, kPublic, 2);
                         s.Join(1, lobby);
                         s.Join(2, lobby);
                         s.Leave(1, lobby);
                         s.Leave(0, lobby);
                         s.Join(2, lobby);
                     },
                     {
                         "c0: created L0 result 1",
                         "c0: member L0 c1 0x1 owner c0 members 2",
                         "c0: member L0 c1 0x2 owner c0 members 1",
                         "c0: left L0",
                         "c1: entered L0 response 1",
                         "c1: view L0 members c0 c1 (2) owner c0 limit 2",
                         "c1: left L0",
                         "c2: entered L0 response 4",
                         "c2: entered L0 response 2",
                     }});

    // A client outside the lobby knows only the count its last search brought back. After c1
    // joins, c2 still reads 1 member, and only a new search moves it to 2.
    cases.push_back({"SearchCountsAreASnapshot", 3,
                     [](LobbyScript& s) {
                         const std::uint64_t lobby = s.Create(0, kPublic, 0);
                         s.Search(2, {});
                         s.Join(1, lobby);
                         s.Note(2, "members " + std::to_string(s.Matchmaking(2).GetNumLobbyMembers(lobby)));
                         s.Search(2, {});
                     },
                     {
                         "c0: created L0 result 1",
                         "c0: member L0 c1 0x1 owner c0 members 2",
                         "c1: entered L0 response 1",
                         "c1: view L0 members c0 c1 (2) owner c0 limit 9",
                         "c2: found 1: L0(1)",
                         "c2: note members 1",
                         "c2: found 1: L0(2)",
                     }});

    // Being private keeps a lobby out of searches but not from a client that asks by id: c1 gets
    // k=v without joining, and a member count of 0.
    cases.push_back({"RequestLobbyDataAnswersDataAndNoMembers", 2,
                     [](LobbyScript& s) {
                         const std::uint64_t lobby = s.Create(0, kPrivate, 0);
                         s.SetData(0, lobby, "k", "v");
                         s.RequestData(1, lobby);
                         s.Note(1, "k=" + s.Matchmaking(1).GetLobbyData(lobby, "k") + " members " +
                                       std::to_string(s.Matchmaking(1).GetNumLobbyMembers(lobby)));
                         s.Leave(0, lobby);
                         // The owner was the only member, so the lobby no longer exists at this
                         // point. The request is still accepted, because the failure is known only
                         // from the answer and arrives as a data event marked failed.
                         s.RequestData(1, lobby);
                     },
                     {
                         "c0: created L0 result 1",
                         "c0: set data k accepted",
                         "c0: data L0 L0 ok",
                         "c0: left L0",
                         "c1: request data L0 accepted",
                         "c1: data L0 L0 ok",
                         "c1: note k=v members 0",
                         "c1: request data L0 accepted",
                         "c1: data L0 L0 failed",
                     }});

    // Fills the lobby data and one member's data to the last byte, then checks that the full
    // amount reaches a client by each of three ways: c1 by joining, c2 by searching and c3 by
    // request. Keys count towards the caps along with their values.
    cases.push_back({"DataAtItsCapsThroughJoinSearchAndRequest", 4,
                     [](LobbyScript& s) {
                         const std::vector<std::string> keys{"a", "b", "c", "d", "e"};
                         const std::vector<std::string> memberKeys{"m", "n", "o"};
                         const std::uint64_t lobby = s.Create(0, kPublic, 0);
                         // Four keys of 1 byte with values of 4,095: 16 KiB exactly.
                         for (int i = 0; i < 4; ++i) s.SetData(0, lobby, keys[i], std::string(4095, 'a' + i));
                         // With 16,384 bytes already used, even this pair of 2 bytes is too much,
                         // so it is refused without a data event. The member data below follows
                         // the same pattern with two pairs of 4,096 bytes, so its cap is 8,192 and
                         // "o" is refused.
                         s.SetData(0, lobby, "e", "x");
                         s.SetMemberData(0, lobby, "m", std::string(4095, 'm'));
                         s.SetMemberData(0, lobby, "n", std::string(4095, 'n'));
                         s.SetMemberData(0, lobby, "o", "x");
                         s.Join(1, lobby);
                         // Only the joining client can check the member data as well. The key
                         // lists still contain the refused "e" and "o", so the totals of 16,384
                         // and 8,192 also show that neither was stored.
                         s.Note(1, "lobby " + std::to_string(SeenBytes(s, 1, lobby, keys)) + " member " +
                                       std::to_string(SeenMemberBytes(s, 1, lobby, 0, memberKeys)));
                         s.Search(2, {});
                         s.Note(2, "lobby " + std::to_string(SeenBytes(s, 2, lobby, keys)));
                         s.RequestData(3, lobby);
                         s.Note(3, "lobby " + std::to_string(SeenBytes(s, 3, lobby, keys)));
                     },
                     {
                         "c0: created L0 result 1",
                         "c0: set data a accepted",
                         "c0: data L0 L0 ok",
                         "c0: set data b accepted",
                         "c0: data L0 L0 ok",
                         "c0: set data c accepted",
                         "c0: data L0 L0 ok",
                         "c0: set data d accepted",
                         "c0: data L0 L0 ok",
                         "c0: set data e refused",
                         "c0: set member data m accepted",
                         "c0: data L0 c0 ok",
                         "c0: set member data n accepted",
                         "c0: data L0 c0 ok",
                         "c0: set member data o refused",
                         "c0: member L0 c1 0x1 owner c0 members 2",
                         "c1: entered L0 response 1",
                         "c1: view L0 members c0 c1 (2) owner c0 limit 9",
                         "c1: note lobby 16384 member 8192",
                         "c2: found 1: L0(2)",
                         "c2: note lobby 16384",
                         "c3: request data L0 accepted",
                         "c3: data L0 L0 ok",
                         "c3: note lobby 16384",
                     }});

    // The third client takes no part and has no expected lines, but it is needed as the stranger,
    // and any line it logged would fail the case. The friendship is pumped through before the
    // first query, as the queries read what the client already holds.
    cases.push_back({"HasFriendForAFriendAndAStranger", 3,
                     [](LobbyScript& s) {
                         s.World().MakeFriends(0, 1);
                         s.World().Pump();
                         for (int other : {1, 2}) {
                             // 0x14 combines the bits 0x10 and 0x04. The check on c1 below shows
                             // which one counts: with 0x14 c0 is a friend, with 0x10 alone the
                             // same user is a stranger.
                             const bool immediate = s.World().At(0).Friends().HasFriend(s.UserId(other), 0x14);
                             const std::string name = s.World().At(0).Friends().GetFriendPersonaName(s.UserId(other));
                             const bool named = !name.empty();
                             s.Note(0, "c" + std::to_string(other) + (immediate ? " friend" : " stranger") +
                                           (named ? " named" : " unnamed"));
                         }
                         ClientFriends& friends = s.World().At(1).Friends();
                         s.Note(1, friends.HasFriend(s.UserId(0), 0x14) ? "c0 friend" : "c0 stranger");
                         // Only the immediate-friend flag asks for the service's friends.
                         s.Note(1, friends.HasFriend(s.UserId(0), 0x10) ? "0x10 friend" : "0x10 stranger");
                     },
                     {
                         "c0: note c1 friend named",
                         "c0: note c2 stranger unnamed",
                         "c1: note c0 friend",
                         "c1: note 0x10 stranger",
                     }});

    // The limit applies to creating and joining alike, but each reports it in its own way: the
    // ninth creation gives result 25 and no lobby, the join gives response 5.
    cases.push_back({"AUserIsInAtMostEightLobbies", 2,
                     [](LobbyScript& s) {
                         for (int i = 0; i < 8; ++i) s.Create(0, kPublic, 0);
                         s.Create(0, kPublic, 0);
                         // The refused creation used up no number, so this lobby is L8. It belongs
                         // to c1, which is in no other lobby, so the join that follows can fail
                         // only because of c0's own eight.
                         const std::uint64_t other = s.Create(1, kPublic, 0);
                         s.Join(0, other);
                     },
                     {
                         "c0: created L0 result 1",
                         "c0: created L1 result 1",
                         "c0: created L2 result 1",
                         "c0: created L3 result 1",
                         "c0: created L4 result 1",
                         "c0: created L5 result 1",
                         "c0: created L6 result 1",
                         "c0: created L7 result 1",
                         "c0: created none result 25",
                         "c0: entered L8 response 5",
                         "c1: created L8 result 1",
                     }});

    return cases;
}

} // namespace

const std::vector<LobbyCase>& GetLobbyCases()
{
    // Built on the first call and kept for the rest of the program, so callers may hold references
    // to the cases. Initialization of a local static happens once even if several threads make the
    // first call together.
    static const std::vector<LobbyCase> cases = MakeCases();
    return cases;
}

void RunLobbyCase(LobbyWorld& world, const LobbyCase& lobbyCase)
{
    // Scripts address clients by number, so a world of another size has to be turned away before
    // the script runs. A failed ASSERT returns from this function only; the caller goes on.
    ASSERT_EQ(world.Size(), lobbyCase.m_Clients) << lobbyCase.m_Name;
    LobbyScript script(world);
    lobbyCase.m_Run(script);
    // Both sides go through the same split, so the expected list may be grouped by client while
    // the log is in the order things happened. The log is read only after the script has finished.
    const auto seen = SplitByClient(script.Log(), lobbyCase.m_Clients);
    const auto expected = SplitByClient(lobbyCase.m_Expected, lobbyCase.m_Clients);
    for (int c = 0; c < lobbyCase.m_Clients; ++c) {
        // EXPECT rather than ASSERT, so a mismatch on one client does not hide the others. Whole
        // logs are compared, so an extra line fails just as a missing one does.
        EXPECT_EQ(seen[static_cast<std::size_t>(c)], expected[static_cast<std::size_t>(c)])
            << lobbyCase.m_Name << " on " << world.Name() << ", client c" << c;
    }
}

// Sorts lines by the number in their "cN:" prefix, keeping their order and the prefix itself. The
// result has an entry for every client, empty for one without lines, so the caller can index it by
// any client number below the count.
std::vector<std::vector<std::string>> SplitByClient(const std::vector<std::string>& lines, int clients)
{
    std::vector<std::vector<std::string>> split(static_cast<std::size_t>(clients));
    for (const std::string& line : lines) {
        const std::size_t colon = line.find(':');
        // atoi stops at the first character that is not a digit, so "c12: left L0" gives 12. The
        // length check comes first so that neither the first character nor the text after it is
        // read from an empty line.
        const int client = line.size() > 1 && line[0] == 'c' ? std::atoi(line.c_str() + 1) : -1;
        // Lines without a usable prefix are dropped, not reported, so they take no part in the
        // comparison. With 2 clients, a line starting "c2:" is dropped too, as the valid numbers
        // are 0 and 1.
        if (client < 0 || client >= clients || colon == std::string::npos) continue;
        split[static_cast<std::size_t>(client)].push_back(line);
    }
    return split;
}

} // namespace middleware::client::test
