#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "app/online/services/OnlineStore.h"

namespace application {

class GameProgress;

// The store of this platform, which has none: it never opens and never
// receives a publicity message, so the id stays empty. A message id that
// advertises a guest character is dropped once the progress record has that
// character unlocked, each time the scripts check for a message:
//   "T_PUBLICITY01_1"  guest flag D (character 30)
//   "T_PUBLICITY01_2"  guest flag C (character 35)
//   "T_PUBLICITY01_3"  guest flag E (character 36)
// Other ids are kept. Game thread.
class OnlineStoreImpl final : public OnlineStore {
public:
    // The id buffer's room; a longer id is cut.
    static constexpr std::size_t kMaxIdSize = 31;

    // A store reading `progress`'s unlock flags; `publicityMessageId` is the
    // message a store would have set (none on this platform).
    explicit OnlineStoreImpl(GameProgress& progress, std::string_view publicityMessageId = {});

    bool Browse() override { return false; }
    bool RequestPublicityMessageCheck() override;
    bool IsPublicityMessageCheckDone() override;
    std::string GetPublicityMessageId() const override { return m_PublicityMessageId; }

    // Clears the id when the character it advertises is unlocked.
    void FilterPublicityMessage();

private:
    GameProgress& m_Progress;
    std::string m_PublicityMessageId;
};

} // namespace application
