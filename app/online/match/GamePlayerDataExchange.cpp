/*
 * Collects the local player's settings into one fixed-size block and sends it to the peer of an
 * online room. GatherGamePlayerDataSources names where the values come from,
 * BuildLocalGamePlayerData packs them, and ExchangeGamePlayerData writes and sends the result. The
 * sources are passed in as a parameter, so the build itself reaches for no singleton.
 */
#include "app/online/match/GamePlayerDataExchange.h"

#include "app/input/ControllerSettings.h"
#include "app/onlinebase/OnlineMatching.h"
#include "app/progress/GameProgress.h"
#include "app/save/CoinIndicator.h"
#include "app/save/OwnerSetting.h"
#include "halde/HdDebuggerLog.h"

namespace application {

namespace {

ControllerSettings::BindingSet PadBindingsOf(const GamePlayerDataSources& sources)
{
    const int side = sources.m_PrimaryUserId == 1 ? 1 : 0;
    return sources.m_Controllers.GetPadBindings(side);
}

PackedTeamEntries PackOwnerTeam(const OwnerSetting& settings)
{
    OnlineTeamEntries team{};
    const OwnerSetting::OnlineTeam& owner = settings.GetOnlineTeam();
    for (std::size_t i = 0; i < team.size(); ++i) {
        team[i] = {owner[i].m_AvatarID, static_cast<std::int32_t>(owner[i].m_ColorVariation),
                   owner[i].m_FlgAlternativeColor};
    }
    return PackTeamEntries(team);
}

PackedCustomizeColor PackOwnerColor(const OwnerSetting& settings, int character, int slot)
{
    CustomizeColor color;
    // A slot with no saved colour is still packed, as a default CustomizeColor, so the block has
    // an entry for each character and slot.
    if (const OwnerSetting::CustomColor* saved = settings.FindCustomColor(character, slot)) {
        color.m_Values = saved->m_Values;
        color.m_FlgAlternative = saved->m_FlgAlternative;
    }
    return PackCustomizeColor(color);
}

} // namespace

std::uint32_t GuestFlagsOf(GameProgress& progress)
{
    std::uint32_t flags = 0;
    for (int flag = 0; flag < GameProgress::kGuestFlagCount; ++flag) {
        // Flag n lands in bit n: with the first and third flags unlocked the result is 1 + 4 = 5.
        if (progress.GuestUnlock(static_cast<GameProgress::GuestFlag>(flag))) flags |= 1u << flag;
    }
    return flags;
}

GamePlayerDataSources GatherGamePlayerDataSources(const GamePlayerDataSources::CharacterPoints& characterPoints)
{
    // The two settings objects are held by reference and read when the data is built; the user id,
    // guest flags and points are values taken now.
    return {ControllerSettings::GetInstance(), CoinIndicator::GetInstance().GetPrimaryUserId(),
            OwnerSetting::GetInstance(), GuestFlagsOf(GameProgress::GetInstance()), characterPoints};
}

GamePlayerData BuildLocalGamePlayerData(const GamePlayerDataSources& sources)
{
    // The loops below use the block's own counts to ask the settings for colours, so a count
    // changed on one side has to stop the build.
    static_assert(GamePlayerData::kCharacterCount == OwnerSetting::kCharacterCount);
    static_assert(GamePlayerData::kColorSlotCount == OwnerSetting::kCustomSlotCount);
    static_assert(GamePlayerData::kGuestFlagCount == GameProgress::kGuestFlagCount);
    GamePlayerData data;
    data.m_PadBindings = PadBindingsOf(sources);
    data.m_Team = PackOwnerTeam(sources.m_Settings);
    // Drops bits above the last guest flag; with five flags the mask is 32 - 1 = 31.
    data.m_GuestFlags = sources.m_GuestFlags & ((1u << GamePlayerData::kGuestFlagCount) - 1);
    for (int character = 0; character < GamePlayerData::kCharacterCount; ++character) {
        for (int slot = 0; slot < GamePlayerData::kColorSlotCount; ++slot) {
            data.m_Colors[static_cast<std::size_t>(character)][static_cast<std::size_t>(slot)] =
                PackOwnerColor(sources.m_Settings, character, slot);
        }
    }
    data.m_CharacterPoints = sources.m_CharacterPoints;
    return data;
}

bool ExchangeGamePlayerData(OnlineMatching& matching, const GamePlayerDataSources& sources,
                            std::span<std::uint8_t> localBlock, std::span<std::uint8_t> peerBlock)
{
    if (!IsInOnlineRoom(matching) || matching.IsGamePlayerDataExchanged()) return false;
    // Checked before anything is built or sent, so a refused call leaves localBlock untouched.
    if (peerBlock.size() < GamePlayerData::kSize) {
        halde::DebugLogPrintf("> ExchangeGamePlayerData: room for %zu reply bytes, %zu needed; not sent\n",
                              peerBlock.size(), GamePlayerData::kSize);
        return false;
    }
    // A failed write ends the call before a part of localBlock is taken for sending.
    if (!BuildLocalGamePlayerData(sources).Write(localBlock)) return false;
    matching.DoSendGamePlayerData(localBlock.first(GamePlayerData::kSize), peerBlock);
    return true;
}

} // namespace application
