#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace middleware::client {

// The user's remote file storage: whole files, each read and written at once,
// named by relative paths such as "tarn/input.config". Offline the files live
// under the user's storage folder: $TARN_HOME when set, else
// $XDG_DATA_HOME/tarn, else ~/.local/share/tarn.
//
// Names use "/" or "\" between folders (both mean the same folder; listings
// spell them "/"). A name is refused with a warning when it is empty, absolute,
// has an empty, "." or ".." component, or contains a NUL byte, so that no
// name reaches outside the storage folder. A write goes to a temporary file
// that is renamed over the target, so a crash leaves the old file or the new
// one, never half of one; the temporary files such a crash leaves behind are
// removed (with a warning) the first time the process uses the folder.
//
// Safe to call from several threads.
class ClientStorage {
public:
    using WarningSink = std::function<void(const char* text)>;

    explicit ClientStorage(WarningSink sink = {});

    ClientStorage(const ClientStorage&) = delete;
    ClientStorage& operator=(const ClientStorage&) = delete;

    // Lists the stored files (sorted by name) and answers how many there are.
    // GetFileNameAndSize indexes the listing made by the last call.
    std::int32_t GetFileCount();
    // The name and size of entry index of the last listing; an empty name and
    // size 0 for an index outside it.
    std::string GetFileNameAndSize(std::int32_t index, std::int32_t& size);

    // Reads the first min(size, file size) bytes of a file into buffer and
    // answers how many were read: 0 when the name is refused, the file is
    // missing or unreadable, or size is not positive.
    std::int32_t FileRead(std::string_view name, void* buffer, std::int32_t size);

    // Replaces a file (creating its folders) with size bytes of data.
    bool FileWrite(std::string_view name, const void* data, std::int32_t size);

    // Replaces the file to (as FileWrite does) with a copy of the file from;
    // false when a name is refused, from is missing or larger than maxSize
    // bytes, or the write fails. Used to keep a damaged file before defaults
    // are written over it.
    bool FileCopy(std::string_view from, std::string_view to, std::int32_t maxSize);

    // Removes a file; false when the name is refused or no such file exists.
    // Emptied folders stay.
    bool FileDelete(std::string_view name);

    // Why a stored file cannot be opened, as the system says it ("Permission
    // denied", "Not a directory"): empty when it opens or does not exist (a
    // missing file is no fault: a first start has none). A storage folder
    // that cannot be read is a fault of each file in it.
    std::string FindReadFault(std::string_view name);

    // The size of a file in bytes; 0 when the name is refused, the file is
    // missing or larger than 2^31 - 1 bytes.
    std::int32_t GetFileSize(std::string_view name);

    // When a file was last written, in seconds since 1970-01-01 UTC; 0 when
    // the name is refused or the file is missing.
    std::int64_t GetFileTimestamp(std::string_view name);

    // The bytes that the user may still write on the file system that holds
    // the storage folder (or, before the folder exists, its nearest existing
    // parent); none when that cannot be found out.
    std::optional<std::uint64_t> GetAvailableBytes();

    // The storage folder as the environment names it now; empty when neither
    // TARN_HOME, XDG_DATA_HOME nor HOME gives one.
    static std::filesystem::path GetStorageFolder();

    // Splits a name into its folders and file name; none when it is refused,
    // with the reason in reason.
    static std::optional<std::vector<std::string>> SplitName(std::string_view name, std::string& reason);

    // Prefix of the temporary files of writes in progress; listings skip them
    // and names may not use it.
    static constexpr std::string_view kTemporaryPrefix = ".tarn-write-";

    // The folder of the storage folder that holds the lobby connection's own
    // files (sign-in keys, the program's own service's database): not stored
    // files, so listings skip it and names may not reach into it.
    static constexpr std::string_view kLobbyFolder = "lobby";

private:
    struct Entry {
        std::string m_Name;
        std::int32_t m_Size;
    };

    std::optional<std::filesystem::path> ResolveName(std::string_view name, const char* operation);
    void RemoveLeftoverTemporaries(const std::filesystem::path& root);
    void Warn(const std::string& text) const;

    WarningSink m_Sink;
    std::mutex m_Mutex;
    std::vector<Entry> m_Listing;
};

} // namespace middleware::client
