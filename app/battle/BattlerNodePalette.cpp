// The palette of a fighter's body: a stock or alternative palette for colour
// variations 0 to 9, a palette built from 24 colour values for the custom
// sets 10 to 14, none for anything else. A replay or a watched game shows
// the colours it recorded, an online opponent the colours it sent, and
// everyone else the owner's saved custom sets. The palettes themselves come
// from the battle environment.
#include <mutex>
#include <optional>

#include "app/battle/BattlerNode.h"
#include "app/battle/common/BattleEnvironment.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/input/InputRootConstants.h"
#include "app/onlinebase/OnlineMatching.h"
#include "app/replay/ReplayFile.h"
#include "app/save/CoinIndicator.h"
#include "app/save/OwnerSetting.h"

namespace application {

namespace {

using CustomColorValues = BattleEnvironment::CustomColorValues;

// The side's first recorded team member of that character and colour; none
// without a record.
std::optional<ReplayRecord::TeamEntry> FindRecordedMember(const ReplayRecord* record, int side, int character,
                                                          int colour)
{
    if (!record) return std::nullopt;
    for (const ReplayRecord::TeamEntry& entry : record->GetTeam(side)) {
        if (entry.m_AvatarID == character && entry.m_ColorVariation == colour) return entry;
    }
    return std::nullopt;
}

// The peer's side of an online game: its input is one of the synchronised
// players.
bool IsOnlinePeerSide(const PlayerController& player)
{
    const halde::HdRefCountablePtr<Input>& input = player.GetInput();
    if (!input) return false;
    const int port = input->GetPort();
    return port == InputRootConstants::kPortSyncPlayer0 || port == InputRootConstants::kPortSyncPlayer1;
}

template <class Values>
CustomColorValues ToColorValues(const Values& values)
{
    CustomColorValues out{};
    for (std::size_t i = 0; i < out.size() && i < values.size(); ++i) out[i] = static_cast<std::int32_t>(values[i]);
    return out;
}

} // namespace

halde::platform::TexturePtr BattlerNode::ChoosePalette(PlayerController& player, bool fromRecords)
{
    const int character = player.GetCharacterId();
    const int colour = player.GetColorVariation();
    if (colour < 0 || colour >= kColorLimit) return {};
    BattleEnvironment& environment = GetEnvironment();
    const bool replay = fromRecords && CoinIndicator::GetInstance().IsSceneMode("replay");
    ReplayFile& replays = ReplayFile::GetInstance();

    if (colour < kFirstCustomColor) {
        if (replay) {
            std::lock_guard lock(replays.GetRecordMutex());
            const auto member = FindRecordedMember(replays.GetRecord(), player.GetSide(), character, colour);
            if (member) player.m_isAlternativeColor = member->m_FlgAlternativeColor != 0;
        }
        return environment.GetPaletteTexture(character, colour, player.m_isAlternativeColor);
    }

    const int set = colour - kFirstCustomColor;
    CustomColorValues values{};
    const OnlineMatching& online = GetOnlineMatching();
    if (fromRecords && (replay || online.IsWatchGameStart())) {
        std::lock_guard lock(replays.GetRecordMutex());
        if (const auto member = FindRecordedMember(replays.GetRecord(), player.GetSide(), character, colour)) {
            values = ToColorValues(member->m_CustomColors);
            player.m_isAlternativeColor = member->m_FlgAlternativeColor != 0;
        }
    } else if (fromRecords && IsOnlinePeerSide(player)) {
        const CustomizeColor received = online.GetPeerCustomizeColor(character, set);
        values = ToColorValues(received.m_Values);
        player.m_isAlternativeColor = received.m_FlgAlternative;
    } else if (const OwnerSetting::CustomColor* saved = OwnerSetting::GetInstance().FindCustomColor(character, set)) {
        values = ToColorValues(saved->m_Values);
        player.m_isAlternativeColor = saved->m_FlgAlternative;
    }
    return environment.BuildCustomizePalette(character, values);
}

} // namespace application
