#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/battle/BattlerNode.h"
#include "app/snapshot/BattleSceneArchiveData.h"
#include "app/snapshot/SerializeManager.h"

namespace snapshot_test {

// A block of the manager as a string (empty when the save answered false);
// the block itself is freed at once.
inline std::string TakeBlock(bool saved, std::uint8_t* block, std::int32_t length)
{
    std::string bytes;
    if (saved) bytes.assign(reinterpret_cast<const char*>(block), static_cast<std::size_t>(length));
    std::free(block);
    return bytes;
}

inline std::string SaveBattle()
{
    std::uint8_t* block = nullptr;
    std::int32_t length = 0;
    const bool saved = application::SerializeManager::GetInstance().SaveBattleScene(&block, &length);
    return TakeBlock(saved, block, length);
}

inline bool LoadBattle(const std::string& bytes)
{
    return application::SerializeManager::GetInstance().LoadBattleScene(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::int32_t>(bytes.size()));
}

// The running battle's record as archive kind 1 (text) or 2 (XML).
inline std::string WriteBattle(int kind)
{
    std::uint8_t* block = nullptr;
    std::int32_t length = 0;
    const application::BattleSceneArchiveData record =
        application::BattleSceneArchiveData::ForBattle(*application::BattlerNode::GetCurrent());
    const bool written =
        application::SerializeManager::GetInstance().WriteBattleSceneArchive(record, &block, &length, kind);
    return TakeBlock(written, block, length);
}

inline std::string SaveBattleXml() { return WriteBattle(application::SerializeManager::kArchiveXml); }

} // namespace snapshot_test
