#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <string>

#include "middleware/client/lobby/store/LobbyDatabaseAddress.h"
#include "middleware/client/lobby/store/LobbyStoreFactory.h"
#include "tarn_test/CapturingLog.h"

namespace {

using middleware::client::lobby::LobbyDatabaseAddress;
using middleware::client::lobby::MaskDatabasePassword;
using middleware::client::lobby::OpenLobbyStore;
using middleware::client::lobby::ParseLobbyDatabaseAddress;

struct MaskCase {
    const char* m_Connection;
    const char* m_Masked;
};

TEST(LobbyDatabaseAddressTest, PasswordsAreMaskedInEveryForm)
{
    const MaskCase cases[] = {
        {"postgresql://tarn:s3cret@db.lan:5432/lobby", "postgresql://tarn:***@db.lan:5432/lobby"},
        {"postgres://tarn:s3cret@db.lan/lobby?sslmode=disable", "postgres://tarn:***@db.lan/lobby?sslmode=disable"},
        {"postgresql://tarn@db.lan/lobby?password=s3cret&application_name=x",
         "postgresql://tarn@db.lan/lobby?password=***&application_name=x"},
        {"postgresql://tarn:p%40ss@db.lan", "postgresql://tarn:***@db.lan"},
        {"postgresql://db.lan:5432/lobby", "postgresql://db.lan:5432/lobby"},
        {"postgresql://tarn@db.lan/lobby", "postgresql://tarn@db.lan/lobby"},
        {"host=db.lan password=s3cret dbname=lobby", "host=db.lan password=*** dbname=lobby"},
        {"host=db.lan password = 's3 cret\\' x' dbname=lobby", "host=db.lan password = *** dbname=lobby"},
        {"password='open quote dbname=lobby", "password=***"},
        {"host=db.lan user=password", "host=db.lan user=password"},
        {"  host=db.lan\tpassword=s3cret", "  host=db.lan\tpassword=***"},
    };
    for (const MaskCase& c : cases) {
        EXPECT_EQ(MaskDatabasePassword(c.m_Connection), c.m_Masked) << c.m_Connection;
    }
}

TEST(LobbyDatabaseAddressTest, AddressesParseToTheirKindOrAreRefused)
{
    std::string error;
    const std::optional<LobbyDatabaseAddress> sqlite = ParseLobbyDatabaseAddress("sqlite:/tmp/a b.sqlite3", error);
    ASSERT_TRUE(sqlite.has_value());
    EXPECT_EQ(sqlite->m_Kind, LobbyDatabaseAddress::Kind::kSqlite);
    EXPECT_EQ(sqlite->m_Target, "/tmp/a b.sqlite3");

    const std::optional<LobbyDatabaseAddress> postgres =
        ParseLobbyDatabaseAddress("host=db password=pw dbname=x", error);
    ASSERT_TRUE(postgres.has_value());
    EXPECT_EQ(postgres->m_Kind, LobbyDatabaseAddress::Kind::kPostgres);
    EXPECT_EQ(postgres->m_Target, "host=db password=pw dbname=x");
    EXPECT_EQ(postgres->m_Label, "host=db password=*** dbname=x");

    const struct {
        std::string m_Text;
        const char* m_Error;
    } refused[] = {
        {"", "no database given"},
        {"sqlite:", "\"sqlite:\" names no file"},
        {std::string("sqlite:a\0b", 10), "the database address holds a NUL byte"},
        {"lobby.sqlite3",
         "\"lobby.sqlite3\" is neither sqlite:PATH nor a PostgreSQL connection string (postgresql://... or "
         "key=value ...)"},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(ParseLobbyDatabaseAddress(c.m_Text, error).has_value()) << c.m_Text;
        EXPECT_EQ(error, c.m_Error);
    }
}

// A loopback port that refuses connections: bound, never listening, held
// for the test so nothing else takes it.
class RefusingPort {
public:
    RefusingPort()
    {
        m_Socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_Socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(m_Socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_Port = ntohs(address.sin_port);
    }
    ~RefusingPort() { ::close(m_Socket); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    int GetPort() const { return m_Port; }

private:
    int m_Socket = -1;
    int m_Port = 0;
};

TEST(LobbyDatabaseAddressTest, UnreachablePostgresGivesOneErrorNamingTheMaskedDatabase)
{
    tarn_test::CapturingLog log;
    const RefusingPort port;
    const std::string host = "127.0.0.1:" + std::to_string(port.GetPort());
    std::string error;
    EXPECT_EQ(OpenLobbyStore("postgresql://tarn:hunter2@" + host + "/lobby", error), nullptr);
    EXPECT_EQ(error.rfind("database postgresql://tarn:***@" + host + "/lobby: cannot connect (", 0), 0u) << error;
    EXPECT_NE(error.find("refused"), std::string::npos) << error;
    EXPECT_TRUE(log.Contains("opening database postgresql://tarn:***@" + host + "/lobby"));
    EXPECT_EQ(error.find("hunter2"), std::string::npos);
    EXPECT_EQ(log.GetText().find("hunter2"), std::string::npos);
}

TEST(LobbyDatabaseAddressTest, FactoryRefusesAnAddressOfNeitherForm)
{
    std::string error;
    EXPECT_EQ(OpenLobbyStore("lobby.sqlite3", error), nullptr);
    EXPECT_EQ(error.rfind("database: \"lobby.sqlite3\" is neither", 0), 0u) << error;
    EXPECT_EQ(OpenLobbyStore("host=x nosuchoption=1 password=pw", error), nullptr);
    EXPECT_EQ(error, "database host=x nosuchoption=1 password=***: not a valid PostgreSQL connection string");
}

} // namespace
