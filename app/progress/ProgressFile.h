#pragma once

#include <cstddef>
#include <cstdint>

namespace application {

class GameProgress;
class KeyValueMap;

// The progress record as keys of "\progress.bin": a fixed-size file of
// 24-byte name/value records (KeyValueMap), sorted by name, that also holds
// the replay index. Flag groups are packed into words with the group's first
// flag in the highest bit used; 64-bit values are two keys, "_1" the upper
// and "_2" the lower half.
//
// Families (c a character 0..37, w a word index):
//   GalleryOpen_w, GalleryNew_w (w 0..4)      CustomOpenIcon_w, CustomNewIcon_w (0..5)
//   TrialClear_c (mission 0 in bit 9)         UnlockChar (guest A bit 1, B bit 0)
//   LocalUseChar_c                            CustomMask_c_slot (entry 0 in bit 29)
//   the 14 statistics, PlayTime               TimeAtkCharBest_c (0 and none as -1)
//   TimeAtkCharNew_w (0..1)                   SurvivalClrCnt_c
//   StoryMode_w (chapter 4w in bits 24..31)   ScoreRankAid_rank_member, ScoreRankScore_rank
//   TimeRankAid_rank, TimeRankScore_rank      TutorialClear, CreateRoomCount, CreateCustomize_c
//   CustomizeProfile, GalleryInvitation_w     the online record: On*, OnCharPoint_c_half,
//   OnCharCount_c_n, OnlineStoreMessage
class ProgressFile {
public:
    // The progress families' records and the byte budget the save reports
    // them against.
    static constexpr std::size_t kRecordCount = 1690;
    static constexpr std::uint32_t kByteBudget = 40960;

    // Adds every progress key, built from the record's fields.
    static void WriteKeys(const GameProgress& progress, KeyValueMap& map);

    // Sets every field from its key; a missing key gives the family's missing
    // value, and the forced gallery items are opened. The online play counts
    // and points are left to the user statistics once those have arrived.
    static void ReadKeys(GameProgress& progress, const KeyValueMap& map);
};

} // namespace application
