/*
 * Checks how the program picks its lobby service from the environment and when it stays without a
 * lobby link. The cases change real process variables through scoped objects that restore them,
 * and only then call the code that reads them. They must therefore not run beside other threads
 * that use the environment.
 */
#include "middleware/client/service/LobbyService.h"
#include "middleware/client/service/ProgramLobbyService.h"

#include <stdlib.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace middleware::client::service {
namespace {

// Sets (or unsets) an environment variable for one case and puts it back.
class ScopedVariable {
public:
    // Keeps the pointer to the name, not a copy, so the name must outlive the object; the callers
    // pass literals. The old value is copied before the change, because setenv may invalidate what
    // getenv returned.
    ScopedVariable(const char* name, const std::optional<std::string>& value) : m_Name(name)
    {
        if (const char* old = std::getenv(name)) m_Old = old;
        Set(value);
    }
    // Several objects in one scope are undone in reverse order, so even two for the same variable
    // end at the first value.
    ~ScopedVariable() { Set(m_Old); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // No value means unset, which differs from a variable set to an empty string.
    void Set(const std::optional<std::string>& value)
    {
        if (value) {
            ::setenv(m_Name, value->c_str(), 1);
        } else {
            ::unsetenv(m_Name);
        }
    }

    const char* m_Name;
    // Empty when the variable was not set before, so the destructor removes it again.
    std::optional<std::string> m_Old;
};

// TARN_LOBBY_SERVICE for one case.
class ScopedService : public ScopedVariable {
public:
    explicit ScopedService(const std::optional<std::string>& value) : ScopedVariable("TARN_LOBBY_SERVICE", value) {}
};

TEST(ProgramLobbyServiceTest, TheServiceIsChosenByTarnLobbyService)
{
    struct Case {
        std::optional<std::string> m_Value;
        bool m_FlgReadable;
        bool m_FlgOff;
        bool m_FlgEmbedded;
        PeerEndpoint m_Address;
    };
    const Case cases[] = {
        {std::nullopt, true, false, true, {0x7F000001, LobbyService::kDefaultPort}},
        {"", true, false, true, {0x7F000001, LobbyService::kDefaultPort}},
        {"off", true, true, false, {}},
        {"192.168.1.10:47650", true, false, false, {0xC0A8010A, 47650}},
        {"localhost:5000", true, false, false, {0x7F000001, 5000}},
        {"192.168.1.10", false, false, false, {}},
        {"192.168.1.10:0", false, false, false, {}},
        {"192.168.1.10:65536", false, false, false, {}},
        {"192.168.1.10:12x", false, false, false, {}},
        {"no-such-host.invalid:47650", false, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Value.value_or("(unset)"));
        // Lives for one round of the loop, so each row starts from the original environment.
        ScopedService scoped(c.m_Value);
        std::string fault;
        const std::optional<LobbyServiceChoice> choice = ReadLobbyServiceChoice(fault);
        ASSERT_EQ(choice.has_value(), c.m_FlgReadable) << fault;
        if (!choice) {
            // The message has to name the variable, so that the user knows which setting to
            // correct.
            EXPECT_NE(fault.find("TARN_LOBBY_SERVICE"), std::string::npos);
            continue;
        }
        EXPECT_EQ(choice->m_FlgOff, c.m_FlgOff);
        EXPECT_EQ(choice->m_FlgEmbedded, c.m_FlgEmbedded);
        // With the service off there is no address to compare.
        if (!c.m_FlgOff) {
            EXPECT_EQ(choice->m_Address, c.m_Address);
        }
    }
}

TEST(ProgramLobbyServiceTest, OffLeavesTheClientWithoutALobbyLink)
{
    ScopedService scoped(std::string("off"));
    Client client;
    EXPECT_FALSE(ConnectProgramClient(client, [](const std::string&) {}));
    EXPECT_FALSE(client.HasLobbyLink());
}

// Without a user folder the program has nowhere to keep its sign-in key or
// its own service's database: it says so and stays signed out, writing
// nothing (a relative path would land in the data folder it runs in).
TEST(ProgramLobbyServiceTest, WithoutAUserFolderTheProgramStaysSignedOut)
{
    ScopedService service(std::nullopt);
    // All three variables have to go, since any one of them could still supply a folder.
    ScopedVariable home("HOME", std::nullopt);
    ScopedVariable xdg("XDG_DATA_HOME", std::nullopt);
    ScopedVariable tarnHome("TARN_HOME", std::nullopt);
    Client client;
    std::string lines;
    EXPECT_FALSE(ConnectProgramClient(client, [&](const std::string& line) { lines += line; }));
    EXPECT_FALSE(client.HasLobbyLink());
    // The callback appends every line, so comparing the whole text also shows that nothing else
    // was reported.
    EXPECT_EQ(lines, "lobby: no user folder (TARN_HOME, XDG_DATA_HOME and HOME are unset); staying signed out\n");
}

} // namespace
} // namespace middleware::client::service
