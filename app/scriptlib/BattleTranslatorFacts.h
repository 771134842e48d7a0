#pragma once

#include "app/ui/TranslatorBattleFacts.h"

namespace application {

class BattleProfile;

// The translation's questions answered from a battle profile (the
// program's own unless told otherwise).
class BattleTranslatorFacts final : public TranslatorBattleFacts {
public:
    // The program's, over BattleProfile::GetInstance.
    static BattleTranslatorFacts& GetInstance();

    explicit BattleTranslatorFacts(BattleProfile* profile = nullptr) noexcept : m_Profile(profile) {}

    std::uint32_t GetPlayingSideWinCount() override;
    std::int32_t GetWinnerCharacter() override;
    std::int32_t GetLoserCharacter() override;

private:
    BattleProfile& GetProfile() const;

    BattleProfile* m_Profile;
};

} // namespace application
