#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace application {

// Settings and progress as a flat file of name/value records. In memory an
// ordered map from name to a signed 32-bit value, names ordered byte by byte
// (unsigned), so upper-case names come before "_" and "_" before lower case.
//
// Record, 24 bytes little-endian:
//   0  20  name: at most 19 bytes, NUL up to offset 19
//   20  4  value: signed 32-bit
// A file is records without a header, ended by {"TERM", 255}. A reader also
// stops at any record whose name begins with "TERM" or "ZZZZ" and whose value
// is 255 (older files end with "ZZZZZ_TERM").
class KeyValueMap {
public:
    using Map = std::map<std::string, std::int32_t>;

    static constexpr std::size_t kRecordSize = 24;
    static constexpr std::size_t kNameSize = 20;
    static constexpr std::size_t kMaxNameLength = kNameSize - 1;
    static constexpr std::int32_t kEndValue = 255;

    // What a reader found wrong with a file; the records before the fault
    // are read all the same.
    enum class LoadStatus {
        kOk,               // records ended by an end record, or no bytes at all
        kNoEndRecord,      // the records ran out without an end record
        kTruncated,        // a piece shorter than a record before any end record
        kUnterminatedName, // a name filled all 20 bytes (cut to 19)
    };

    KeyValueMap() = default;

    Map::iterator Find(std::string_view name) { return m_Entries.find(std::string(name)); }
    Map::const_iterator Find(std::string_view name) const { return m_Entries.find(std::string(name)); }
    Map::const_iterator End() const noexcept { return m_Entries.end(); }
    bool Contains(std::string_view name) const { return Find(name) != m_Entries.end(); }
    // The value of a name, inserted as 0 when absent.
    std::int32_t& At(std::string_view name) { return m_Entries[std::string(name)]; }
    // Removes every entry and releases the storage.
    void Free() noexcept { Map().swap(m_Entries); }

    std::size_t GetSize() const noexcept { return m_Entries.size(); }
    bool IsEmpty() const noexcept { return m_Entries.empty(); }
    const Map& GetEntries() const noexcept { return m_Entries; }

    // Writes the k-th entry into the 24 bytes at offset 24k, then appends the
    // end record. The caller sizes the buffer to 24 bytes per entry, zero
    // filled; a smaller buffer is grown. Records that cannot be stored leave
    // their bytes untouched: names of 20 bytes or more, and names that a
    // reader would take for an end record (an exact "TERM" or "ZZZZZ_TERM",
    // or any name beginning with "TERM" or "ZZZZ", with value 255). An empty
    // map writes nothing, not even the end record.
    static void SaveRecords(const KeyValueMap& map, std::vector<std::uint8_t>& buffer);

    // Adds the records of size bytes at data; the first record of a name
    // wins. Records with an empty name are skipped; reading stops at an end
    // record and never reads a partial record.
    static LoadStatus LoadRecords(KeyValueMap& map, const std::uint8_t* data, std::size_t size);

    static const char* GetStatusText(LoadStatus status) noexcept;

    // Whether every record of size bytes at data, up to an end record, is
    // well formed: a name of printable bytes NUL-filled to its 20 bytes and
    // its value, or 24 zero bytes. A name without its NUL, bytes after the
    // NUL, unprintable name bytes or a value without a name make the file
    // damaged; fault then names the first such record. A null data pointer
    // is well formed only with size 0.
    static bool CheckRecords(const std::uint8_t* data, std::size_t size, std::string& fault);

private:
    Map m_Entries;
};

} // namespace application
