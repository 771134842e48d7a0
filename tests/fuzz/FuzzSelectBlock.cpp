// A character-select or order-select snapshot block (TARN_FUZZ_SELECT_SCENE
// names the scene) loaded through the snapshot manager while that scene
// runs. A refused block changes nothing the good block cannot put back: the
// good block taken at start loads again and saves the same bytes. An
// accepted block saves a block that its own reader accepts.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "FuzzQuietLog.h"
#include "FuzzSeedWriter.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/scene/SceneManager.h"
#include "app/scene/SceneRoot.h"
#include "app/snapshot/SerializeManager.h"

namespace {

using namespace application;

constexpr bool kCharacterSelect = std::string_view(TARN_FUZZ_SELECT_SCENE) == "character_select_scene";

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "FuzzSelectBlock %s: %s\n", TARN_FUZZ_SELECT_SCENE, what);
    std::abort();
}

bool Load(const std::string& block)
{
    SerializeManager& manager = SerializeManager::GetInstance();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(block.data());
    const auto length = static_cast<std::int32_t>(block.size());
    return kCharacterSelect ? manager.LoadCharacterSelectScene(bytes, length)
                            : manager.LoadOrderSelectScene(bytes, length);
}

std::string Save()
{
    SerializeManager& manager = SerializeManager::GetInstance();
    std::uint8_t* block = nullptr;
    std::int32_t length = 0;
    const bool saved = kCharacterSelect ? manager.SaveCharacterSelectScene(&block, &length)
                                        : manager.SaveOrderSelectScene(&block, &length);
    if (!saved) Fail("the scene does not save");
    std::string bytes(reinterpret_cast<const char*>(block), static_cast<std::size_t>(length));
    std::free(block);
    return bytes;
}

// The running scene and a profile in the middle of a selection.
const std::string& GoodBlock()
{
    static const std::string block = [] {
        auto scene = std::make_unique<SceneRoot>(TARN_FUZZ_SELECT_SCENE);
        scene->m_FlgRunning = true;
        SceneManager::GetInstance().GetSet(false).AddScene(std::move(scene));
        BattleProfile& profile = BattleProfile::GetInstance();
        profile.m_ArcadeSelectUITimeCounter.time = 12.5;
        profile.m_RandomSelectAvatarList = {4, 9, 17};
        profile.TeamAppendMember(0, 5, 1, false, false);
        profile.TeamAppendMember(1, 8, 2, false, true);
        return Save();
    }();
    return block;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tarn_fuzz::QuietLog();
    const std::string& block = GoodBlock();
    tarn_fuzz::WriteSeed("selecting", reinterpret_cast<const std::uint8_t*>(block.data()), block.size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tarn_fuzz::QuietLog();
    const std::string& good = GoodBlock();
    if (size > 0x7FFFFFFF) return 0;
    if (Load(std::string(reinterpret_cast<const char*>(data), size))) {
        if (!Load(Save())) Fail("an accepted block saves a block its reader refuses");
    }
    if (!Load(good)) Fail("the good block no longer loads");
    if (Save() != good) Fail("the good block saves otherwise");
    return 0;
}
