/*
 * Translates between OwnerSetting and the flat name/value records of the profile. Plain settings
 * go through one table that both directions share, while custom colours and the online team have
 * paired write and read functions that build their key names with the same helpers. Each pair must
 * agree on names, bit positions and value ranges, because nothing but the key name links a record
 * to its setting. The three groups treat a missing key differently: a table setting takes its
 * table value, a colour keeps what the record already holds, and a team entry starts from empty.
 */
#include "app/save/ProfileKeys.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>

#include "app/input/KeyValueMap.h"
#include "app/save/OwnerSetting.h"

namespace application {

namespace {

using Entry = OwnerSetting::OnlineTeamEntry;

// Stored values are signed 32-bit; unsigned settings keep their bits, so a
// value that was negative in the file is far out of range and validation
// resets it.
constexpr std::int32_t ToRecord(std::uint32_t value) { return static_cast<std::int32_t>(value); }
// A stored "battle" of -1 becomes 4294967295 here, which AssignBattleRoundTime then turns into 99.
constexpr std::uint32_t FromRecord(std::int32_t value) { return static_cast<std::uint32_t>(value); }

// One setting stored under one key, with the value a file without the key
// gives it.
struct SettingKey {
    const char* m_Name;
    // Given to m_Set exactly like a stored value, so it passes through the same conversion.
    std::int32_t m_MissingValue;
    std::int32_t (*m_Get)(const OwnerSetting&);
    // Rows using an Assign function bound the value at once; rows using a plain setter store it as
    // it is and rely on a later Validate.
    void (*m_Set)(OwnerSetting&, std::int32_t);
};

// The names are the file format: after renaming one, existing files no longer match and load the
// missing value instead. The missing values repeat the kDefault constants of OwnerSetting as
// literals, so a changed default has to be changed in both places. Flags are written as 0 or 1,
// but any non-zero value reads as true.
constexpr SettingKey kSettingKeys[] = {
    {"battle", 60, [](const OwnerSetting& s) { return ToRecord(s.GetBattleRoundTime()); },
     [](OwnerSetting& s, std::int32_t v) { s.AssignBattleRoundTime(FromRecord(v)); }},
    {"frameRate", 1, [](const OwnerSetting& s) { return ToRecord(s.GetFrameRateMethod()); },
     [](OwnerSetting& s, std::int32_t v) { s.SetFrameRateMethod(FromRecord(v)); }},
    {"bgRender", 1, [](const OwnerSetting& s) { return ToRecord(s.GetBGRenderMethod()); },
     [](OwnerSetting& s, std::int32_t v) { s.SetBGRenderMethod(FromRecord(v)); }},
    {"displayMode", 2, [](const OwnerSetting& s) { return ToRecord(s.GetDisplayMode()); },
     [](OwnerSetting& s, std::int32_t v) { s.SetDisplayMode(FromRecord(v)); }},
    // A file without a language gets English, not the client's language.
    {"language", 1, [](const OwnerSetting& s) { return ToRecord(s.GetLanguage()); },
     [](OwnerSetting& s, std::int32_t v) { s.AssignLanguage(FromRecord(v)); }},
    {"Difficulty", 2, [](const OwnerSetting& s) { return ToRecord(s.GetDifficulty()); },
     [](OwnerSetting& s, std::int32_t v) { s.AssignDifficulty(FromRecord(v)); }},
    {"TrainingLimit", 7, [](const OwnerSetting& s) { return ToRecord(s.GetTrainingLimit()); },
     [](OwnerSetting& s, std::int32_t v) { s.AssignTrainingLimit(FromRecord(v)); }},
    {"VsLimit", 0, [](const OwnerSetting& s) { return ToRecord(s.GetVersusLimit()); },
     [](OwnerSetting& s, std::int32_t v) { s.AssignVersusLimit(FromRecord(v)); }},
    {"FlgRallyMode", 0, [](const OwnerSetting& s) { return std::int32_t{s.IsRarryMode()}; },
     [](OwnerSetting& s, std::int32_t v) { s.SetRarryMode(v != 0); }},
    {"BGMVolume", 10, [](const OwnerSetting& s) { return ToRecord(s.GetBGMVolume()); },
     [](OwnerSetting& s, std::int32_t v) { s.SetBGMVolume(FromRecord(v)); }},
    {"AMBIENCEVolume", 10, [](const OwnerSetting& s) { return ToRecord(s.GetAMBIENCEVolume()); },
     [](OwnerSetting& s, std::int32_t v) { s.SetAMBIENCEVolume(FromRecord(v)); }},
    {"VOICEVolume", 10, [](const OwnerSetting& s) { return ToRecord(s.GetVOICEVolume()); },
     [](OwnerSetting& s, std::int32_t v) { s.SetVOICEVolume(FromRecord(v)); }},
    {"SEVolume", 10, [](const OwnerSetting& s) { return ToRecord(s.GetSEVolume()); },
     [](OwnerSetting& s, std::int32_t v) { s.SetSEVolume(FromRecord(v)); }},
    {"VOICECHATVolume", 10, [](const OwnerSetting& s) { return ToRecord(s.GetVOICECHATVolume()); },
     [](OwnerSetting& s, std::int32_t v) { s.SetVOICECHATVolume(FromRecord(v)); }},
    {"Round", 2, [](const OwnerSetting& s) { return ToRecord(s.GetRound()); },
     [](OwnerSetting& s, std::int32_t v) { s.SetRound(FromRecord(v)); }},
    {"Vibration", 0, [](const OwnerSetting& s) { return std::int32_t{s.IsVibration()}; },
     [](OwnerSetting& s, std::int32_t v) { s.SetVibration(v != 0); }},
    {"OldBGM", 0, [](const OwnerSetting& s) { return std::int32_t{s.IsOldBGM()}; },
     [](OwnerSetting& s, std::int32_t v) { s.SetOldBGM(v != 0); }},
    {"Brightness", 0, [](const OwnerSetting& s) { return s.GetBrightness(); },
     [](OwnerSetting& s, std::int32_t v) { s.SetBrightness(v); }},
    {"Scaling", 0, [](const OwnerSetting& s) { return ToRecord(s.GetScaling()); },
     [](OwnerSetting& s, std::int32_t v) { s.SetScaling(FromRecord(v)); }},
    {"Resolution", 5, [](const OwnerSetting& s) { return s.GetResolution(); },
     [](OwnerSetting& s, std::int32_t v) { s.SetResolution(v); }},
    {"OnlineIcon", 0, [](const OwnerSetting& s) { return ToRecord(s.GetOnlineIcon()); },
     [](OwnerSetting& s, std::int32_t v) { s.SetOnlineIcon(FromRecord(v)); }},
    {"OnlineMessage", 0, [](const OwnerSetting& s) { return ToRecord(s.GetOnlineMessage()); },
     [](OwnerSetting& s, std::int32_t v) { s.SetOnlineMessage(FromRecord(v)); }},
    {"InputDelayFrame", 2, [](const OwnerSetting& s) { return ToRecord(s.GetInputDelayFrame()); },
     [](OwnerSetting& s, std::int32_t v) { s.SetInputDelayFrame(FromRecord(v)); }},
    {"InputDelayType", 0, [](const OwnerSetting& s) { return ToRecord(s.GetInputDelayType()); },
     [](OwnerSetting& s, std::int32_t v) { s.SetInputDelayType(FromRecord(v)); }},
    // Always stored as 1 and never read back: the cheat switch is cleared by
    // every load.
    {"CheatEnable", 1, [](const OwnerSetting&) { return std::int32_t{1}; }, [](OwnerSetting&, std::int32_t) {}},
    {ProfileKeys::kFullScreenResolutionKey, 8, [](const OwnerSetting& s) { return s.GetFullScreenResolution(); },
     [](OwnerSetting& s, std::int32_t v) { s.SetFullScreenResolution(v); }},
};
// Stops the build when a row is added or removed without updating kSettingCount, from which
// kKeyCount is also derived.
static_assert(std::size(kSettingKeys) == ProfileKeys::kSettingCount);

constexpr const char* kTeamSuffixId = "_id";
constexpr const char* kTeamSuffixColor = "_Color";
constexpr const char* kTeamSuffixUra = "_Ura";

// The flag of slot s is bit 4 - s: slot 0 in the highest of the five bits.
constexpr std::uint32_t GetSlotBit(int slot) { return 1u << (OwnerSetting::kCustomSlotCount - 1 - slot); }

std::uint32_t ClampColorValue(std::int32_t value)
{
    // The sign has to be tested before the cast: -1 would otherwise become 4294967295 and end up
    // as 30 instead of 0.
    if (value < 0) return 0;
    return std::min(static_cast<std::uint32_t>(value), OwnerSetting::kMaxCustomColorValue);
}

// Null means that the key is missing, which keeps it distinct from a stored 0. The pointer refers
// to the value inside the map, so it must not be kept beyond the life of that record.
const std::int32_t* FindValue(const KeyValueMap& map, const std::string& name)
{
    const auto found = map.Find(name);
    return found == map.End() ? nullptr : &found->second;
}

void WriteColors(const OwnerSetting& settings, KeyValueMap& map)
{
    for (int c = 0; c < OwnerSetting::kCharacterCount; ++c) {
        std::uint32_t mask = 0;
        for (int s = 0; s < OwnerSetting::kCustomSlotCount; ++s) {
            // Dereferenced without a check because both loop bounds are the limits within which
            // FindCustomColor returns a slot.
            const OwnerSetting::CustomColor& color = *settings.FindCustomColor(c, s);
            // With the flag set on slots 0 and 3, the mask is 16 + 2 = 18.
            if (color.m_FlgAlternative) mask |= GetSlotBit(s);
            for (int i = 0; i < OwnerSetting::kCustomColorValueCount; ++i) {
                map.At(ProfileKeys::MakeColorKey(c, s, i)) = ToRecord(color.m_Values[static_cast<std::size_t>(i)]);
            }
        }
        map.At(ProfileKeys::MakeColorMaskKey(c)) = ToRecord(mask);
    }
}

// Merges the file into the colours already present: a map holding only some of the keys changes
// just those values and leaves the rest of the palette alone.
void ReadColors(const KeyValueMap& map, OwnerSetting& settings)
{
    for (int c = 0; c < OwnerSetting::kCharacterCount; ++c) {
        const std::int32_t* mask = FindValue(map, ProfileKeys::MakeColorMaskKey(c));
        for (int s = 0; s < OwnerSetting::kCustomSlotCount; ++s) {
            OwnerSetting::CustomColor& color = *settings.FindCustomColor(c, s);
            // Without a mask record all five flags of the character stay as they were. A mask of
            // 18 sets slots 0 and 3 and clears 1, 2 and 4; bits above the lowest five are ignored.
            if (mask) color.m_FlgAlternative = (FromRecord(*mask) & GetSlotBit(s)) != 0;
            for (int i = 0; i < OwnerSetting::kCustomColorValueCount; ++i) {
                if (const std::int32_t* value = FindValue(map, ProfileKeys::MakeColorKey(c, s, i))) {
                    color.m_Values[static_cast<std::size_t>(i)] = ClampColorValue(*value);
                }
            }
        }
    }
}

// Empty entries are written too, with ID -1, which ReadTeam turns back into an empty entry.
void WriteTeam(const OwnerSetting& settings, KeyValueMap& map)
{
    for (int n = 0; n < OwnerSetting::kOnlineTeamSize; ++n) {
        const Entry& entry = settings.GetOnlineTeam()[static_cast<std::size_t>(n)];
        map.At(ProfileKeys::MakeTeamKey(n, kTeamSuffixId)) = entry.m_AvatarID;
        map.At(ProfileKeys::MakeTeamKey(n, kTeamSuffixColor)) = ToRecord(entry.m_ColorVariation);
        map.At(ProfileKeys::MakeTeamKey(n, kTeamSuffixUra)) = std::int32_t{entry.m_FlgAlternativeColor};
    }
}

void ReadTeam(const KeyValueMap& map, OwnerSetting& settings)
{
    for (int n = 0; n < OwnerSetting::kOnlineTeamSize; ++n) {
        // Starts empty rather than from the current team, so a file without these keys clears the
        // entry, unlike the colours.
        Entry entry;
        if (const std::int32_t* id = FindValue(map, ProfileKeys::MakeTeamKey(n, kTeamSuffixId))) entry.m_AvatarID = *id;
        if (const std::int32_t* color = FindValue(map, ProfileKeys::MakeTeamKey(n, kTeamSuffixColor))) {
            entry.m_ColorVariation = FromRecord(*color);
        }
        if (const std::int32_t* ura = FindValue(map, ProfileKeys::MakeTeamKey(n, kTeamSuffixUra))) {
            // Only the lowest bit counts, so a stored 2 reads as false here, whereas the flags in
            // the settings table would take it as true.
            entry.m_FlgAlternativeColor = (*ura & 1) != 0;
        }
        // The unsigned comparison also rejects negative IDs, including the -1 left by a missing
        // key. An entry is accepted or dropped as a whole: character 5 with colour 15 becomes
        // empty and does not keep the character.
        const bool valid = FromRecord(entry.m_AvatarID) <= OwnerSetting::kMaxTeamCharacter &&
                           entry.m_ColorVariation <= OwnerSetting::kMaxTeamColor;
        settings.SetOnlineTeamEntry(n, valid ? entry : Entry{});
    }
}

} // namespace

// Overwrites or adds its own keys but removes nothing, so a caller that wants only these records
// has to pass an empty map.
void ProfileKeys::Write(const OwnerSetting& settings, KeyValueMap& map)
{
    for (const SettingKey& key : kSettingKeys) map.At(key.m_Name) = key.m_Get(settings);
    WriteColors(settings, map);
    WriteTeam(settings, map);
}

// Out-of-range values can remain afterwards, so Validate has to follow before the settings are
// used: a "BGMVolume" of 50 is still 50 on return, while a "battle" of 150 is already 99.
void ProfileKeys::Read(const KeyValueMap& map, OwnerSetting& settings)
{
    for (const SettingKey& key : kSettingKeys) {
        const std::int32_t* value = FindValue(map, key.m_Name);
        key.m_Set(settings, value ? *value : key.m_MissingValue);
    }
    ReadColors(map, settings);
    settings.SetCheat(false);
    ReadTeam(map, settings);
}

// The longest name from valid indices, "ColorCustom_37_4_23", has exactly the 19 characters a
// record name may have, so a longer prefix or a three-digit index would not fit the file.
std::string ProfileKeys::MakeColorKey(int character, int slot, int value)
{
    char name[32];
    std::snprintf(name, sizeof name, "ColorCustom_%d_%d_%d", character, slot, value);
    return name;
}

std::string ProfileKeys::MakeColorMaskKey(int character)
{
    // At most 17 characters for character 37, well within the buffer and the record name limit.
    char name[32];
    std::snprintf(name, sizeof name, "ColorCustomUra_%d", character);
    return name;
}

// The suffix carries its own underscore, so entry 2 with "_Color" gives "OnlineTeam_2_Color".
// Writer and reader must pass the same suffix constants to meet at the same record.
std::string ProfileKeys::MakeTeamKey(int entry, const char* suffix)
{
    char name[32];
    std::snprintf(name, sizeof name, "OnlineTeam_%d%s", entry, suffix);
    return name;
}

} // namespace application
