#include "middleware/client/ClientFriends.h"

#include "middleware/client/ClientUser.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace middleware::client {
namespace {

TEST(ClientFriendsTest, NamesAreCutTo63BytesAtACharacterBoundary)
{
    const std::string e9 = "\xC3\xA9";             // 2 bytes
    const std::string euro = "\xE2\x82\xAC";       // 3 bytes
    const std::string clef = "\xF0\x9D\x84\x9E";   // 4 bytes
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"short", "Ren", "Ren"},
        {"63 bytes", std::string(63, 'a'), std::string(63, 'a')},
        {"64 bytes", std::string(64, 'a'), std::string(63, 'a')},
        {"two-byte character across the cut", std::string(62, 'a') + e9, std::string(62, 'a')},
        {"two-byte character ending at the cut", std::string(61, 'a') + e9 + "b", std::string(61, 'a') + e9},
        {"three-byte character across the cut", std::string(61, 'a') + euro, std::string(61, 'a')},
        {"four-byte character across the cut", std::string(60, 'a') + clef + "x", std::string(60, 'a')},
    };
    for (const Case& c : cases) EXPECT_EQ(CutPersonaName(c.input), c.expected) << c.name;
}

TEST(ClientFriendsTest, PersonaNameComesFromThePlayerVariableThenTheLoginName)
{
    const char* old = std::getenv("TARN_PLAYER_NAME");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;

    setenv("TARN_PLAYER_NAME", (std::string(70, 'z')).c_str(), 1);
    ClientUser user;
    EXPECT_EQ(ClientFriends(user).GetPersonaName(), std::string(63, 'z'));

    unsetenv("TARN_PLAYER_NAME");
    const std::string fallback = ClientFriends(user).GetPersonaName();
    EXPECT_FALSE(fallback.empty()) << "the login name, else Player";

    ClientFriends friends(user);
    friends.AnnouncePersonaName(MakeUserId(9), "Kai");
    EXPECT_EQ(friends.GetFriendPersonaName(MakeUserId(9)), "Kai");
    EXPECT_EQ(friends.GetFriendPersonaName(user.GetSteamID()), fallback);
    EXPECT_EQ(friends.GetFriendPersonaName(MakeUserId(10)), "");

    if (saved) setenv("TARN_PLAYER_NAME", saved->c_str(), 1);
}

} // namespace
} // namespace middleware::client
