#pragma once

namespace application {

// The keys of the lobby data through which a room describes itself: written
// by the room's owner, read by searchers and by every member. Values are
// decimal text unless said.
struct LobbyDataKeys {
    static constexpr const char* kLobbyName = "lobby_name";
    // "1", and only written when the room is for friends only.
    static constexpr const char* kFriendsOnly = "friends_only";
    // The room's session number, also the session value of every peer
    // message.
    static constexpr const char* kLobbyNumber = "lobby_number";
    // The protocol version; only rooms of kListedVersion are listed or
    // entered.
    static constexpr const char* kBetaVersion = "beta_version";
    static constexpr const char* kPlayTime = "play_time";
    static constexpr const char* kRoundTime = "round_time";
    static constexpr const char* kVoiceChat = "voice_chat";
    static constexpr const char* kPlayerLevel = "player_level";
    // No room writes it; searches still filter by it.
    static constexpr const char* kNetLevel = "net_level";
    static constexpr const char* kBattleCompleteLevel = "battle_complete_level";
    static constexpr const char* kBattleCompletePreference = "battle_complete_preference";
    // The owner's user id; "" once the owner left. Rooms without it are not
    // listed.
    static constexpr const char* kOwnerId = "owner_id";
    static constexpr const char* kMatchingType = "matching_type";
    static constexpr const char* kVsMode = "vs_mode";
    static constexpr const char* kCharacterModeType = "chara_mode_type";
    static constexpr const char* kPeopleCapacity = "people_capacity";
    static constexpr const char* kPeopleNumber = "people_num";
    // The owner's ping location as text.
    static constexpr const char* kLocation = "location";
    // The user id of a member to expel, or "".
    static constexpr const char* kKickMemberId = "kick_member_id";
    // The net levels of the host side and of the guest side.
    static constexpr const char* kNetLevelHost = "net_level_0";
    static constexpr const char* kNetLevelGuest = "net_level_1";

    // The version every room of this program publishes.
    static constexpr int kListedVersion = 100;
};

// The keys of each member's own entry in the lobby.
struct MemberDataKeys {
    // The member's slot 0..8; its creator writes "" (read as 0).
    static constexpr const char* kMemberId = "member_id";
    // The member's ping location as text.
    static constexpr const char* kLocation = "location";
    // The room message number 0..255 of the member's record.
    static constexpr const char* kMessage = "message";
    // "wait", "ready" or "start".
    static constexpr const char* kGamePlay = "game_play";
    // "ready" once the member is ready for a player-match battle.
    static constexpr const char* kPlayerMatchGame = "playermatch_game";
    // The user id of a peer whose ticket check timed out, or "".
    static constexpr const char* kCheckTimedOutId = "vac_checktimed_out_steam_id";
    // Nine digits, the detail value of each slot.
    static constexpr const char* kDetailMembers = "attr_lobby_detail_members";
    // Followed by one digit k = 0..3: the member numbers of match pair k.
    static constexpr const char* kDetailMatchesPrefix = "attr_lobby_detail_matches_";
    // Followed by one digit k = 0..8: the user id in slot k.
    static constexpr const char* kSlotUserIdPrefix = "attr_lobby_member_steamId_";

    static constexpr const char* kGamePlayWait = "wait";
    static constexpr const char* kGamePlayReady = "ready";
    static constexpr const char* kGamePlayStart = "start";
};

} // namespace application
