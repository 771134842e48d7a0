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

// The key file is small; anything longer is not ours.
constexpr std::size_t kMaxFileBytes = 256;

std::string FileName(const PeerEndpoint& service)
{
    std::string name = service.ToString();
    for (char& c : name) {
        if (c == ':') c = '_';
    }
    return name + ".account";
}

bool ParseHex(const std::string& text, lobby::SignInKey& key)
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

std::string ToHex(const lobby::SignInKey& key)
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
    m_FlgHasKey = false;
    m_UserId = 0;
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
    std::string word;
    std::string value;
    while (lines >> word >> value) {
        if (word == "key" && ParseHex(value, m_Key)) {
            m_FlgHasKey = true;
        } else if (word == "id") {
            std::uint64_t id = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), id);
            if (error == std::errc{} && end == value.data() + value.size() && IsValidUserId(id)) m_UserId = id;
        }
    }
    if (!m_FlgHasKey) {
        fault = m_Path.string() + ": no key in the account file";
        m_UserId = 0;
        return false;
    }
    return true;
}

bool LobbyAccountFile::MakeKey()
{
    m_UserId = 0;
    m_FlgHasKey = lobby::FillRandomBytes(m_Key);
    return m_FlgHasKey;
}

bool LobbyAccountFile::Save(std::string& fault) const
{
    std::error_code error;
    std::filesystem::create_directories(m_Path.parent_path(), error);
    std::string text = "key " + ToHex(m_Key) + "\n";
    if (m_UserId != 0) text += "id " + std::to_string(m_UserId) + "\n";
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
