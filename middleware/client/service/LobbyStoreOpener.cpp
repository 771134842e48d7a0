#include "middleware/client/service/LobbyStoreOpener.h"

#include "middleware/client/ClientStorage.h"
#include "middleware/client/lobby/MemoryLobbyStore.h"

#include <cstdlib>
#include <regex>

namespace middleware::client::service {

namespace {

constexpr char kSqlitePrefix[] = "sqlite:";
constexpr char kMemoryUrl[] = "memory:";

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

} // namespace

std::string GetDefaultLobbyDatabase()
{
    if (const char* url = std::getenv("TARN_LOBBY_DATABASE"); url && *url) return url;
    return kSqlitePrefix + (ClientStorage::GetStorageFolder() / "lobby.sqlite3").string();
}

std::string DescribeLobbyDatabase(const std::string& url)
{
    if (StartsWith(url, kSqlitePrefix) || StartsWith(url, kMemoryUrl)) return url;
    // Keyword form: password=secret or password='se cret'.
    std::string described =
        std::regex_replace(url, std::regex(R"((password\s*=\s*)('([^'\\]|\\.)*'|[^\s]*))"), "$1***");
    // URI form: postgresql://user:secret@host/...
    described = std::regex_replace(described, std::regex(R"(^(postgres(ql)?://[^:/@]*:)[^@]*@)"), "$1***@");
    return described;
}

std::unique_ptr<lobby::LobbyStore> OpenLobbyStore(const std::string& url, std::string& fault)
{
    if (url == kMemoryUrl) return std::make_unique<lobby::MemoryLobbyStore>();
    // No database store is built in yet: SQLite files are kept in memory.
    if (StartsWith(url, kSqlitePrefix)) return std::make_unique<lobby::MemoryLobbyStore>();
    fault = "database " + DescribeLobbyDatabase(url) + ": this build has no store for it";
    return nullptr;
}

} // namespace middleware::client::service
