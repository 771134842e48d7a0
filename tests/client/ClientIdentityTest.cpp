#include "middleware/client/ClientIdentity.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace middleware::client {
namespace {

TEST(ClientIdentityTest, UserAndLobbyIdsKeepTheirBitsAndValidity)
{
    struct Case {
        const char* name;
        std::uint64_t id;
        bool validUser;
        bool validLobby;
    };
    const Case cases[] = {
        {"user", MakeUserId(42), true, false},
        {"lobby", MakeLobbyId(42), false, true},
        {"user of universe 0", MakeSteamId(0, kAccountTypeIndividual, kInstanceDesktop, 42), false, false},
        {"user of universe 5", MakeSteamId(5, kAccountTypeIndividual, kInstanceDesktop, 42), false, false},
        {"user of universe 4", MakeSteamId(4, kAccountTypeIndividual, kInstanceDesktop, 42), true, false},
        {"user without an account number", MakeUserId(0), false, false},
        {"type 7", MakeSteamId(kUniversePublic, 7, kInstanceFlagLobby, 42), false, false},
        {"lobby of universe 0", MakeSteamId(0, kAccountTypeChat, kInstanceFlagLobby, 42), false, false},
        {"lobby of universe 5", MakeSteamId(5, kAccountTypeChat, kInstanceFlagLobby, 42), false, false},
        {"lobby of universe 4", MakeSteamId(4, kAccountTypeChat, kInstanceFlagLobby, 42), false, true},
        {"chat id without the lobby flag", MakeSteamId(kUniversePublic, kAccountTypeChat, 0, 42), false, false},
        {"zero", 0, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidUserId(c.id), c.validUser) << c.name;
        EXPECT_EQ(IsValidLobbyId(c.id), c.validLobby) << c.name;
        const NetworkingIdentity identity = NetworkingIdentity::FromSteamId(c.id);
        EXPECT_EQ(identity.IsValid(), c.validUser) << c.name;
        if (!c.validUser) {
            EXPECT_EQ(identity, NetworkingIdentity{}) << c.name << ": an invalid identity is all zero";
        }
    }
}

TEST(ClientIdentityTest, IdsAreLaidOutByUniverseTypeInstanceAndAccount)
{
    EXPECT_EQ(MakeUserId(1), 0x0110000100000001ull);
    EXPECT_EQ(MakeLobbyId(0x1234), 0x0184000000001234ull);
    const NetworkingIdentity identity = NetworkingIdentity::FromSteamId(MakeUserId(7));
    EXPECT_EQ(identity.m_Type, 16);
    EXPECT_EQ(identity.m_Size, 8);
    EXPECT_EQ(identity.m_SteamId, MakeUserId(7));
    EXPECT_FALSE((NetworkingIdentity{16, 4, MakeUserId(7)}.IsValid())) << "size other than 8";
    EXPECT_FALSE((NetworkingIdentity{1, 8, MakeUserId(7)}.IsValid())) << "type other than 16";
}

} // namespace
} // namespace middleware::client
