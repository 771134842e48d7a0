#pragma once

#include <cstddef>
#include <cstdint>

namespace application {

class BattleSceneArchiveData;

// Turns the running battle, character-select or order-select scene into an
// in-memory block and writes such a block back into the live objects, for
// the rollback of online matches. The block is a binary archive without
// header, allocated with malloc at exactly its length; the caller owns it
// and releases it with free. The manager keeps no state between calls.
//
// Every operation first checks that its scene is running ("battle_scene",
// "character_select_scene", "order_select_scene"). A save that cannot run
// answers false with a null block and length 0; a load that cannot run
// answers false and changes nothing. An archive error, a failed allocation
// or an archive above the 32-bit length is caught: the manager writes one
// "> SerializeManager: ..." line with the scene and the error and answers
// false. A load that stops part-way keeps what it read before the error (the
// battle's spawned objects are gone), so a caller must end the match after a
// failed battle load. Game thread only.
class SerializeManager {
public:
    // The archive kinds of WriteBattleSceneArchive.
    static constexpr int kArchiveBinary = 0;
    static constexpr int kArchiveText = 1;
    static constexpr int kArchiveXml = 2;

    static SerializeManager& GetInstance();

    virtual ~SerializeManager();
    SerializeManager(const SerializeManager&) = delete;
    SerializeManager& operator=(const SerializeManager&) = delete;

    bool SaveBattleScene(std::uint8_t** block, std::int32_t* length);
    bool LoadBattleScene(const std::uint8_t* block, std::int32_t length);
    bool SaveCharacterSelectScene(std::uint8_t** block, std::int32_t* length);
    bool LoadCharacterSelectScene(const std::uint8_t* block, std::int32_t length);
    bool SaveOrderSelectScene(std::uint8_t** block, std::int32_t* length);
    bool LoadOrderSelectScene(const std::uint8_t* block, std::int32_t length);

    // Writes the battle record as archive kind 0 (binary), 1 (text) or 2
    // (XML, rooted at "battle_scene"); any other kind answers false with the
    // outputs untouched. Only binary blocks are ever loaded.
    bool WriteBattleSceneArchive(const BattleSceneArchiveData& data, std::uint8_t** block, std::int32_t* length,
                                 int kind);

    // The running battle's hash-save, saved as SaveBattleScene saves: the
    // battle block with the members that only drawn frames change (the
    // objects' transform, colour and shake) written as zero, so that a state
    // hashes alike however many of its frames were drawn. The live objects
    // keep their members. Never loaded: it is only hashed.
    bool SaveBattleSceneHashBlock(std::uint8_t** block, std::int32_t* length);
    // The crc32 (zlib) of a block: the state hash of a saved frame.
    static std::uint32_t HashBlock(const std::uint8_t* block, std::size_t length) noexcept;

    // Whether a scene of this name is running (after-render set first).
    static bool IsSceneRunning(const char* sceneName);

private:
    SerializeManager() = default;
};

} // namespace application
