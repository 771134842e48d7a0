/*
 * Turns the text of a sound bank into a SoundBank, and loads one from disk with its media.
 * ReadBankFile checks the name, reads the file and passes its text to ParseBankText with a loader
 * that reads and decodes media under the same base path. ParseBankText cuts the text into lines
 * and tokens for a BankParser, which fills its own bank and keeps name-to-index maps so that later
 * lines can refer to earlier ones. Faults travel up as optional LineFault values, empty meaning
 * success, and the line loop adds file label and line number.
 */
#include "middleware/sound/BankReader.h"

#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

#include "middleware/sound/SoundPath.h"
#include "middleware/sound/VorbisReader.h"
#include "middleware/sound/WavReader.h"

namespace middleware::sound {

namespace {

constexpr std::string_view kHeaderMagic = "tarn-sound-bank";
constexpr std::string_view kHeaderVersion = "1";
constexpr std::string_view kBankExtension = ".bank";

bool EndsWith(std::string_view text, std::string_view suffix)
{
    // The size test comes first because the subtraction would wrap around for a text shorter than
    // the suffix, and substr would then throw.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The tokens are views into the line, so they are usable only while the text behind it lives. A
// run of spaces and tabs counts as one separator, and a blank line gives no tokens.
std::vector<std::string_view> SplitTokens(std::string_view line)
{
    std::vector<std::string_view> tokens;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        std::size_t end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
        // Trailing blanks leave end equal to at. Skipping that case keeps every token non-empty,
        // which the line loop relies on when it reads the first character of tokens[0].
        if (end > at) tokens.push_back(line.substr(at, end - at));
        at = end;
    }
    return tokens;
}

// A fault on the current line; carries the message up to the line loop.
struct LineFault {
    std::string m_Message;
};

// Built by appending: GCC 12 warns (-Wrestrict, a false alarm) about
// "literal" + std::string once inlined at -O2 and above.
std::string Quote(std::string_view text)
{
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '"';
    quoted += text;
    quoted += '"';
    return quoted;
}

// Parses the lines of one bank into a SoundBank that is handed out only when
// the whole text passed.
class BankParser {
public:
    // Only the address of the loader is kept, so the loader must outlive the parser.
    BankParser(const BankMediaLoader& loadMedia) : m_LoadMedia(&loadMedia) {}

    std::optional<LineFault> ParseLine(const std::vector<std::string_view>& tokens);
    std::optional<LineFault> ParseHeader(const std::vector<std::string_view>& tokens);
    // Checks that need the whole bank; reports the line of the fault.
    std::optional<LineFault> Finish(int& line);

    // Counted from 1 by the line loop in ParseBankText, before each line is parsed.
    int m_Line = 0;
    // May be half filled after a fault; ParseBankText moves it out only once Finish has passed.
    SoundBank m_Bank;

private:
    using Tokens = std::vector<std::string_view>;

    std::optional<LineFault> ParseParameter(const Tokens& tokens);
    std::optional<LineFault> ParseSound(const Tokens& tokens);
    std::optional<LineFault> ParseSwitch(const Tokens& tokens);
    std::optional<LineFault> ParseCase(const Tokens& tokens);
    std::optional<LineFault> ParseEvent(const Tokens& tokens);
    std::optional<LineFault> ParseStartup(const Tokens& tokens);

    std::optional<LineFault> CheckName(std::string_view name, const char* what) const;
    std::optional<LineFault> ParseNumber(std::string_view token, const char* what, float& value) const;
    std::optional<LineFault> ParseGain(std::string_view token, float& gain) const;
    std::optional<LineFault> FindTarget(std::string_view name, BankTarget& target) const;
    std::optional<LineFault> LoadMedia(std::string_view path, std::shared_ptr<const SoundMedia>& media);

    const BankMediaLoader* m_LoadMedia;
    // Sounds and switches share this map, so one name cannot stand for both. The kind stored in
    // the target tells which vector of the bank its index belongs to.
    std::map<std::string, BankTarget, std::less<>> m_Targets;
    // Kept apart from m_Targets, so a parameter may have the same name as a sound or switch.
    std::map<std::string, std::uint32_t, std::less<>> m_ParameterIndex;
    // Keyed by the path exactly as the bank writes it; sounds that name the same path share one
    // decoded object.
    std::map<std::string, std::shared_ptr<const SoundMedia>, std::less<>> m_MediaByPath;
    // Line of each switch, for faults found at the end.
    std::vector<int> m_SwitchLines;
};

std::optional<LineFault> BankParser::ParseHeader(const Tokens& tokens)
{
    // A blank first line arrives here with no tokens, so the count is tested before the tokens are
    // read. The version is compared as text: "01" does not pass for "1".
    if (tokens.size() != 2 || tokens[0] != kHeaderMagic || tokens[1] != kHeaderVersion) {
        return LineFault{"the first line must be \"tarn-sound-bank 1\""};
    }
    return std::nullopt;
}

// Needs at least one token; the line loop skips blank lines before calling it. Keywords are
// matched exactly, including case.
std::optional<LineFault> BankParser::ParseLine(const Tokens& tokens)
{
    const std::string_view keyword = tokens[0];
    if (keyword == "parameter") return ParseParameter(tokens);
    if (keyword == "sound") return ParseSound(tokens);
    if (keyword == "switch") return ParseSwitch(tokens);
    if (keyword == "case") return ParseCase(tokens);
    if (keyword == "event") return ParseEvent(tokens);
    if (keyword == "startup") return ParseStartup(tokens);
    return LineFault{"unknown keyword " + Quote(keyword)};
}

std::optional<LineFault> BankParser::CheckName(std::string_view name, const char* what) const
{
    // The limit counts bytes, not characters: a name of 128 bytes passes and one of 129 is a
    // fault.
    if (name.size() > kMaxBankNameLength) {
        return LineFault{std::string(what) + " name longer than " + std::to_string(kMaxBankNameLength) + " bytes"};
    }
    return std::nullopt;
}

std::optional<LineFault> BankParser::ParseNumber(std::string_view token, const char* what, float& value) const
{
    const char* end = token.data() + token.size();
    const auto [stop, status] = std::from_chars(token.data(), end, value);
    // The stop test refuses trailing text such as "0.5x", and isfinite refuses "inf" and "nan",
    // which from_chars accepts. An empty token, as in the curve point ":1", fails through status.
    if (status != std::errc() || stop != end || !std::isfinite(value)) {
        return LineFault{std::string(what) + " " + Quote(token) + " is not a number"};
    }
    return std::nullopt;
}

std::optional<LineFault> BankParser::ParseGain(std::string_view token, float& gain) const
{
    if (auto fault = ParseNumber(token, "gain", gain)) return fault;
    // Both ends are allowed: 0 and 16 pass, -0.1 and 16.5 are faults.
    if (gain < 0.0f || gain > kMaxBankGain) {
        return LineFault{"gain " + Quote(token) + " outside 0 to " + std::to_string(static_cast<int>(kMaxBankGain))};
    }
    return std::nullopt;
}

// Knows only what earlier lines have registered, so a bank must define a sound or switch before
// using it, and a returned index refers to an element that already exists.
std::optional<LineFault> BankParser::FindTarget(std::string_view name, BankTarget& target) const
{
    const auto found = m_Targets.find(name);
    if (found == m_Targets.end()) return LineFault{"no sound or switch named " + Quote(name) + " above this line"};
    target = found->second;
    return std::nullopt;
}

// Checks the path first, then the cache, then calls the loader. The loader therefore sees only
// paths that passed both checks, and a path that loaded once is not loaded again.
std::optional<LineFault> BankParser::LoadMedia(std::string_view path, std::shared_ptr<const SoundMedia>& media)
{
    if (!IsConfinedRelativePath(path)) {
        return LineFault{"media path " + Quote(path) + " must stay inside the sound folder"};
    }
    // The comparison is case-sensitive, so ".WAV" is refused. DecodeMedia depends on these being
    // the only two endings.
    if (!EndsWith(path, ".wav") && !EndsWith(path, ".ogg")) {
        return LineFault{"media path " + Quote(path) + " must end in .wav or .ogg"};
    }
    if (const auto known = m_MediaByPath.find(path); known != m_MediaByPath.end()) {
        media = known->second;
        return std::nullopt;
    }
    std::string error;
    // A loader that reports success but leaves media null counts as failed too, because the mixer
    // dereferences the media of a sound without a null test.
    if (!(*m_LoadMedia)(std::string(path), media, error) || !media) {
        return LineFault{"media " + Quote(path) + ": " + error};
    }
    m_MediaByPath.emplace(std::string(path), media);
    return std::nullopt;
}

// parameter <name> <default> <value>:<gain> [<value>:<gain> ...]
std::optional<LineFault> BankParser::ParseParameter(const Tokens& tokens)
{
    // Four tokens mean at least one curve point. The mixer reads the first and last point of a
    // curve without testing for an empty one.
    if (tokens.size() < 4) return LineFault{"usage: parameter <name> <default> <value>:<gain> ..."};
    BankParameter parameter;
    parameter.m_Name = tokens[1];
    if (auto fault = CheckName(tokens[1], "parameter")) return fault;
    if (m_ParameterIndex.contains(tokens[1])) return LineFault{"parameter " + Quote(tokens[1]) + " defined twice"};
    if (auto fault = ParseNumber(tokens[2], "default", parameter.m_DefaultValue)) return fault;
    for (std::size_t i = 3; i < tokens.size(); ++i) {
        const std::size_t colon = tokens[i].find(':');
        if (colon == std::string_view::npos) return LineFault{"curve point " + Quote(tokens[i]) + " is not <value>:<gain>"};
        float value = 0.0f;
        float gain = 0.0f;
        // The first colon splits the token: "0.5:1" gives value 0.5 and gain 1. In "1:2:3" the
        // gain text is "2:3", which ParseNumber rejects.
        if (auto fault = ParseNumber(tokens[i].substr(0, colon), "curve value", value)) return fault;
        if (auto fault = ParseGain(tokens[i].substr(colon + 1), gain)) return fault;
        // Strictly rising values let the mixer search the curve by halves and keep its
        // interpolation from dividing by zero. "0:1 0:0.5" is therefore a fault.
        if (!parameter.m_Curve.empty() && value <= parameter.m_Curve.back().first) {
            return LineFault{"curve values must rise from point to point"};
        }
        parameter.m_Curve.emplace_back(value, gain);
    }
    // The size before push_back is the index the new entry will get, 0 for the first. The map must
    // copy the name before the next line moves the parameter away.
    m_ParameterIndex.emplace(parameter.m_Name, static_cast<std::uint32_t>(m_Bank.m_Parameters.size()));
    m_Bank.m_Parameters.push_back(std::move(parameter));
    return std::nullopt;
}

// sound <name> <media path> [loop] [gain <gain>] [parameter <name>]
std::optional<LineFault> BankParser::ParseSound(const Tokens& tokens)
{
    if (tokens.size() < 3) return LineFault{"usage: sound <name> <media path> [loop] [gain <gain>] [parameter <name>]"};
    if (auto fault = CheckName(tokens[1], "sound")) return fault;
    // Tested before the media is loaded, so a repeated name costs no file read or decoding.
    if (m_Targets.contains(tokens[1])) return LineFault{"name " + Quote(tokens[1]) + " defined twice"};
    BankSound sound;
    sound.m_Name = tokens[1];
    if (auto fault = LoadMedia(tokens[2], sound.m_Media)) return fault;
    bool hasLoop = false;
    bool hasGain = false;
    bool hasParameter = false;
    // Options may come in any order, each at most once. For "sound hit a.wav gain 0.5 loop", i = 3
    // finds "gain" and steps on to take 0.5 at 4, then i = 5 finds "loop".
    for (std::size_t i = 3; i < tokens.size(); ++i) {
        if (tokens[i] == "loop" && !hasLoop) {
            hasLoop = sound.m_FlgLoop = true;
        } else if (tokens[i] == "gain" && !hasGain && i + 1 < tokens.size()) {
            hasGain = true;
            if (auto fault = ParseGain(tokens[++i], sound.m_Gain)) return fault;
        } else if (tokens[i] == "parameter" && !hasParameter && i + 1 < tokens.size()) {
            hasParameter = true;
            // The increment moves i onto the name, so the message below quotes the name and not
            // the word "parameter".
            const auto found = m_ParameterIndex.find(tokens[++i]);
            if (found == m_ParameterIndex.end()) return LineFault{"no parameter named " + Quote(tokens[i]) + " above this line"};
            sound.m_Parameter = found->second;
        } else {
            // Also reached by "gain" or "parameter" as the last token, since the branches above
            // require a following value.
            return LineFault{"unexpected or repeated option " + Quote(tokens[i])};
        }
    }
    // Registered only after all options have passed, with the index the sound takes in the next
    // line.
    m_Targets.emplace(sound.m_Name, BankTarget{BankTarget::Kind::kSound, static_cast<std::uint32_t>(m_Bank.m_Sounds.size())});
    m_Bank.m_Sounds.push_back(std::move(sound));
    return std::nullopt;
}

// switch <name> switch|state <group> <default state> [follow]
std::optional<LineFault> BankParser::ParseSwitch(const Tokens& tokens)
{
    if (tokens.size() < 5 || tokens.size() > 6) return LineFault{"usage: switch <name> switch|state <group> <default state> [follow]"};
    if (auto fault = CheckName(tokens[1], "switch")) return fault;
    if (m_Targets.contains(tokens[1])) return LineFault{"name " + Quote(tokens[1]) + " defined twice"};
    BankSwitch container;
    container.m_Name = tokens[1];
    // Decides where the mixer looks up the current value: "state" reads the table shared by all
    // objects, "switch" the table of the voice's own object.
    if (tokens[2] == "state") container.m_FlgByState = true;
    else if (tokens[2] != "switch") return LineFault{"switch kind " + Quote(tokens[2]) + " is neither \"switch\" nor \"state\""};
    if (auto fault = CheckName(tokens[3], "group")) return fault;
    if (auto fault = CheckName(tokens[4], "state")) return fault;
    container.m_Group = tokens[3];
    // Stored without checking for a matching case: case lines can only come after their switch, so
    // that check has to wait for Finish.
    container.m_DefaultState = tokens[4];
    if (tokens.size() == 6) {
        if (tokens[5] != "follow") return LineFault{"unexpected option " + Quote(tokens[5])};
        container.m_FlgFollow = true;
    }
    m_Targets.emplace(container.m_Name,
                      BankTarget{BankTarget::Kind::kSwitch, static_cast<std::uint32_t>(m_Bank.m_Switches.size())});
    m_Bank.m_Switches.push_back(std::move(container));
    // Grows in step with m_Switches, so one index finds both a switch and the line that defined
    // it.
    m_SwitchLines.push_back(m_Line);
    return std::nullopt;
}

// case <switch> <state> <sound>
std::optional<LineFault> BankParser::ParseCase(const Tokens& tokens)
{
    if (tokens.size() != 4) return LineFault{"usage: case <switch> <state> <sound>"};
    BankTarget container;
    BankTarget sound;
    if (auto fault = FindTarget(tokens[1], container)) return fault;
    if (container.m_Kind != BankTarget::Kind::kSwitch) return LineFault{Quote(tokens[1]) + " is not a switch"};
    if (auto fault = CheckName(tokens[2], "state")) return fault;
    if (auto fault = FindTarget(tokens[3], sound)) return fault;
    // A case may lead only to a sound, never to another switch, which lets the mixer resolve a
    // switch in a single lookup.
    if (sound.m_Kind != BankTarget::Kind::kSound) return LineFault{Quote(tokens[3]) + " is not a sound"};
    auto& cases = m_Bank.m_Switches[container.m_Index].m_Cases;
    // On a duplicate, emplace keeps the first entry and returns false in second, so one call both
    // tests and inserts.
    if (!cases.emplace(std::string(tokens[2]), sound.m_Index).second) {
        return LineFault{"state " + Quote(tokens[2]) + " has a case already"};
    }
    return std::nullopt;
}

// event <name> play|stop|setvolume|setstate|setswitch <arguments>
std::optional<LineFault> BankParser::ParseEvent(const Tokens& tokens)
{
    // With at least four tokens, tokens[3] exists in every branch below.
    if (tokens.size() < 4) return LineFault{"usage: event <name> <action> <arguments>"};
    if (auto fault = CheckName(tokens[1], "event")) return fault;
    BankAction action;
    const std::string_view verb = tokens[2];
    // Each branch tests the token count along with the verb, so a known verb with too many or too
    // few arguments ends in the last else.
    if (verb == "play" && tokens.size() == 4) {
        action.m_Kind = BankAction::Kind::kPlay;
        if (auto fault = FindTarget(tokens[3], action.m_Target)) return fault;
    } else if (verb == "stop" && (tokens.size() == 4 || (tokens.size() == 5 && tokens[4] == "global"))) {
        action.m_Kind = BankAction::Kind::kStop;
        // Five tokens can only mean that "global" was given, as the condition above has checked
        // the word.
        action.m_FlgGlobal = tokens.size() == 5;
        if (auto fault = FindTarget(tokens[3], action.m_Target)) return fault;
    } else if (verb == "setvolume" && tokens.size() == 5) {
        action.m_Kind = BankAction::Kind::kSetVolume;
        if (auto fault = FindTarget(tokens[3], action.m_Target)) return fault;
        if (auto fault = ParseGain(tokens[4], action.m_Gain)) return fault;
    } else if ((verb == "setstate" || verb == "setswitch") && tokens.size() == 5) {
        action.m_Kind = verb == "setstate" ? BankAction::Kind::kSetState : BankAction::Kind::kSetSwitch;
        if (auto fault = CheckName(tokens[3], "group")) return fault;
        if (auto fault = CheckName(tokens[4], "state")) return fault;
        // Group and state are checked for length only, so an event may set a group that no switch
        // of this bank uses.
        action.m_Group = tokens[3];
        action.m_State = tokens[4];
    } else {
        return LineFault{"unknown action or wrong arguments: " + Quote(verb) +
                         " (play <target>, stop <target> [global], setvolume <target> <gain>, "
                         "setstate <group> <state>, setswitch <group> <state>)"};
    }
    // Lines with the same event name build up one event. After "event e play a", the line "event e
    // setvolume a 0.5" finds the existing index, added is false, and its action is appended
    // second. The mixer runs the actions in that order.
    const auto [entry, added] =
        m_Bank.m_EventIndex.emplace(std::string(tokens[1]), static_cast<std::uint32_t>(m_Bank.m_Events.size()));
    if (added) m_Bank.m_Events.push_back(BankEvent{std::string(tokens[1]), {}});
    m_Bank.m_Events[entry->second].m_Actions.push_back(std::move(action));
    return std::nullopt;
}

// startup <event>
std::optional<LineFault> BankParser::ParseStartup(const Tokens& tokens)
{
    if (tokens.size() != 2) return LineFault{"usage: startup <event>"};
    // An empty name means none was given yet; tokens are never empty, so a stored name cannot be
    // mistaken for that.
    if (!m_Bank.m_StartupEvent.empty()) return LineFault{"the start-up event is named twice"};
    if (!m_Bank.m_EventIndex.contains(std::string(tokens[1]))) {
        return LineFault{"no event named " + Quote(tokens[1]) + " above this line"};
    }
    m_Bank.m_StartupEvent = tokens[1];
    return std::nullopt;
}

// Runs after the last line, because the cases of a switch may stand anywhere below it. Without
// this check Mixer::ResolveSwitch would throw when it falls back to the default state. The first
// incomplete switch in file order is reported.
std::optional<LineFault> BankParser::Finish(int& line)
{
    for (std::size_t i = 0; i < m_Bank.m_Switches.size(); ++i) {
        const BankSwitch& container = m_Bank.m_Switches[i];
        if (!container.m_Cases.contains(container.m_DefaultState)) {
            line = m_SwitchLines[i];
            return LineFault{"switch " + Quote(container.m_Name) + " has no case for its default state " +
                             Quote(container.m_DefaultState)};
        }
    }
    return std::nullopt;
}

std::optional<LineFault> CheckCharacters(std::string_view line)
{
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        // Compared as unsigned, so that bytes of 0x80 and above, as in UTF-8 names, are not taken
        // for control characters where char is signed. Tabs pass because they separate tokens.
        if ((byte < 0x20 && c != '\t') || byte == 0x7f) return LineFault{"control character in line"};
    }
    return std::nullopt;
}

bool DecodeMedia(const std::string& path, std::span<const std::uint8_t> bytes, SoundMedia& media, std::string& error)
{
    // LoadMedia lets only ".wav" and ".ogg" through, so whatever is not ".ogg" here is a WAV path.
    return EndsWith(path, ".ogg") ? ReadVorbis(bytes, media, error) : ReadWav(bytes, media, error);
}

} // namespace

bool ParseBankText(std::string_view text, const std::string& fileLabel, const BankMediaLoader& loadMedia,
                   SoundBank& bank, std::string& error)
{
    BankParser parser(loadMedia);
    bool sawHeader = false;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        // The last line may lack a newline. In "ab\ncd" the first line ends at 2 and the next
        // starts at 3; the second finds no newline, ends at 5, and at becomes 6, which ends the
        // loop.
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++parser.m_Line;
        // Accepts files with CRLF line ends. It must come before CheckCharacters, which treats a
        // carriage return as a control character.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        // Done before splitting, so control characters never reach a message that quotes a token.
        std::optional<LineFault> fault = CheckCharacters(line);
        const std::vector<std::string_view> tokens = fault ? std::vector<std::string_view>{} : SplitTokens(line);
        if (!fault && !sawHeader) {
            fault = parser.ParseHeader(tokens);
            sawHeader = true;
        } else if (!fault && !tokens.empty() && tokens[0].front() != '#') {
            // A '#' starts a comment only at the front of the first token. Further along it is
            // ordinary text, so "loop # quiet" on a sound line faults at the '#'.
            fault = parser.ParseLine(tokens);
        }
        if (fault) {
            error = fileLabel + ":" + std::to_string(parser.m_Line) + ": " + fault->m_Message;
            return false;
        }
    }
    if (!sawHeader) {
        error = fileLabel + ":1: the first line must be \"tarn-sound-bank 1\"";
        return false;
    }
    int line = 0;
    if (auto fault = parser.Finish(line)) {
        error = fileLabel + ":" + std::to_string(line) + ": " + fault->m_Message;
        return false;
    }
    bank = std::move(parser.m_Bank);
    return true;
}

std::string GetBankFileName(const std::string& bankName) { return bankName + std::string(kBankExtension); }

Result ReadBankFile(const std::string& basePath, const std::string& bankName, SoundBank& bank, std::string& error)
{
    // Serves both as the path to open and as the prefix of every message.
    const std::string label = basePath + GetBankFileName(bankName);
    if (!IsConfinedRelativePath(bankName) || bankName.size() > kMaxBankNameLength) {
        error = label + ": the bank name must be a relative path inside the sound folder";
        return kResultInvalidFile;
    }
    std::vector<std::uint8_t> bytes;
    switch (ReadWholeFile(label, kMaxBankFileBytes, bytes)) {
    case FileReadStatus::kOk:
        break;
    case FileReadStatus::kNotFound:
        error = label + ": file not found";
        return kResultFileNotFound;
    case FileReadStatus::kNotRegularFile:
        error = label + ": not a regular file";
        return kResultInvalidFile;
    case FileReadStatus::kTooLarge:
        error = label + ": larger than " + std::to_string(kMaxBankFileBytes) + " bytes";
        return kResultInvalidFile;
    case FileReadStatus::kReadError:
        error = label + ": read error";
        return kResultInvalidFile;
    }
    // Captures basePath by reference and is used only during the ParseBankText call below, so the
    // reference cannot outlast the argument.
    const BankMediaLoader loadMedia = [&basePath](const std::string& mediaPath, std::shared_ptr<const SoundMedia>& media,
                                                  std::string& mediaError) {
        std::vector<std::uint8_t> mediaBytes;
        switch (ReadWholeFile(basePath + mediaPath, kMaxMediaFileBytes, mediaBytes)) {
        case FileReadStatus::kOk:
            break;
        case FileReadStatus::kNotFound:
            mediaError = "file not found";
            return false;
        case FileReadStatus::kNotRegularFile:
            mediaError = "not a regular file";
            return false;
        case FileReadStatus::kTooLarge:
            mediaError = "larger than " + std::to_string(kMaxMediaFileBytes) + " bytes";
            return false;
        case FileReadStatus::kReadError:
            mediaError = "read error";
            return false;
        }
        // Decoding goes into a fresh object that is handed over only on success, so a failed
        // decode leaves the caller's pointer as it was.
        auto decoded = std::make_shared<SoundMedia>();
        if (!DecodeMedia(mediaPath, mediaBytes, *decoded, mediaError)) return false;
        media = std::move(decoded);
        return true;
    };
    // The tokens are views into bytes, so the buffer has to stay alive until the parse returns.
    // Names kept in the bank are copied into strings.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // A media file that cannot be found comes back as a fault of the line naming it, hence as
    // kResultInvalidFile.
    if (!ParseBankText(text, label, loadMedia, bank, error)) return kResultInvalidFile;
    // Set after the parse, because ParseBankText replaces the whole bank and would discard a name
    // set earlier.
    bank.m_Name = bankName;
    return kResultSuccess;
}

} // namespace middleware::sound
