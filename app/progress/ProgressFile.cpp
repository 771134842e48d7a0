/*
 * Converts the player's progress record to a map of named 32-bit values and back, one method for
 * each direction. Flags are packed into bit words, 64-bit points are split into two halves and
 * chapter states share words four at a time, while plain counts get a key of their own. Both
 * directions depend on the same key names, widths and bit order, so a change on one side needs its
 * mirror on the other. Reading overwrites the record in place, and a missing key counts as 0. Once
 * the user statistics have arrived, reading leaves the online values they own untouched.
 */
#include "app/progress/ProgressFile.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "app/input/KeyValueMap.h"
#include "app/progress/GameProgress.h"

namespace application {

namespace {

// Indexed by the Statistic enum, so the order here must match it: a swapped pair would load one
// statistic's total into another.
constexpr std::array<const char*, GameProgress::kStatisticCount> kStatisticKeys = {
    "SkillHit",     "EXSkillHit",      "SuperSkillHit",       "EXSuperSkillHit", "ZENITHHit",
    "PerfectWin",   "StraightWin",     "SuperSkillFinish",    "ZENITHFinish",    "SuccessTargetAction",
    "DriveCancel",  "SuperCancel",     "HDCancel",            "MAXCancel",
};

// The online counts that the user statistics own once they have arrived.
struct OnlineCountKey {
    const char* m_Name;
    // A pointer to member lets one table serve both directions: WriteKeys reads the field through
    // it and ReadKeys assigns to it.
    std::int32_t GameProgress::OnlineRecord::*m_Field;
};
constexpr std::array<OnlineCountKey, 10> kOnlineCountKeys = {{
    {"OnRankWin", &GameProgress::OnlineRecord::m_RankWins},
    {"OnRankLose", &GameProgress::OnlineRecord::m_RankLosses},
    {"OnRankMaxStr", &GameProgress::OnlineRecord::m_RankLongestStreak},
    {"OnRankCurrWinStr", &GameProgress::OnlineRecord::m_RankCurrentStreak},
    {"OnRankStartCount", &GameProgress::OnlineRecord::m_RankStartCount},
    {"OnRankEndCount", &GameProgress::OnlineRecord::m_RankEndCount},
    {"OnRankHis", &GameProgress::OnlineRecord::m_RankHistory},
    {"OnPlayWin", &GameProgress::OnlineRecord::m_PlayWins},
    {"OnPlayLose", &GameProgress::OnlineRecord::m_PlayLosses},
    {"OnPlayEndCount", &GameProgress::OnlineRecord::m_PlayEndCount},
}};

// The online count that the user statistics keep once they have arrived.
constexpr int kStatisticsOwnedOnlineCount = 1;

// The word counts below are the flag counts divided by 32, rounded up. The 134 gallery items need
// 5 words, since 4 x 32 = 128 leaves items 128 to 133 for the fifth; 183 icons need 6; 38
// characters and 47 invitations need 2 each. A larger table may need its word count raised, or its
// last flags are not stored.
constexpr int kWordBits = 32;
constexpr int kCharacterFlagWords = 2;
constexpr int kGalleryWords = 5;
constexpr int kIconWords = 6;
// One byte per chapter state, so the 32 chapters take 8 words.
constexpr int kChaptersPerWord = 4;

// The format must hold exactly one %d. snprintf cuts a name at 31 characters, and two names cut to
// the same text would share one key; the longest formatted here, "GalleryInvitation_1", has 19.
std::string Key(const char* format, int a)
{
    char name[32];
    std::snprintf(name, sizeof name, format, a);
    return name;
}

std::string Key(const char* format, int a, int b)
{
    char name[32];
    std::snprintf(name, sizeof name, format, a, b);
    return name;
}

// flags[first .. first + width - 1] with flags[first] in bit width - 1;
// flags past the end of the group give 0.
std::int32_t PackFlags(std::span<const bool> flags, int first, int width)
{
    // Built unsigned because the first flag of a 32-wide group lands in bit 31; the cast at the
    // end then gives a negative number for such a word. As a small example, flags {true, false,
    // true} with width 3 give binary 101, which is 5.
    std::uint32_t word = 0;
    for (int i = 0; i < width; ++i) {
        const auto index = static_cast<std::size_t>(first + i);
        // The bounds test comes first because the last word usually reaches past the table:
        // gallery word 4 covers 128 to 159, but only 128 to 133 exist.
        if (index < flags.size() && flags[index]) word |= 1u << (width - 1 - i);
    }
    return static_cast<std::int32_t>(word);
}

// The inverse of PackFlags: 5 with width 3 gives true, false, true. Each flag in range is
// assigned, so a clear bit turns off a flag that was set before. Bits for positions past the end
// of the group are dropped.
void UnpackFlags(std::int32_t value, std::span<bool> flags, int first, int width)
{
    const auto word = static_cast<std::uint32_t>(value);
    for (int i = 0; i < width; ++i) {
        const auto index = static_cast<std::size_t>(first + i);
        if (index < flags.size()) flags[index] = ((word >> (width - 1 - i)) & 1u) != 0;
    }
}

// Upper and Lower split a 64-bit value for two keys. 0xFFFFFFFF becomes 0 and -1, because the
// lower half is stored as a signed word.
std::int32_t Upper(std::int64_t value) { return static_cast<std::int32_t>(static_cast<std::uint64_t>(value) >> 32); }
std::int32_t Lower(std::int64_t value) { return static_cast<std::int32_t>(static_cast<std::uint64_t>(value)); }
std::int64_t Join(std::int32_t upper, std::int32_t lower)
{
    // Both halves pass through uint32_t so that a negative lower half is not sign-extended over
    // the upper one: Join(0, -1) gives 4,294,967,295, not -1.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(static_cast<std::uint32_t>(upper)) << 32 |
                                     static_cast<std::uint32_t>(lower));
}

// Writes the keys of one record; Put names a key and its value.
class KeyWriter {
public:
    explicit KeyWriter(KeyValueMap& map) : m_Map(map) {}
    void Put(const std::string& name, std::int32_t value) { m_Map.At(name) = value; }
    void PutFlagWords(const char* format, std::span<const bool> flags, int words)
    {
        for (int w = 0; w < words; ++w) Put(Key(format, w), PackFlags(flags, kWordBits * w, kWordBits));
    }
    void Put64(const char* upper, const char* lower, std::int64_t value)
    {
        Put(upper, Upper(value));
        Put(lower, Lower(value));
    }

private:
    // Held by reference: the map must outlive the writer.
    KeyValueMap& m_Map;
};

// Reads the keys of one file; a missing key answers 0 (or nothing).
class KeyReader {
public:
    explicit KeyReader(const KeyValueMap& map) : m_Map(map) {}
    std::optional<std::int32_t> Find(const std::string& name) const
    {
        const auto found = m_Map.Find(name);
        if (found == m_Map.End()) return std::nullopt;
        return found->second;
    }
    // An absent key and a stored 0 look the same here. Loading a map without a key therefore
    // zeroes the field instead of keeping its earlier value.
    std::int32_t Get(const std::string& name) const { return Find(name).value_or(0); }
    void GetFlagWords(const char* format, std::span<bool> flags, int words) const
    {
        for (int w = 0; w < words; ++w) UnpackFlags(Get(Key(format, w)), flags, kWordBits * w, kWordBits);
    }
    std::int64_t Get64(const char* upper, const char* lower) const { return Join(Get(upper), Get(lower)); }

private:
    const KeyValueMap& m_Map;
};

// Two overloads so that a const record yields read-only spans for packing and a mutable one yields
// writable spans for unpacking.
std::span<const bool> Flags(const auto& array) { return {array.data(), array.size()}; }
std::span<bool> Flags(auto& array) { return {array.data(), array.size()}; }

} // namespace

void ProgressFile::WriteKeys(const GameProgress& p, KeyValueMap& map)
{
    KeyWriter out(map);
    out.PutFlagWords("GalleryOpen_%d", Flags(p.m_GalleryOpen), kGalleryWords);
    out.PutFlagWords("GalleryNew_%d", Flags(p.m_GalleryNew), kGalleryWords);
    out.PutFlagWords("CustomOpenIcon_%d", Flags(p.m_IconOpen), kIconWords);
    out.PutFlagWords("CustomNewIcon_%d", Flags(p.m_IconNew), kIconWords);
    out.PutFlagWords("TimeAtkCharNew_%d", Flags(p.m_TimeAttackNew), kCharacterFlagWords);
    out.PutFlagWords("GalleryInvitation_%d", Flags(p.m_Invitation), kCharacterFlagWords);
    // Width 2 takes guest flags A and B only: A is bit 1 and B is bit 0, so A alone is stored as
    // 2.
    out.Put("UnlockChar", PackFlags(Flags(p.m_FlgGuestUnlock), GameProgress::kGuestA, 2));
    out.Put("TutorialClear", PackFlags(Flags(p.m_TutorialClear), 0, GameProgress::kTutorialCount));
    out.Put("CustomizeProfile", PackFlags(Flags(p.m_CustomizeProfile), 0, GameProgress::kProfileCount));

    for (int c = 0; c < GameProgress::kCharacterCount; ++c) {
        const auto i = static_cast<std::size_t>(c);
        // Mission 0 is bit 9 and mission 9 is bit 0; a character with every mission cleared stores
        // 1023.
        out.Put(Key("TrialClear_%d", c), PackFlags(Flags(p.m_TrialClear[i]), 0, GameProgress::kMissionCount));
        out.Put(Key("LocalUseChar_%d", c), p.m_LocalUseCount[i]);
        for (int slot = 0; slot < GameProgress::kColorSlotCount; ++slot) {
            // One word for each character and slot, with entry 0 in bit 29; 30 entries leave the
            // top two bits clear.
            out.Put(Key("CustomMask_%d_%d", c, slot),
                    PackFlags(Flags(p.m_ColorNew[i][static_cast<std::size_t>(slot)]), 0,
                              GameProgress::kColorEntryCount));
        }
        // A best of 0 reads as no record.
        const std::uint32_t best = p.m_TimeAttackBest[i];
        // kNoTimeRecord (0xFFFFFFFF) also becomes -1 in the cast, so both forms of "no record" are
        // stored alike.
        out.Put(Key("TimeAtkCharBest_%d", c), best == 0 ? -1 : static_cast<std::int32_t>(best));
        out.Put(Key("SurvivalClrCnt_%d", c), p.m_SurvivalResult[i]);
        out.Put(Key("CreateCustomize_%d", c), p.m_CreateCustomize[i] ? 1 : 0);
        const GameProgress::CharacterOnlineRecord& online = p.m_CharacterOnline[i];
        // Key suffix 1 is the upper half and 2 the lower; ReadKeys joins them in that order.
        out.Put(Key("OnCharPoint_%d_%d", c, 1), Upper(online.m_Points));
        out.Put(Key("OnCharPoint_%d_%d", c, 2), Lower(online.m_Points));
        for (int n = 0; n < GameProgress::kOnlineCountCount; ++n) {
            out.Put(Key("OnCharCount_%d_%d", c, n), online.m_Counts[static_cast<std::size_t>(n)]);
        }
    }

    for (int s = 0; s < GameProgress::kStatisticCount; ++s) {
        out.Put(kStatisticKeys[static_cast<std::size_t>(s)], p.m_Statistics[static_cast<std::size_t>(s)]);
    }
    // The cap applies to the stored value only; the record's own field is left as it is.
    out.Put("PlayTime", static_cast<std::int32_t>(std::min(p.m_SavedPlayTime, GameProgress::kMaxPlayTime)));

    for (int w = 0; w < GameProgress::kChapterCount / kChaptersPerWord; ++w) {
        std::uint32_t word = 0;
        for (int j = 0; j < kChaptersPerWord; ++j) {
            // The first chapter of each group goes in the top byte: states 1, 2, 3, 4 give
            // 0x01020304.
            word |= std::uint32_t{p.m_ChapterState[static_cast<std::size_t>(kChaptersPerWord * w + j)]}
                    << (8 * (kChaptersPerWord - 1 - j));
        }
        out.Put(Key("StoryMode_%d", w), static_cast<std::int32_t>(word));
    }

    for (int rank = 0; rank < GameProgress::kRankingSize; ++rank) {
        const GameProgress::ScoreEntry& score = p.m_ScoreRanking[static_cast<std::size_t>(rank)];
        for (int m = 0; m < 3; ++m) {
            out.Put(Key("ScoreRankAid_%d_%d", rank, m), score.m_Members[static_cast<std::size_t>(m)]);
        }
        out.Put(Key("ScoreRankScore_%d", rank), score.m_Score);
        const GameProgress::TimeEntry& time = p.m_TimeRanking[static_cast<std::size_t>(rank)];
        out.Put(Key("TimeRankAid_%d", rank), time.m_Character);
        // The time is unsigned in the record and signed in the map; ReadKeys casts it back, so the
        // bits survive unchanged.
        out.Put(Key("TimeRankScore_%d", rank), static_cast<std::int32_t>(time.m_Time));
    }

    out.Put("CreateRoomCount", p.m_CreatedRoomCount);
    out.Put("OnlineStoreMessage", p.m_StoreMessageMark);

    const GameProgress::OnlineRecord& online = p.m_OnlineRecord;
    out.Put("OnRank", online.m_RankWord);
    out.Put("OnLevel", online.m_Level);
    out.Put64("OnPoint_1", "OnPoint_2", online.m_Points);
    out.Put("OnTopAID", online.m_TopCharacterId);
    out.Put("OnTopALV", online.m_TopCharacterLevel);
    out.Put64("OnTopAPT_1", "OnTopAPT_2", online.m_TopCharacterPoints);
    for (const OnlineCountKey& key : kOnlineCountKeys) out.Put(key.m_Name, online.*key.m_Field);
}

void ProgressFile::ReadKeys(GameProgress& p, const KeyValueMap& map)
{
    const KeyReader in(map);
    in.GetFlagWords("GalleryOpen_%d", Flags(p.m_GalleryOpen), kGalleryWords);
    // Must follow the unpacking above, which would otherwise clear these items again whenever
    // their bits are 0 or the key is missing.
    for (int item = 0; item < GameProgress::kGalleryCount; ++item) {
        if (GameProgress::IsForcedGalleryItem(item)) p.m_GalleryOpen[static_cast<std::size_t>(item)] = true;
    }
    in.GetFlagWords("GalleryNew_%d", Flags(p.m_GalleryNew), kGalleryWords);
    in.GetFlagWords("CustomOpenIcon_%d", Flags(p.m_IconOpen), kIconWords);
    in.GetFlagWords("CustomNewIcon_%d", Flags(p.m_IconNew), kIconWords);
    in.GetFlagWords("TimeAtkCharNew_%d", Flags(p.m_TimeAttackNew), kCharacterFlagWords);
    in.GetFlagWords("GalleryInvitation_%d", Flags(p.m_Invitation), kCharacterFlagWords);
    // Only the bits of the flags are read; higher bits are ignored.
    UnpackFlags(in.Get("UnlockChar"), Flags(p.m_FlgGuestUnlock).first(2), GameProgress::kGuestA, 2);
    UnpackFlags(in.Get("TutorialClear"), Flags(p.m_TutorialClear), 0, GameProgress::kTutorialCount);
    UnpackFlags(in.Get("CustomizeProfile"), Flags(p.m_CustomizeProfile), 0, GameProgress::kProfileCount);

    // Asked once, before the loop, so that all characters and the online record below follow the
    // same answer.
    const bool statisticsOwnOnline = p.IsStatisticsReceived();
    for (int c = 0; c < GameProgress::kCharacterCount; ++c) {
        const auto i = static_cast<std::size_t>(c);
        UnpackFlags(in.Get(Key("TrialClear_%d", c)), Flags(p.m_TrialClear[i]), 0, GameProgress::kMissionCount);
        p.m_LocalUseCount[i] = in.Get(Key("LocalUseChar_%d", c));
        for (int slot = 0; slot < GameProgress::kColorSlotCount; ++slot) {
            UnpackFlags(in.Get(Key("CustomMask_%d_%d", c, slot)),
                        Flags(p.m_ColorNew[i][static_cast<std::size_t>(slot)]), 0, GameProgress::kColorEntryCount);
        }
        const auto best = static_cast<std::uint32_t>(in.Get(Key("TimeAtkCharBest_%d", c)));
        // A missing key gives 0 and a stored -1 casts to 0xFFFFFFFF, so both end as kNoTimeRecord;
        // a stored 5400 stays 5400.
        p.m_TimeAttackBest[i] = best == 0 ? GameProgress::kNoTimeRecord : best;
        p.m_SurvivalResult[i] = in.Get(Key("SurvivalClrCnt_%d", c));
        // Only exactly 1 counts as set; any other value reads as false.
        p.m_CreateCustomize[i] = in.Get(Key("CreateCustomize_%d", c)) == 1;
        for (int n = 0; n < GameProgress::kOnlineCountCount; ++n) {
            // Skips just this count; the character's other nine still come from the map.
            if (statisticsOwnOnline && n == kStatisticsOwnedOnlineCount) continue;
            // The unsigned cast makes one min cover both ends: a negative count such as -1 becomes
            // 4,294,967,295 and is cut to 99,999,999.
            const auto count = static_cast<std::uint32_t>(in.Get(Key("OnCharCount_%d_%d", c, n)));
            p.m_CharacterOnline[i].m_Counts[static_cast<std::size_t>(n)] =
                static_cast<std::int32_t>(std::min(count, GameProgress::kMaxRecordValue));
        }
        if (!statisticsOwnOnline) {
            // Goes through the setter so that points outside its range are limited. The temporary
            // key strings live until the whole call ends, so the c_str pointers stay valid for
            // Get64.
            p.SetCharacterOnlinePoints(c, in.Get64(Key("OnCharPoint_%d_%d", c, 1).c_str(),
                                                   Key("OnCharPoint_%d_%d", c, 2).c_str()));
        }
    }

    for (int s = 0; s < GameProgress::kStatisticCount; ++s) {
        p.m_Statistics[static_cast<std::size_t>(s)] = in.Get(kStatisticKeys[static_cast<std::size_t>(s)]);
    }
    // Taken without a cap; GetPlayTime applies the limit when it answers.
    p.m_SavedPlayTime = static_cast<std::uint32_t>(in.Get("PlayTime"));

    for (int w = 0; w < GameProgress::kChapterCount / kChaptersPerWord; ++w) {
        const auto word = static_cast<std::uint32_t>(in.Get(Key("StoryMode_%d", w)));
        for (int j = 0; j < kChaptersPerWord; ++j) {
            // The cast to uint8_t drops the higher bytes: for 0x01020304 and j = 1, the shift by
            // 16 leaves 0x0102 and the cast keeps 2.
            p.m_ChapterState[static_cast<std::size_t>(kChaptersPerWord * w + j)] =
                static_cast<std::uint8_t>(word >> (8 * (kChaptersPerWord - 1 - j)));
        }
    }

    // Entries are copied as found, with no check of ids, scores or order; ClampRankings is the
    // separate step that limits ids and values.
    for (int rank = 0; rank < GameProgress::kRankingSize; ++rank) {
        GameProgress::ScoreEntry& score = p.m_ScoreRanking[static_cast<std::size_t>(rank)];
        for (int m = 0; m < 3; ++m) {
            score.m_Members[static_cast<std::size_t>(m)] = in.Get(Key("ScoreRankAid_%d_%d", rank, m));
        }
        score.m_Score = in.Get(Key("ScoreRankScore_%d", rank));
        GameProgress::TimeEntry& time = p.m_TimeRanking[static_cast<std::size_t>(rank)];
        time.m_Character = in.Get(Key("TimeRankAid_%d", rank));
        time.m_Time = static_cast<std::uint32_t>(in.Get(Key("TimeRankScore_%d", rank)));
    }

    p.m_CreatedRoomCount = in.Get("CreateRoomCount");
    p.m_StoreMessageMark = in.Get("OnlineStoreMessage");

    GameProgress::OnlineRecord& online = p.m_OnlineRecord;
    // Read before the return below, so the rank word comes from the map even when the statistics
    // own the rest.
    online.m_RankWord = in.Get("OnRank");
    // Ends the whole method, not just this block: a field that must load in both cases has to be
    // read above this line.
    if (statisticsOwnOnline) return;
    online.m_Level = in.Get("OnLevel");
    online.m_Points = in.Get64("OnPoint_1", "OnPoint_2");
    online.m_TopCharacterId = in.Get("OnTopAID");
    online.m_TopCharacterLevel = in.Get("OnTopALV");
    online.m_TopCharacterPoints = in.Get64("OnTopAPT_1", "OnTopAPT_2");
    for (const OnlineCountKey& key : kOnlineCountKeys) online.*key.m_Field = in.Get(key.m_Name);
}

} // namespace application
