#include "middleware/client/LobbyAccountFile.h"

#include "middleware/client/ClientIdentity.h"
#include "middleware/client/ClientStorage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace middleware::client {

namespace {

// The file is small; anything longer is not ours.
constexpr std::size_t kMaxFileBytes = 4096;

std::string FileName(const PeerEndpoint& service)
{
    std::string name = service.ToString();
    for (char& c : name) {
        if (c == ':') c = '_';
    }
    return name + ".account";
}

template <std::size_t N>
bool ParseHex(const std::string& text, std::array<std::uint8_t, N>& key)
{
    if (text.size() != key.size() * 2) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, value, 16);
        if (error != std::errc{} || end != text.data() + 2 * i + 2) return false;
        key[i] = static_cast<std::uint8_t>(value);
    }
    return true;
}

std::optional<std::uint64_t> ParseUserId(const std::string& text)
{
    std::uint64_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc{} || end != text.data() + text.size() || !IsValidUserId(id)) return std::nullopt;
    return id;
}

template <std::size_t N>
std::string ToHex(const std::array<std::uint8_t, N>& key)
{
    std::string text;
    char digits[3];
    for (const std::uint8_t byte : key) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

} // namespace

LobbyAccountFile::LobbyAccountFile(std::filesystem::path folder, const PeerEndpoint& service)
    : m_Path(std::move(folder) / ClientStorage::kLobbyFolder / FileName(service))
{
}

bool LobbyAccountFile::Load(std::string& fault)
{
    m_Accounts.clear();
    std::ifstream file(m_Path, std::ios::binary);
    if (!file) return false;
    std::string text(kMaxFileBytes + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (text.size() > kMaxFileBytes) {
        fault = m_Path.string() + ": longer than an account file";
        return false;
    }
    std::istringstream lines(text);
    std::string line;
    Account earlier; // of the earlier form's lines
    bool earlierKey = false;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string word;
        std::string id;
        std::string salt;
        std::string key;
        words >> word;
        Account account;
        lobby::Salt parsedSalt{};
        if (word == "account" && words >> id >> salt >> key && ParseUserId(id) && ParseHex(salt, parsedSalt) &&
            ParseHex(key, account.m_Key)) {
            account.m_UserId = *ParseUserId(id);
            // All zeros: a salt not known yet (an account of the earlier form).
            if (parsedSalt != lobby::Salt{}) account.m_Salt = parsedSalt;
            if (m_Accounts.size() < kMaxAccounts) m_Accounts.push_back(account);
        } else if (word == "key" && words >> key) {
            earlierKey = ParseHex(key, earlier.m_Key);
        } else if (word == "id" && words >> id && ParseUserId(id)) {
            earlier.m_UserId = *ParseUserId(id);
        }
    }
    if (earlierKey && earlier.m_UserId != 0 && m_Accounts.size() < kMaxAccounts) m_Accounts.push_back(earlier);
    if (m_Accounts.empty()) {
        fault = m_Path.string() + ": no account in the account file";
        return false;
    }
    return true;
}

bool LobbyAccountFile::MakeKey()
{
    return lobby::FillRandomBytes(m_NewKey);
}

void LobbyAccountFile::AddRegistered(std::uint64_t userId, const lobby::Salt& salt)
{
    m_Accounts.insert(m_Accounts.begin(), Account{userId, m_NewKey, salt});
    if (m_Accounts.size() > kMaxAccounts) m_Accounts.resize(kMaxAccounts);
}

bool LobbyAccountFile::Save(std::string& fault) const
{
    std::error_code error;
    std::filesystem::create_directories(m_Path.parent_path(), error);
    std::string text;
    for (const Account& account : m_Accounts) {
        // A salt not known yet is written as all zeros.
        text += "account " + std::to_string(account.m_UserId) + " " + ToHex(account.m_Salt.value_or(lobby::Salt{})) +
                " " + ToHex(account.m_Key) + "\n";
    }
    const std::string temporary = m_Path.string() + ".new";
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        fault = temporary + ": cannot write the account file";
        return false;
    }
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), m_Path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        fault = m_Path.string() + ": cannot write the account file";
        return false;
    }
    return true;
}

} // namespace middleware::client
