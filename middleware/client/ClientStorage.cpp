#include "middleware/client/ClientStorage.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <system_error>

namespace middleware::client {

namespace {

namespace fs = std::filesystem;

const char* GetNonEmptyVariable(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Writes all of size bytes, retrying short writes and interruptions.
bool WriteAll(int fd, const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Makes a finished rename survive a crash of the machine, not only of the
// program. A failure here is not a failed write: the file is in place.
void SyncFolder(const fs::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The storage folders whose leftover temporary files were removed in this
// process. A folder is swept before this process first touches it, so no
// write of this process can be in progress there.
std::mutex g_SweptFoldersMutex;
std::vector<fs::path> g_SweptFolders;

} // namespace

ClientStorage::ClientStorage(WarningSink sink) : m_Sink(std::move(sink)) {}

void ClientStorage::RemoveLeftoverTemporaries(const fs::path& root)
{
    std::lock_guard lock(g_SweptFoldersMutex);
    if (std::find(g_SweptFolders.begin(), g_SweptFolders.end(), root) != g_SweptFolders.end()) return;
    g_SweptFolders.push_back(root);
    std::error_code error;
    if (!fs::is_directory(root, error)) return;
    // A crash between the write of a temporary file and its rename leaves
    // the temporary file behind; the stored file itself is whole.
    std::vector<fs::path> leftovers;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code entryError;
        if (!it->is_regular_file(entryError)) continue;
        if (it->path().filename().string().starts_with(kTemporaryPrefix)) leftovers.push_back(it->path());
    }
    for (const fs::path& leftover : leftovers) {
        std::error_code removeError;
        if (fs::remove(leftover, removeError)) {
            Warn("client storage: removed the unfinished write " + leftover.lexically_relative(root).string() + "\n");
        }
    }
}

std::filesystem::path ClientStorage::GetStorageFolder()
{
    if (const char* home = GetNonEmptyVariable("TARN_HOME")) return fs::path(home);
    // A relative XDG_DATA_HOME is invalid and ignored, as the XDG rules say.
    if (const char* data = GetNonEmptyVariable("XDG_DATA_HOME"); data && data[0] == '/') {
        return fs::path(data) / "tarn";
    }
    if (const char* home = GetNonEmptyVariable("HOME")) return fs::path(home) / ".local" / "share" / "tarn";
    return {};
}

std::optional<std::vector<std::string>> ClientStorage::SplitName(std::string_view name, std::string& reason)
{
    if (name.empty()) {
        reason = "the name is empty";
        return std::nullopt;
    }
    if (name.find('\0') != std::string_view::npos) {
        reason = "the name contains a NUL byte";
        return std::nullopt;
    }
    if (IsSeparator(name.front())) {
        reason = "the name is an absolute path";
        return std::nullopt;
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t end = start;
        while (end < name.size() && !IsSeparator(name[end])) ++end;
        const std::string_view part = name.substr(start, end - start);
        if (part.empty()) {
            reason = "the name has an empty folder name";
            return std::nullopt;
        }
        if (part == "." || part == "..") {
            reason = "the name has a \".\" or \"..\" component";
            return std::nullopt;
        }
        if (part.starts_with(kTemporaryPrefix)) {
            reason = "the name uses the prefix of temporary files";
            return std::nullopt;
        }
        if (parts.empty() && part == kLobbyFolder) {
            reason = "the name is in the lobby connection's own folder";
            return std::nullopt;
        }
        parts.emplace_back(part);
        if (end == name.size()) break;
        start = end + 1;
    }
    return parts;
}

std::int32_t ClientStorage::GetFileCount()
{
    std::lock_guard lock(m_Mutex);
    m_Listing.clear();
    const fs::path root = GetStorageFolder();
    std::error_code error;
    if (root.empty() || !fs::is_directory(root, error)) return 0;
    RemoveLeftoverTemporaries(root);

    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code entryError;
        if (!it->is_regular_file(entryError)) continue;
        const std::uintmax_t size = it->file_size(entryError);
        if (entryError || size > static_cast<std::uintmax_t>(std::numeric_limits<std::int32_t>::max())) continue;

        std::string name;
        for (const fs::path& part : it->path().lexically_relative(root)) {
            if (!name.empty()) name += '/';
            name += part.string();
        }
        // Files that no name can address (temporary files, names holding a
        // backslash) are not listed.
        std::string reason;
        if (name.find('\\') != std::string::npos || !SplitName(name, reason)) continue;
        m_Listing.push_back({std::move(name), static_cast<std::int32_t>(size)});
    }
    std::sort(m_Listing.begin(), m_Listing.end(),
              [](const Entry& a, const Entry& b) { return a.m_Name < b.m_Name; });
    return static_cast<std::int32_t>(m_Listing.size());
}

std::string ClientStorage::GetFileNameAndSize(std::int32_t index, std::int32_t& size)
{
    std::lock_guard lock(m_Mutex);
    if (index < 0 || static_cast<std::size_t>(index) >= m_Listing.size()) {
        size = 0;
        return {};
    }
    size = m_Listing[static_cast<std::size_t>(index)].m_Size;
    return m_Listing[static_cast<std::size_t>(index)].m_Name;
}

std::int32_t ClientStorage::FileRead(std::string_view name, void* buffer, std::int32_t size)
{
    std::lock_guard lock(m_Mutex);
    const std::optional<fs::path> path = ResolveName(name, "FileRead");
    if (!path || !buffer || size <= 0) return 0;

    std::ifstream file(*path, std::ios::binary);
    if (!file) return 0;
    file.read(static_cast<char*>(buffer), size);
    return static_cast<std::int32_t>(file.gcount());
}

bool ClientStorage::FileWrite(std::string_view name, const void* data, std::int32_t size)
{
    std::lock_guard lock(m_Mutex);
    const std::optional<fs::path> path = ResolveName(name, "FileWrite");
    if (!path) return false;
    if (size < 0 || (size > 0 && !data)) {
        Warn("client storage: FileWrite: refused \"" + std::string(name) + "\": no data\n");
        return false;
    }

    const fs::path folder = path->parent_path();
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        Warn("client storage: FileWrite: cannot make the folder of \"" + std::string(name) + "\": " + error.message() +
             "\n");
        return false;
    }

    std::string temporary = (folder / (std::string(kTemporaryPrefix) + "XXXXXX")).string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        Warn("client storage: FileWrite: cannot write \"" + std::string(name) + "\": " + std::strerror(errno) + "\n");
        return false;
    }
    const bool written = WriteAll(fd, static_cast<const unsigned char*>(data), static_cast<std::size_t>(size)) &&
                         ::fsync(fd) == 0;
    const int writeErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), path->c_str()) != 0) {
        const int failure = !written ? writeErrno : errno;
        ::unlink(temporary.c_str());
        Warn("client storage: FileWrite: cannot write \"" + std::string(name) + "\": " + std::strerror(failure) + "\n");
        return false;
    }
    SyncFolder(folder);
    return true;
}

bool ClientStorage::FileCopy(std::string_view from, std::string_view to, std::int32_t maxSize)
{
    const std::int32_t size = GetFileSize(from);
    if (size <= 0 || size > maxSize) return false;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
    if (FileRead(from, bytes.data(), size) != size) return false;
    return FileWrite(to, bytes.data(), size);
}

bool ClientStorage::FileDelete(std::string_view name)
{
    std::lock_guard lock(m_Mutex);
    const std::optional<fs::path> path = ResolveName(name, "FileDelete");
    if (!path) return false;
    std::error_code error;
    if (!fs::is_regular_file(*path, error)) return false;
    if (!fs::remove(*path, error) || error) {
        Warn("client storage: FileDelete: cannot remove \"" + std::string(name) + "\": " + error.message() + "\n");
        return false;
    }
    SyncFolder(path->parent_path());
    return true;
}

std::string ClientStorage::FindReadFault(std::string_view name)
{
    std::lock_guard lock(m_Mutex);
    const std::optional<fs::path> path = ResolveName(name, "FindReadFault");
    if (!path) return "refused name";
    const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    return errno == ENOENT ? std::string() : std::string(std::strerror(errno));
}

std::int32_t ClientStorage::GetFileSize(std::string_view name)
{
    std::lock_guard lock(m_Mutex);
    const std::optional<fs::path> path = ResolveName(name, "GetFileSize");
    if (!path) return 0;
    std::error_code error;
    if (!fs::is_regular_file(*path, error)) return 0;
    const std::uintmax_t size = fs::file_size(*path, error);
    if (error || size > static_cast<std::uintmax_t>(std::numeric_limits<std::int32_t>::max())) return 0;
    return static_cast<std::int32_t>(size);
}

std::int64_t ClientStorage::GetFileTimestamp(std::string_view name)
{
    std::lock_guard lock(m_Mutex);
    const std::optional<fs::path> path = ResolveName(name, "GetFileTimestamp");
    if (!path) return 0;
    std::error_code error;
    const fs::file_time_type written = fs::last_write_time(*path, error);
    if (error) return 0;
    const auto systemTime = std::chrono::file_clock::to_sys(written);
    return std::chrono::duration_cast<std::chrono::seconds>(systemTime.time_since_epoch()).count();
}

std::optional<std::uint64_t> ClientStorage::GetAvailableBytes()
{
    fs::path folder = GetStorageFolder();
    if (folder.empty()) return std::nullopt;
    std::error_code error;
    // The folder is made by the first write; until then its parent's file
    // system is the one the files will go to.
    while (!fs::exists(folder, error)) {
        if (!folder.has_relative_path()) return std::nullopt;
        folder = folder.parent_path();
    }
    const fs::space_info space = fs::space(folder, error);
    if (error || space.available == static_cast<std::uintmax_t>(-1)) return std::nullopt;
    return static_cast<std::uint64_t>(space.available);
}

std::optional<std::filesystem::path> ClientStorage::ResolveName(std::string_view name, const char* operation)
{
    const fs::path root = GetStorageFolder();
    if (root.empty()) {
        Warn(std::string("client storage: ") + operation + ": no storage folder (set TARN_HOME or HOME)\n");
        return std::nullopt;
    }
    RemoveLeftoverTemporaries(root);
    std::string reason;
    const std::optional<std::vector<std::string>> parts = SplitName(name, reason);
    if (!parts) {
        Warn(std::string("client storage: ") + operation + ": refused \"" + std::string(name) + "\": " + reason +
             "\n");
        return std::nullopt;
    }
    fs::path path = root;
    for (const std::string& part : *parts) path /= part;
    return path;
}

void ClientStorage::Warn(const std::string& text) const
{
    if (m_Sink) m_Sink(text.c_str());
}

} // namespace middleware::client
