/*
 * Converts a name/value map to and from fixed-size records in a byte buffer. Saving lays the
 * entries out in map order and appends an end record; loading walks the records up to an end
 * record and repairs what it can, while the check walks them the same way but stops at the first
 * malformed one and fills no map. All three share one end-marker test, so the entries that saving
 * leaves out for that reason are exactly those at which a reader would stop.
 */
#include "app/input/KeyValueMap.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace application {

namespace {

constexpr std::size_t kValueOffset = 20;
constexpr char kEndName[] = "TERM";

// Any record whose name begins so, with the end value, ends reading.
bool IsEndMarker(const std::uint8_t* name, std::int32_t value)
{
    // Both halves must match: a name such as "TERMINAL" with the value 7 is an ordinary record.
    return value == KeyValueMap::kEndValue &&
           (std::memcmp(name, "TERM", 4) == 0 || std::memcmp(name, "ZZZZ", 4) == 0);
}

void WriteValue(std::uint8_t* at, std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    // Shifting an unsigned copy gives little-endian bytes on any host, negative values included:
    // -2 is stored as FE FF FF FF.
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

std::int32_t ReadValue(const std::uint8_t* at)
{
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= std::uint32_t{at[i]} << (8 * i);
    return static_cast<std::int32_t>(bits);
}

// Empty when the record is well formed, else what is wrong with it.
const char* FindRecordFault(const std::uint8_t* record)
{
    const std::uint8_t* nameEnd = std::find(record, record + KeyValueMap::kNameSize, 0);
    if (nameEnd == record + KeyValueMap::kNameSize) return "a name without its terminator";
    if (nameEnd == record) {
        // 24 zero bytes pass because SaveRecords leaves such a gap in a zero-filled buffer for an
        // entry it skips.
        const bool blank =
            std::all_of(record, record + KeyValueMap::kRecordSize, [](std::uint8_t b) { return b == 0; });
        return blank ? "" : "a value without a name";
    }
    // Both bounds are exclusive, so 0x21 to 0x7E pass and a space in a name counts as a fault.
    if (!std::all_of(record, nameEnd, [](std::uint8_t b) { return b > 0x20 && b < 0x7F; })) {
        return "a name of unprintable bytes";
    }
    if (!std::all_of(nameEnd, record + KeyValueMap::kNameSize, [](std::uint8_t b) { return b == 0; })) {
        return "bytes after the name";
    }
    return "";
}

} // namespace

bool KeyValueMap::CheckRecords(const std::uint8_t* data, std::size_t size, std::string& fault)
{
    // A null pointer with a non-zero size fails without a text: fault is written only for a faulty
    // record.
    if (!data) return size == 0;
    // A tail shorter than a record is not looked at here, and a missing end record is accepted;
    // LoadRecords reports both through its status.
    for (std::size_t offset = 0; offset + kRecordSize <= size; offset += kRecordSize) {
        const std::uint8_t* record = data + offset;
        // Tested before the record's form, so neither the rest of the end record's name nor any
        // data behind it is judged.
        if (IsEndMarker(record, ReadValue(record + kValueOffset))) return true;
        const char* recordFault = FindRecordFault(record);
        if (*recordFault != '\0') {
            fault = std::string(recordFault) + " in record " + std::to_string(offset / kRecordSize);
            return false;
        }
    }
    return true;
}

void KeyValueMap::SaveRecords(const KeyValueMap& map, std::vector<std::uint8_t>& buffer)
{
    if (map.IsEmpty()) return;
    const std::size_t needed = kRecordSize * map.GetSize();
    // With exactly 24 bytes per entry, 3 entries fill bytes 0 to 71 and the end record appended
    // below takes 72 to 95.
    if (buffer.size() < needed) buffer.resize(needed, 0);

    std::size_t offset = 0;
    for (const auto& [name, value] : map.m_Entries) {
        std::uint8_t* record = buffer.data() + offset;
        // Advanced before the skips below, so a skipped entry still uses up its place and the
        // later ones keep their positions.
        offset += kRecordSize;
        // The name as stored: up to a NUL, at most 19 bytes written.
        std::uint8_t stored[kNameSize] = {};
        // strlen stops at a NUL inside the name, and the limit of 19 keeps the last byte zero as
        // the terminator.
        std::memcpy(stored, name.data(), std::min(std::strlen(name.c_str()), kMaxNameLength));
        if (name.size() >= kNameSize) continue;
        // Such a record would end the file for every reader and lose the
        // records after it.
        if (IsEndMarker(stored, value)) continue;
        std::fill(record, record + kRecordSize, 0);
        std::memcpy(record, stored, kNameSize);
        WriteValue(record + kValueOffset, value);
    }

    std::uint8_t end[kRecordSize] = {};
    std::memcpy(end, kEndName, sizeof kEndName - 1);
    WriteValue(end + kValueOffset, kEndValue);
    buffer.insert(buffer.end(), std::begin(end), std::end(end));
}

KeyValueMap::LoadStatus KeyValueMap::LoadRecords(KeyValueMap& map, const std::uint8_t* data, std::size_t size)
{
    if (!data || size == 0) return LoadStatus::kOk;
    LoadStatus status = LoadStatus::kOk;
    for (std::size_t offset = 0; offset < size; offset += kRecordSize) {
        // The loop runs while any byte is left, so a short tail is noticed: with 50 bytes and no
        // end record, offset 48 has 2 bytes left and gives kTruncated, whatever was noted before.
        if (size - offset < kRecordSize) return LoadStatus::kTruncated;
        std::uint8_t record[kRecordSize];
        std::memcpy(record, data + offset, kRecordSize);
        const std::int32_t value = ReadValue(record + kValueOffset);
        if (IsEndMarker(record, value)) return status;
        // Must look at the last name byte before the next line clears it. The record is still
        // loaded under its first 19 bytes, and the status is remembered until reading ends.
        if (record[kMaxNameLength] != 0 && status == LoadStatus::kOk) status = LoadStatus::kUnterminatedName;
        record[kMaxNameLength] = 0;
        const char* name = reinterpret_cast<const char*>(record);
        if (*name == '\0') continue;
        // emplace leaves an existing key alone, so entries already in the map before the call also
        // win over the file.
        map.m_Entries.emplace(name, value);
    }
    // An unterminated name seen earlier takes precedence over the absent end record.
    return status == LoadStatus::kOk ? LoadStatus::kNoEndRecord : status;
}

const char* KeyValueMap::GetStatusText(LoadStatus status) noexcept
{
    switch (status) {
    case LoadStatus::kOk: return "ok";
    case LoadStatus::kNoEndRecord: return "no end record";
    case LoadStatus::kTruncated: return "a record is cut short";
    case LoadStatus::kUnterminatedName: return "a name has no terminator";
    }
    return "unknown";
}

} // namespace application
