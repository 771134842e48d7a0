/*
 * Checks how the client picks its language, starts and stops, and takes its identity from a
 * transport. Tests on Client::GetInstance() share one object, so they undo the hooks and switches
 * they set. The transport tests build their own Client instead, because a transport can be taken
 * only once and would stay with the shared one. A ClientHub stands in for the network there and
 * hands out the transports.
 */
#include "middleware/client/Client.h"
#include "middleware/client/ClientHub.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace middleware::client {
namespace {

// Sets or removes TARN_LANGUAGE for one test and restores it afterwards.
class ScopedLanguageVariable {
public:
    // Null removes the variable and "" sets it to empty; the test expects different languages for
    // the two.
    explicit ScopedLanguageVariable(const char* value)
    {
        // Copied, as the pointer from getenv may not survive the change below.
        if (const char* old = std::getenv(kName)) m_Old = old;
        if (value) {
            setenv(kName, value, 1);
        } else {
            unsetenv(kName);
        }
    }
    ~ScopedLanguageVariable()
    {
        if (m_Old) {
            setenv(kName, m_Old->c_str(), 1);
        } else {
            unsetenv(kName);
        }
    }

private:
    static constexpr const char* kName = "TARN_LANGUAGE";
    std::optional<std::string> m_Old;
};

TEST(ClientAppsTest, LanguageComesFromTheSetterThenTheEnvironmentThenEnglish)
{
    struct Case {
        const char* environment; // null: variable not set
        const char* set;         // null: SetGameLanguage not called
        const char* expected;
    };
    // The setter beats the environment even with an empty string, as the last row shows; "english"
    // appears only when neither is given.
    const Case cases[] = {
        {nullptr, nullptr, "english"},
        {"japanese", nullptr, "japanese"},
        {"", nullptr, ""}, // set but empty is still the user's choice
        {nullptr, "german", "german"},
        {"japanese", "koreana", "koreana"},
        {"japanese", "", ""},
    };
    for (const Case& c : cases) {
        ScopedLanguageVariable variable(c.environment);
        // A new object for each case, so that a language set in an earlier row cannot carry over.
        ClientApps apps;
        if (c.set) apps.SetGameLanguage(c.set);
        EXPECT_EQ(apps.GetCurrentGameLanguage(), c.expected)
            << "environment " << (c.environment ? c.environment : "(unset)") << ", set "
            << (c.set ? c.set : "(none)");
    }
}

TEST(ClientTest, InitFailureSeamRefusesStartAndReportsAWarning)
{
    // Static, because the hook's lambda captures nothing; reset by hand, because a static keeps
    // its value when the test is repeated.
    static int warningCount;
    warningCount = 0;
    Client& client = Client::GetInstance();
    client.SetWarningMessageHook([](int, const char*) { ++warningCount; });

    client.SetInitFailureForTesting(true);
    EXPECT_FALSE(client.Init());
    EXPECT_FALSE(client.IsRunning());
    EXPECT_EQ(warningCount, 1);

    // The switch sits on the shared client and must be turned off again. The same object then
    // starts, so a failed Init does not block a later one.
    client.SetInitFailureForTesting(false);
    EXPECT_TRUE(client.Init());
    EXPECT_TRUE(client.IsRunning());
    client.Shutdown();
    EXPECT_FALSE(client.IsRunning());
    client.SetWarningMessageHook(nullptr);
}

TEST(ClientTest, LocalUserIsAnIndividualAccountOfThePublicUniverse)
{
    // The id is packed from the top as 8 bits of universe, 4 of account type, 20 of instance and
    // 32 of account number. For example, 0x0110000100000002 splits into 1, 1, 1 and 2.
    const std::uint64_t id = Client::GetInstance().User().GetSteamID();
    EXPECT_EQ(id >> 56, 1u);            // universe
    EXPECT_EQ((id >> 52) & 0xF, 1u);    // account type: individual
    EXPECT_EQ((id >> 32) & 0xFFFFF, 1u); // instance
    EXPECT_NE(id & 0xFFFFFFFF, 0u);     // a valid account id
}

TEST(ClientTest, WithoutATransportTheClientIsLoggedOffWithTheLocalIdAndNoPeerTraffic)
{
    // A client of its own, so that no transport given elsewhere can affect the result.
    Client client;
    EXPECT_FALSE(client.HasTransport());
    EXPECT_FALSE(client.User().BLoggedOn());
    EXPECT_EQ(client.User().GetSteamID(), ClientUser::kLocalSteamId);
    const std::uint8_t byte = 1;
    EXPECT_EQ(client.NetworkingMessages().SendMessageToUser(NetworkingIdentity::FromSteamId(MakeUserId(2)), &byte, 1,
                                                            ClientNetworkingMessages::kSendFlagsReliableNoNagle, 0),
              ClientNetworkingMessages::kResultNoConnection);
    client.NetworkingUtils().InitRelayNetworkAccess();
    // The ping data counts as up to date even without a transport, while the status below says
    // that the relay network cannot be tried.
    EXPECT_TRUE(client.NetworkingUtils().CheckPingDataUpToDate(1e10f));
    EXPECT_EQ(client.NetworkingUtils().GetRelayNetworkStatus(), ClientNetworkingUtils::kAvailabilityCannotTry);
}

TEST(ClientTest, TransportIsTakenOnceAndGivesTheClientItsIdAndLogOn)
{
    static int warningCount;
    warningCount = 0;
    // Declared outside the inner block, so the hub outlives the client that uses its transport.
    ClientHub hub;
    {
        Client client;
        client.SetWarningMessageHook([](int, const char*) { ++warningCount; });
        ASSERT_TRUE(client.SetTransport(hub.CreateTransport(MakeUserId(7), "Kit")));
        // Logging on is a state kept by the hub and set separately; the id and the name come with
        // the transport.
        hub.SetLoggedOn(MakeUserId(7), true);
        EXPECT_EQ(client.User().GetSteamID(), MakeUserId(7));
        EXPECT_TRUE(client.User().BLoggedOn());
        EXPECT_EQ(client.Friends().GetPersonaName(), "Kit");
        EXPECT_EQ(client.NetworkingUtils().GetRelayNetworkStatus(), ClientNetworkingUtils::kAvailabilityCurrent);

        // A refusal returns false, warns once and leaves the first identity in place: the id still
        // belongs to user 7, not 8.
        EXPECT_FALSE(client.SetTransport(hub.CreateTransport(MakeUserId(8), "Other")));
        EXPECT_EQ(warningCount, 1);
        EXPECT_EQ(client.User().GetSteamID(), MakeUserId(7)) << "the second transport is refused";
    }
}

} // namespace
} // namespace middleware::client
