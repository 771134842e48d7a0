#pragma once

#include "app/online/rollback/RollbackGame.h"

#include <cstdint>
#include <string>

namespace application {

// The game of a session that is never stepped (the spectator sessions): it
// saves and simulates nothing.
class IdleRollbackGame final : public RollbackGame {
public:
    std::string ChooseName() override { return {}; }
    bool SaveFrame(std::int32_t /*frameCount*/, SavedFrame& /*saved*/) override { return false; }
    bool LoadFrame(std::int32_t /*frameCount*/, const std::uint8_t* /*block*/, std::int32_t /*length*/) override
    {
        return false;
    }
    void FreeFrame(std::uint8_t* /*block*/) override {}
    void AdvanceFrame(std::int32_t /*frameCount*/) override {}
};

} // namespace application
