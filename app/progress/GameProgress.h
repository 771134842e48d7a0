#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/onlinebase/OnlinePlayAvatarPoint.h"
#include "app/save/ContentsStorage.h"

namespace application {

class GameProgressOnline;

// The record of what the player has achieved and unlocked: gallery items,
// custom icons, trial missions, customise colours, story chapters, rankings,
// survival results, play statistics, the play clock, guest and invitation
// unlocks, and a copy of the online play record. The scripts read and change
// it through the GameProgress library; it is stored with the replay index as
// "\progress.bin" (ProgressFile).
//
// Ids outside a table (gallery 0..133, icon 0..182, character 0..37,
// mission 0..9, colour slot 0..23 and entry 0..29, chapter 0..31, rank
// 0..9, tutorial 0..1, profile 0..2, invitation 0..46) find nothing: the
// Find functions answer null.
//
// A buffer that a pending storage read still writes into is kept alive until
// the storage is idle, so that a second load, or a parse, before the first
// read finished never frees memory the read fills.
// Game thread only.
class GameProgress {
public:
    static constexpr char kFileName[] = "\\progress.bin";
    static constexpr std::uint32_t kFileSize = 0x13000; // 77,824

    static constexpr int kGalleryCount = 134;
    static constexpr int kIconCount = 183;
    static constexpr int kCharacterCount = 38;
    static constexpr int kMissionCount = 10;
    static constexpr int kColorSlotCount = 24;
    static constexpr int kColorEntryCount = 30;
    static constexpr int kChapterCount = 32;
    static constexpr int kRankingSize = 10;
    static constexpr int kTutorialCount = 2;
    static constexpr int kProfileCount = 3;
    static constexpr int kInvitationCount = 47;
    static constexpr int kOnlineCountCount = 10;
    // The online count that a merge replaces instead of adding to.
    static constexpr std::size_t kOnlineCountReplaced = 1;
    static constexpr int kStatisticsBlockSize = 9;

    // Scores, times and online counts stop here.
    static constexpr std::uint32_t kMaxRecordValue = 99999999;
    // The play time answered and saved stops at 9999:59:59.
    static constexpr std::uint32_t kMaxPlayTime = 35999999;
    static constexpr std::uint32_t kNoTimeRecord = 0xFFFFFFFFu;
    static constexpr std::int64_t kMaxOnlinePoints = 0xFFFFFFFFll;

    // The 14 play statistics, in the record's (and the file's) order.
    enum Statistic : int {
        kStatSkillHit,
        kStatExSkillHit,
        kStatSuperSkillHit,
        kStatExSuperSkillHit,
        kStatZenithHit,
        kStatPerfectWin,
        kStatStraightWin,
        kStatSuperSkillFinish,
        kStatZenithFinish,
        kStatSuccessTargetAction,
        kStatDriveCancel,
        kStatSuperCancel,
        kStatHdCancel,
        kStatMaxCancel,
        kStatisticCount
    };

    // The guest characters' unlock flags: A and B for characters 31 and 37,
    // C, D and E for characters 35, 30 and 36.
    enum GuestFlag : int { kGuestA, kGuestB, kGuestC, kGuestD, kGuestE, kGuestFlagCount };

    struct ScoreEntry {
        std::array<std::int32_t, 3> m_Members{};
        std::int32_t m_Score = 0;
        bool operator==(const ScoreEntry&) const = default;
    };
    struct TimeEntry {
        std::int32_t m_Character = 0;
        std::uint32_t m_Time = 0;
        bool operator==(const TimeEntry&) const = default;
    };
    using ScoreRanking = std::array<ScoreEntry, kRankingSize>;
    using TimeRanking = std::array<TimeEntry, kRankingSize>;

    // The copy of the account's online play record.
    struct OnlineRecord {
        std::int32_t m_RankWord = 0;
        std::int32_t m_RankPoints = 0;
        std::int32_t m_Level = 0;
        std::int64_t m_Points = 0;
        std::int32_t m_TopCharacterId = 0;
        std::int32_t m_TopCharacterLevel = 0;
        std::int64_t m_TopCharacterPoints = 0;
        std::int32_t m_RankWins = 0;
        std::int32_t m_RankLosses = 0;
        std::int32_t m_RankLongestStreak = 0;
        std::int32_t m_RankCurrentStreak = 0;
        std::int32_t m_RankStartCount = 0;
        std::int32_t m_RankEndCount = 0;
        std::int32_t m_RankHistory = 0;
        std::int32_t m_PlayWins = 0;
        std::int32_t m_PlayLosses = 0;
        std::int32_t m_PlayEndCount = 0;
        bool operator==(const OnlineRecord&) const = default;
    };
    // Count 0 is the character's online use count.
    struct CharacterOnlineRecord {
        std::int64_t m_Points = 0;
        std::array<std::int32_t, kOnlineCountCount> m_Counts{};
        bool operator==(const CharacterOnlineRecord&) const = default;
    };

    // A steady clock in milliseconds.
    using MillisecondClock = std::function<std::int64_t()>;

    static GameProgress& GetInstance();

    // A record with its defaults on the program's contents storage (through
    // which it also saves and loads).
    GameProgress();
    GameProgress(const GameProgress&) = delete;
    GameProgress& operator=(const GameProgress&) = delete;
    ~GameProgress();

    // Writes the defaults and restarts the play clock; does nothing at all
    // once the user statistics have been received.
    void SetDefault();

    // --- Play time -----------------------------------------------------
    // Saved seconds plus the running clock, at most kMaxPlayTime.
    std::uint32_t GetPlayTime() const;
    // Drops the running part (a caller that wants it counted stores
    // GetPlayTime first); the clock stays stopped for good once the play
    // time has reached kMaxPlayTime.
    void RestartPlayTimeClock();
    std::uint32_t GetSavedPlayTime() const noexcept { return m_SavedPlayTime; }
    void SetSavedPlayTime(std::uint32_t seconds) noexcept { m_SavedPlayTime = seconds; }
    // Puts another clock in place of the steady clock (tests) and restarts.
    void SetClock(MillisecondClock clock);

    // --- Tables ----------------------------------------------------------
    bool* FindGalleryOpen(int item) noexcept;
    bool* FindGalleryNew(int item) noexcept;
    bool* FindIconOpen(int icon) noexcept;
    bool* FindIconNew(int icon) noexcept;
    bool* FindTrialClear(int character, int mission) noexcept;
    bool* FindColorNew(int character, int slot, int entry) noexcept;
    std::int32_t* FindLocalUseCount(int character) noexcept;
    std::int32_t* FindSurvivalResult(int character) noexcept;
    std::uint32_t* FindTimeAttackBest(int character) noexcept;
    bool* FindTimeAttackNew(int character) noexcept;
    std::uint8_t* FindChapterState(int chapter) noexcept;
    bool* FindTutorialClear(int index) noexcept;
    bool* FindCreateCustomize(int character) noexcept;
    bool* FindCustomizeProfile(int index) noexcept;
    bool* FindInvitation(int id) noexcept;
    // Over the characters' trial missions: how many are cleared in all, and
    // how many characters have every mission cleared.
    void CountTrialClears(std::int32_t& total, std::int32_t& complete) const noexcept;
    std::int32_t* FindOnlineCount(int character, int count) noexcept;
    const ScoreEntry* FindScoreEntry(int rank) const noexcept;
    const TimeEntry* FindTimeEntry(int rank) const noexcept;
    const CharacterOnlineRecord* FindCharacterOnline(int character) const noexcept;

    bool& GuestUnlock(GuestFlag flag) noexcept { return m_FlgGuestUnlock[flag]; }
    std::int32_t& StatisticValue(Statistic kind) noexcept { return m_Statistics[kind]; }
    std::int32_t& CreatedRoomCount() noexcept { return m_CreatedRoomCount; }
    std::int32_t& StoreMessageMark() noexcept { return m_StoreMessageMark; }
    bool& NewInvitation() noexcept { return m_FlgNewInvitation; }
    bool& DataLoading() noexcept { return m_FlgDataLoading; }
    const OnlineRecord& GetOnlineRecord() const noexcept { return m_OnlineRecord; }
    // The user statistics write the copy directly when they arrive.
    OnlineRecord& MutableOnlineRecord() noexcept { return m_OnlineRecord; }
    std::array<std::int32_t, kStatisticsBlockSize>& StatisticsBlock() noexcept { return m_StatisticsBlock; }

    // Adds count to a statistic; a negative count adds nothing and the total
    // stops at kMaxRecordValue.
    void AddStatistic(Statistic kind, std::int32_t count) noexcept;

    // Icons 113 and 114 are open by rule: more than 9, or all, of the
    // characters' default icons 77 to 107 open. Others: their flag.
    bool IsCustomIconOpen(int icon) const noexcept;
    // Gallery items 107 to 113, 131 and 133: open by default and after
    // every load, whatever the file says.
    static bool IsForcedGalleryItem(int item) noexcept;
    // The icon slot of a character (the characters' icons are ordered by
    // slot), or -1 outside the roster.
    static int IconSlotOfCharacter(int character) noexcept;

    // The character-availability check of the battle: the unlock flag of
    // guest character 31 (A) or 37 (B), false for other ids; and marking a
    // guest character asked about, which unlocks 35 (C), 30 (D) and 36 (E)
    // and does nothing for other ids.
    bool IsGuestCharacterUnlocked(int character) const noexcept;
    void MarkGuestCharacterAsked(int character) noexcept;

    // --- Rankings ----------------------------------------------------------
    // Rank 1 to 10 of the inserted entry (an equal score or time goes above
    // the older one), or -1 when it ranks below the table.
    int InsertScoreRanking(std::int32_t member0, std::int32_t member1, std::int32_t member2, std::int32_t score);
    int InsertTimeRanking(std::int32_t character, std::uint32_t time);
    // Invalid member ids become their position (score) or 0 (time); scores
    // and times are kept within 0 to kMaxRecordValue.
    void ClampRankings() noexcept;

    // --- Online ------------------------------------------------------------
    // The level of a point value: how many of the thresholds
    // 10,000 x (k+1)(k+2)/2, k = 0 to 97, it reaches (0 to 98).
    static int OnlineLevelOfPoints(std::int64_t points) noexcept;
    // Kept within 0 to 0xFFFFFFFF.
    void SetCharacterOnlinePoints(int character, std::int64_t points) noexcept;
    // Copies the account's play record; whether anything changed. False
    // without a playable account.
    bool UpdateOnlineRecord();
    // Takes a character's online counters from the account's record of it
    // at the end of an online game: counter kOnlineCountReplaced becomes the
    // account's, every other one adds the account's (each at most
    // kMaxRecordValue). Characters outside 0 to 37 change nothing.
    void MergeCharacterOnlineCounts(int character, const OnlinePlayAvatarPoint& account) noexcept;
    // Rank end count plus play end count of the account's play record, 0
    // without one.
    std::int32_t GetOnlineMatchGameCount();
    // The online neighbours; null gives the offline answers. Not owned.
    void SetOnline(GameProgressOnline* online) noexcept { m_Online = online; }
    GameProgressOnline* GetOnline() const noexcept { return m_Online; }
    bool IsStatisticsReceived() const;

    // --- Storage -----------------------------------------------------------
    bool IsStorageBusy() const noexcept { return m_Storage->IsBusy(); }
    // 0 while the storage is busy, else the status of its last result.
    int GetStorageStatus() const noexcept;

    // Replaces the load buffer with kFileSize zero bytes and asks the storage
    // to read the file into it (only while automatic saving is on).
    void Load();
    // Parses the buffer of this record's own load request when that request
    // was accepted and finished with status 0; otherwise every field and the
    // replay index stay as they were. In every case releases the load buffer
    // and restarts the play clock.
    //
    // A file that was not read whole is damaged: one whose records do not
    // all parse (KeyValueMap::CheckRecords) leaves the record at its
    // defaults and an empty replay index; one of another size leaves the
    // record as it was. Either is kept as "<file>.damaged" and named in one
    // line (until the next save); when no copy can be kept, Save does
    // nothing for the rest of the run, so the file is never written over.
    void SetData();
    // Stores the play time, clamps the rankings and saves the record with
    // the replay index. The save buffer stays (scrambled) until
    // ClearSaveBuffer.
    void Save();

    // Null between SetData and the next Load.
    const std::uint8_t* GetLoadBuffer() const noexcept { return m_LoadBuffer.get(); }
    const std::vector<std::uint8_t>& GetSaveBuffer() const noexcept { return m_SaveBuffer; }
    // Frees the save buffer and leaves it empty.
    void ClearSaveBuffer() noexcept { std::vector<std::uint8_t>().swap(m_SaveBuffer); }

private:
    friend class ProgressFile;
    using Buffer = std::unique_ptr<std::uint8_t[]>;

    // Releases the load buffer, or keeps it until the storage is idle.
    void RetireLoadBuffer();
    void ApplyLoadedFile(const std::uint8_t* records, std::size_t size);
    // One line naming the fault and what the record holds now.
    void ReportDamagedFile(const std::string& fault, const char* outcome);
    // The running milliseconds since the last restart (0 while stopped).
    std::int64_t GetRunningMilliseconds() const;
    void SetDefaultRankings() noexcept;

    const ContentsStorage* m_Storage;
    GameProgressOnline* m_Online = nullptr;

    Buffer m_LoadBuffer;
    ContentsStorage::RequestId m_LoadRequest = ContentsStorage::kNoRequest;
    // Released buffers that a pending read may still fill.
    std::vector<Buffer> m_RetiredBuffers;
    bool m_FlgDamageReported = false;
    // A damaged file that could not be kept aside is never saved over.
    bool m_FlgSaveHeld = false;

    std::array<bool, kGalleryCount> m_GalleryOpen{};
    std::array<bool, kGalleryCount> m_GalleryNew{};
    std::array<bool, kIconCount> m_IconOpen{};
    std::array<bool, kIconCount> m_IconNew{};
    std::array<std::array<bool, kMissionCount>, kCharacterCount> m_TrialClear{};
    std::array<bool, kGuestFlagCount> m_FlgGuestUnlock{};
    std::array<std::int32_t, kCharacterCount> m_LocalUseCount{};
    std::array<std::array<std::array<bool, kColorEntryCount>, kColorSlotCount>, kCharacterCount> m_ColorNew{};
    std::array<std::int32_t, kStatisticCount> m_Statistics{};
    std::array<std::uint32_t, kCharacterCount> m_TimeAttackBest{};
    std::array<bool, kCharacterCount> m_TimeAttackNew{};
    std::array<std::int32_t, kCharacterCount> m_SurvivalResult{};
    std::array<std::uint8_t, kChapterCount> m_ChapterState{};
    ScoreRanking m_ScoreRanking{};
    TimeRanking m_TimeRanking{};
    std::uint32_t m_SavedPlayTime = 0;
    std::array<bool, kTutorialCount> m_TutorialClear{};
    std::int32_t m_CreatedRoomCount = 0;
    std::array<bool, kCharacterCount> m_CreateCustomize{};
    std::array<bool, kProfileCount> m_CustomizeProfile{};
    std::array<bool, kInvitationCount> m_Invitation{};
    OnlineRecord m_OnlineRecord;
    std::array<CharacterOnlineRecord, kCharacterCount> m_CharacterOnline{};
    std::int32_t m_StoreMessageMark = 0;
    bool m_FlgNewInvitation = false;
    bool m_FlgDataLoading = false;
    // Filled by the user statistics; not stored in the file.
    std::array<std::int32_t, kStatisticsBlockSize> m_StatisticsBlock{};

    MillisecondClock m_Clock;
    std::int64_t m_PlayClockStart = 0;
    bool m_FlgPlayClockStopped = false;

    std::vector<std::uint8_t> m_SaveBuffer;
};

} // namespace application
