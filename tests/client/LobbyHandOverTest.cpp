// A user folder's account is tied to the database that issued it: a client
// that meets another service at the same address (another program's, with
// a database of its own) registers there under a new id instead of taking
// the id of whoever holds it, and finds its own account again when its
// service comes back.

#include "LobbyServiceFixture.h"

#include "middleware/client/LobbyAccountFile.h"

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace middleware::client::test {
namespace {

std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteText(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

TEST(LobbyHandOverTest, AnAccountSignsInOnlyAtTheDatabaseThatIssuedIt)
{
    const auto firstDatabase = std::make_shared<lobby::MemoryLobbyStore>();
    const auto secondDatabase = std::make_shared<lobby::MemoryLobbyStore>();
    TemporaryFolder one;
    TemporaryFolder two;
    auto service = std::make_unique<RunningService>(0, kLoopback, firstDatabase);
    ASSERT_TRUE(service->IsListening());
    const PeerEndpoint address = service->Endpoint();
    std::uint64_t oneId = 0;
    {
        LinkProbe first(address, one.Path(), "One");
        ASSERT_TRUE(first.WaitSignedIn());
        oneId = first.Id();
    }
    // Another database takes the address and hands out the same numbers.
    service.reset();
    service = std::make_unique<RunningService>(address.m_Port, kLoopback, secondDatabase);
    ASSERT_TRUE(service->IsListening());
    LinkProbe second(address, two.Path(), "Two");
    ASSERT_TRUE(second.WaitSignedIn());
    ASSERT_EQ(second.Id(), oneId) << "the case needs one id in both databases";
    {
        LinkProbe first(address, one.Path(), "One");
        ASSERT_TRUE(first.WaitSignedIn());
        EXPECT_NE(first.Id(), oneId);
        EXPECT_EQ(first.Warnings().Count("holds another account as " + std::to_string(oneId)), 1u);
        EXPECT_EQ(first.Warnings().Count("staying signed out"), 0u);
        EXPECT_EQ(service->Log().Count("wrong sign-in answer"), 0u);
        EXPECT_EQ(second.Recorder().SignedOut(), 0);
        EXPECT_TRUE(second.Link().IsSignedIn());
    }
    // The first database back: the folder's account there again.
    service.reset();
    service = std::make_unique<RunningService>(address.m_Port, kLoopback, firstDatabase);
    ASSERT_TRUE(service->IsListening());
    LinkProbe first(address, one.Path(), "One");
    ASSERT_TRUE(first.WaitSignedIn());
    EXPECT_EQ(first.Id(), oneId);
    LobbyAccountFile file(one.Path(), address);
    std::string fault;
    ASSERT_TRUE(file.Load(fault)) << fault;
    EXPECT_EQ(file.GetAccounts().size(), 2u) << "one account of each database";
}

// A file of the earlier form ("key", "id") knows no salt: its account signs
// in where its key answers and learns the salt; where the id is someone
// else's, the folder registers anew.
TEST(LobbyHandOverTest, AnAccountFileOfTheEarlierFormSignsInOrRegistersWithoutTakingAnId)
{
    RunningService service;
    TemporaryFolder owner;
    TemporaryFolder other;
    std::uint64_t id = 0;
    {
        LinkProbe probe(service.Endpoint(), owner.Path(), "Owner");
        ASSERT_TRUE(probe.WaitSignedIn());
        id = probe.Id();
    }
    const LobbyAccountFile ownerFile(owner.Path(), service.Endpoint());
    const std::string text = ReadText(ownerFile.GetPath());
    const std::size_t end = text.find('\n');
    ASSERT_GE(end, 64u);
    const std::string key = text.substr(end - 64, 64);
    WriteText(ownerFile.GetPath(), "key " + key + "\nid " + std::to_string(id) + "\n");
    const LobbyAccountFile otherFile(other.Path(), service.Endpoint());
    WriteText(otherFile.GetPath(), "key " + std::string(64, 'c') + "\nid " + std::to_string(id) + "\n");

    LinkProbe ownerProbe(service.Endpoint(), owner.Path(), "Owner");
    ASSERT_TRUE(ownerProbe.WaitSignedIn());
    EXPECT_EQ(ownerProbe.Id(), id);
    LinkProbe otherProbe(service.Endpoint(), other.Path(), "Other");
    ASSERT_TRUE(otherProbe.WaitSignedIn());
    EXPECT_NE(otherProbe.Id(), id);
    EXPECT_EQ(otherProbe.Warnings().Count("knows no account " + std::to_string(id) + " of this folder"), 1u);
    EXPECT_EQ(ownerProbe.Recorder().SignedOut(), 0);

    // The owner's file now names the salt its sign-in met.
    const std::string rewritten = ReadText(ownerFile.GetPath());
    EXPECT_EQ(rewritten.rfind("account " + std::to_string(id) + " ", 0), 0u) << rewritten;
    EXPECT_EQ(rewritten.find(std::string(32, '0')), std::string::npos) << rewritten;
}

} // namespace
} // namespace middleware::client::test
