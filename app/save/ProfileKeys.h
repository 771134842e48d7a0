#pragma once

#include <cstddef>
#include <string>

namespace application {

class KeyValueMap;
class OwnerSetting;

// The keys of the profile file and the settings they hold: the stored part
// of the owner settings as name/value records.
//   26 settings ("battle", "language", the volumes, ...; "CheatEnable" is
//      always 1 and never read back)
//   4,560 custom colour values "ColorCustom_<c>_<s>_<i>" (character 0-37,
//      slot 0-4, value 0-23)
//   38 alternative-colour masks "ColorCustomUra_<c>": bit 4 - s is the flag
//      of slot s
//   9 online-team keys "OnlineTeam_<n>_id", "_Color", "_Ura" (entry 0-2)
//
// The full-screen size is stored as "FullScreenRes": its long name,
// "FullScreenResolution", has 20 characters and cannot be a record name
// (at most 19). Files without it load the default size 8.
class ProfileKeys {
public:
    static constexpr char kFullScreenResolutionKey[] = "FullScreenRes";
    static constexpr std::size_t kSettingCount = 26;
    static constexpr std::size_t kColorValueCount = 38 * 5 * 24;
    static constexpr std::size_t kColorMaskCount = 38;
    static constexpr std::size_t kTeamKeyCount = 9;
    static constexpr std::size_t kKeyCount = kSettingCount + kColorValueCount + kColorMaskCount + kTeamKeyCount;

    // Inserts every key with the setting's current value (flags as 0 or 1).
    static void Write(const OwnerSetting& settings, KeyValueMap& map);

    // Takes every key's value into settings; a missing key sets its default
    // (language 1), except that missing colour keys leave the colours as
    // they are. Values pass the record's converting setters; colour values
    // are clamped to 0..30; an online-team entry with a character above 37
    // or a colour above 14 becomes empty. Clears the cheat flag. Does not
    // validate.
    static void Read(const KeyValueMap& map, OwnerSetting& settings);

    static std::string MakeColorKey(int character, int slot, int value);
    static std::string MakeColorMaskKey(int character);
    // suffix: "_id", "_Color" or "_Ura".
    static std::string MakeTeamKey(int entry, const char* suffix);
};

} // namespace application
