/*
 * Saves and loads the running battle, character-select and order-select scenes as memory blocks. A
 * scene save builds an archive record from the live game objects, writes it into one shared buffer
 * and then gives that buffer's memory to the caller. A load builds the same kind of record and
 * reads the block through it. SaveBlock and ReadBlock hold the try blocks around archive work, so
 * the public methods mostly choose the scene and the record. The hash-save also changes live
 * objects for the length of the save and puts them back before it returns.
 */
#include "app/snapshot/SerializeManager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <ostream>
#include <utility>
#include <vector>

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <zlib.h>

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjList.h"

#include "app/battle/BattlerNode.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/scene/SceneManager.h"
#include "app/scene/SceneRoot.h"
#include "app/scene/SceneSet.h"
#include "app/snapshot/BattleSceneArchiveData.h"
#include "app/snapshot/CharacterSelectSceneArchiveData.h"
#include "app/snapshot/OrderSelectSceneArchiveData.h"
#include "halde/HdBinaryBlockOArchive.h"
#include "halde/HdCheckedBinaryIArchive.h"
#include "halde/HdDebuggerLog.h"

namespace application {
namespace {

constexpr const char* kBattleScene = "battle_scene";
constexpr const char* kCharacterSelectScene = "character_select_scene";
constexpr const char* kOrderSelectScene = "order_select_scene";

void LogFailure(const char* operation, const char* scene, const char* error)
{
    halde::DebugLogPrintf("> SerializeManager: %s %s: %s\n", operation, scene, error);
}

// Room for a battle in mid-round with its projectiles.
constexpr std::size_t kWriteBufferSize = 128 * 1024;

// The one buffer every archive is written into, kept from save to save: a
// save neither builds a stream nor regrows a string.
halde::HdArchiveWriteBuffer& GetWriteBuffer()
{
    static halde::HdArchiveWriteBuffer buffer(kWriteBufferSize);
    return buffer;
}

// Writes `record` as archive `kind` into the shared buffer.
template <class Record>
void WriteArchive(Record& record, int kind, halde::HdArchiveWriteBuffer& buffer)
{
    // HandOutBlock takes the buffer's whole size as the length of this one archive, so each write
    // has to start at the front, also after an earlier write that threw half-way.
    buffer.Rewind();
    constexpr unsigned int kFlags = boost::archive::no_header;
    if (kind == SerializeManager::kArchiveBinary) {
        halde::HdBinaryBlockOArchive archive(buffer, kFlags);
        archive << record;
    } else if (kind == SerializeManager::kArchiveText) {
        // The archive is declared after the stream it refers to, so it is destroyed first, while
        // the stream still exists. Both are gone before HandOutBlock reads the size, so whatever
        // the archive's destructor writes is counted.
        std::ostream stream(&buffer);
        boost::archive::text_oarchive archive(stream, kFlags);
        archive << record;
    } else {
        std::ostream stream(&buffer);
        boost::archive::xml_oarchive archive(stream, kFlags);
        // An XML archive needs a name for each object it writes, so the record is wrapped in a
        // name-value pair; the binary and text archives take it bare.
        archive << boost::serialization::make_nvp("battle_scene", record);
    }
}

// Hands out the buffer's archive as a block of exactly its length: the
// buffer's own memory, so the archive is written once and never copied.
bool HandOutBlock(halde::HdArchiveWriteBuffer& buffer, std::uint8_t** block, std::int32_t* length,
                  const char* operation, const char* scene)
{
    const std::size_t size = buffer.GetSize();
    // The length is handed out as a signed 32-bit number: 2147483647 bytes still fit, while
    // 2147483648 would turn negative in the cast below. The test comes before TakeBlock, so a
    // refused archive leaves no block to be freed.
    if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        LogFailure(operation, scene, "the archive is longer than a block can be");
        return false;
    }
    char* taken = buffer.TakeBlock();
    // The outputs keep the null and 0 that SaveBlock gave them, because they are set only after
    // this test.
    if (taken == nullptr) {
        LogFailure(operation, scene, "no memory for the block");
        return false;
    }
    *block = reinterpret_cast<std::uint8_t*>(taken);
    *length = static_cast<std::int32_t>(size);
    return true;
}

// Runs `write` (which fills the shared buffer) and hands out its block; an
// error answers false with a null block and length 0.
template <class Write>
bool SaveBlock(const char* operation, const char* scene, std::uint8_t** block, std::int32_t* length, Write&& write)
{
    *block = nullptr;
    *length = 0;
    // The buffer is fetched inside the try because its first use constructs it, which may throw
    // for lack of memory. A static whose construction threw is constructed anew on the next call.
    try {
        halde::HdArchiveWriteBuffer& buffer = GetWriteBuffer();
        write(buffer);
        return HandOutBlock(buffer, block, length, operation, scene);
    } catch (const boost::archive::archive_exception& error) {
        LogFailure(operation, scene, error.what());
    } catch (const std::exception& error) {
        LogFailure(operation, scene, error.what());
    }
    // Reached only from the handlers above. An error thrown by `write` comes before the outputs
    // are filled, so they are still null and 0.
    return false;
}

// Reads the binary archive of `block` into `record`, in place from the
// caller's bytes; a damaged block is refused by the archive before it
// allocates. An error answers false.
template <class Record>
bool ReadBlock(const char* operation, const char* scene, const std::uint8_t* block, std::int32_t length,
               Record& record)
{
    try {
        // The length must already be positive, which the load methods check with IsLoadable: a
        // negative one would become a huge size in this cast.
        halde::HdCheckedBinaryIArchive archive(block, static_cast<std::size_t>(length), boost::archive::no_header);
        // What is read goes through the record while the archive is still being parsed. An error
        // further on does not undo the parts already read.
        archive >> record;
        return true;
    } catch (const boost::archive::archive_exception& error) {
        LogFailure(operation, scene, error.what());
    } catch (const std::exception& error) {
        LogFailure(operation, scene, error.what());
    }
    return false;
}

// Refuses a null pointer and a length of zero or less, such as the null block and length 0 of a
// failed save. It does not look at the bytes; a damaged archive is found only while ReadBlock
// reads it.
bool IsLoadable(const std::uint8_t* block, std::int32_t length) noexcept { return block != nullptr && length > 0; }

// The members of an object that only drawn frames set, kept aside while a
// hash-save writes them as zero.
struct DrawnMembers {
    // A plain pointer that does not keep the object alive: the object has to stay in existence
    // until RestoreDrawnMembers has run.
    AnimObj* m_Obj;
    halde::HdVector4 m_HSVA;
    halde::HdMatrix4 m_Transform;
    std::int32_t m_ShakeFrameCount;
    float m_ShakeParametric;
};

// Walks the animation list of each side and changes the live objects in place. Every call must be
// followed by RestoreDrawnMembers with the returned list, or the objects stay with a zero
// transform, colour and shake.
std::vector<DrawnMembers> ZeroDrawnMembers(BattlerNode& node)
{
    std::vector<DrawnMembers> kept;
    for (int side = 0; side < BattlerNode::kSideCount; ++side) {
        const AnimObjList& list = *node.GetPlayer(side).anim_list;
        for (AnimObj* obj = list.GetFirst(); obj; obj = list.GetNext(*obj)) {
            // The copy is taken before the zeroes are written. The values fill DrawnMembers in the
            // order its fields are declared, so a new field needs its place both here and in
            // RestoreDrawnMembers.
            kept.push_back({obj, obj->m_HSVA, obj->m_Transform, obj->m_ShakeFrameCount, obj->m_ShakeParametric});
            obj->m_HSVA = halde::HdVector4(0.0f, 0.0f, 0.0f, 0.0f);
            for (int row = 0; row < 4; ++row) {
                for (int column = 0; column < 4; ++column) obj->m_Transform(row, column) = 0.0f;
            }
            obj->m_ShakeFrameCount = 0;
            obj->m_ShakeParametric = 0.0f;
        }
    }
    return kept;
}

// Goes by the kept pointers and not by the lists, so no object may be destroyed between
// ZeroDrawnMembers and this call.
void RestoreDrawnMembers(const std::vector<DrawnMembers>& kept)
{
    for (const DrawnMembers& members : kept) {
        members.m_Obj->m_HSVA = members.m_HSVA;
        members.m_Obj->m_Transform = members.m_Transform;
        members.m_Obj->m_ShakeFrameCount = members.m_ShakeFrameCount;
        members.m_Obj->m_ShakeParametric = members.m_ShakeParametric;
    }
}

} // namespace

SerializeManager& SerializeManager::GetInstance()
{
    static SerializeManager instance;
    return instance;
}

SerializeManager::~SerializeManager() = default;

bool SerializeManager::IsSceneRunning(const char* sceneName)
{
    SceneManager& manager = SceneManager::GetInstance();
    // A scene that is found but not running does not end the search: the other set may hold a
    // running one of the same name.
    for (const bool afterRender : {true, false}) {
        const SceneRoot* scene = manager.GetSet(afterRender).FindScene(sceneName);
        if (scene != nullptr && scene->m_FlgRunning) return true;
    }
    return false;
}

// Both outputs must be valid pointers, as they are cleared before anything is checked; the early
// returns thus also answer with null and 0.
bool SerializeManager::SaveBattleScene(std::uint8_t** block, std::int32_t* length)
{
    *block = nullptr;
    *length = 0;
    if (!IsSceneRunning(kBattleScene)) return false;
    BattlerNode* battler = BattlerNode::GetCurrent();
    if (battler == nullptr) {
        LogFailure("SaveBattleScene", kBattleScene, "no battler node");
        return false;
    }
    // The record is built inside the callback, so that an exception from building it is caught by
    // SaveBlock just as one from writing it is.
    return SaveBlock("SaveBattleScene", kBattleScene, block, length, [battler](halde::HdArchiveWriteBuffer& buffer) {
        BattleSceneArchiveData record = BattleSceneArchiveData::ForBattle(*battler);
        WriteArchive(record, kArchiveBinary, buffer);
    });
}

bool SerializeManager::LoadBattleScene(const std::uint8_t* block, std::int32_t length)
{
    // These two refusals are silent, while a missing battler node is logged.
    if (!IsSceneRunning(kBattleScene) || !IsLoadable(block, length)) return false;
    BattlerNode* battler = BattlerNode::GetCurrent();
    if (battler == nullptr) {
        LogFailure("LoadBattleScene", kBattleScene, "no battler node");
        return false;
    }
    // The record is made for the battle running now, so a load needs a current battler node and
    // fills that one.
    BattleSceneArchiveData record = BattleSceneArchiveData::ForBattle(*battler);
    return ReadBlock("LoadBattleScene", kBattleScene, block, length, record);
}

bool SerializeManager::SaveCharacterSelectScene(std::uint8_t** block, std::int32_t* length)
{
    *block = nullptr;
    *length = 0;
    if (!IsSceneRunning(kCharacterSelectScene)) return false;
    return SaveBlock("SaveCharacterSelectScene", kCharacterSelectScene, block, length,
                     [](halde::HdArchiveWriteBuffer& buffer) {
                         // This scene has no node to look up: its record is made from the battle
                         // profile and the main random generator, and the load below builds it
                         // from the same two.
                         CharacterSelectSceneArchiveData record(BattleProfile::GetInstance(), MainRandom);
                         WriteArchive(record, kArchiveBinary, buffer);
                     });
}

bool SerializeManager::LoadCharacterSelectScene(const std::uint8_t* block, std::int32_t length)
{
    if (!IsSceneRunning(kCharacterSelectScene) || !IsLoadable(block, length)) return false;
    CharacterSelectSceneArchiveData record(BattleProfile::GetInstance(), MainRandom);
    return ReadBlock("LoadCharacterSelectScene", kCharacterSelectScene, block, length, record);
}

bool SerializeManager::SaveOrderSelectScene(std::uint8_t** block, std::int32_t* length)
{
    *block = nullptr;
    *length = 0;
    if (!IsSceneRunning(kOrderSelectScene)) return false;
    return SaveBlock("SaveOrderSelectScene", kOrderSelectScene, block, length, [](halde::HdArchiveWriteBuffer& buffer) {
        OrderSelectSceneArchiveData record(BattleProfile::GetInstance(), MainRandom);
        WriteArchive(record, kArchiveBinary, buffer);
    });
}

bool SerializeManager::LoadOrderSelectScene(const std::uint8_t* block, std::int32_t length)
{
    if (!IsSceneRunning(kOrderSelectScene) || !IsLoadable(block, length)) return false;
    // Has to match the record type and the arguments used in SaveOrderSelectScene, since the
    // binary archive is read back in the order it was written.
    OrderSelectSceneArchiveData record(BattleProfile::GetInstance(), MainRandom);
    return ReadBlock("LoadOrderSelectScene", kOrderSelectScene, block, length, record);
}

bool SerializeManager::WriteBattleSceneArchive(const BattleSceneArchiveData& data, std::uint8_t** block,
                                               std::int32_t* length, int kind)
{
    // WriteArchive treats whatever is neither binary nor text as XML, so without this test a kind
    // of 7 would yield an XML block.
    if (kind != kArchiveBinary && kind != kArchiveText && kind != kArchiveXml) return false;
    // The record comes from the caller, so no scene or battler node is looked up here. Capturing
    // it by reference is enough because SaveBlock runs the callback before it returns.
    return SaveBlock("WriteBattleSceneArchive", kBattleScene, block, length,
                     [&data, kind](halde::HdArchiveWriteBuffer& buffer) { WriteArchive(data, kind, buffer); });
}

bool SerializeManager::SaveBattleSceneHashBlock(std::uint8_t** block, std::int32_t* length)
{
    *block = nullptr;
    *length = 0;
    if (!IsSceneRunning(kBattleScene)) return false;
    BattlerNode* battler = BattlerNode::GetCurrent();
    if (battler == nullptr) {
        LogFailure("SaveBattleSceneHashBlock", kBattleScene, "no battler node");
        return false;
    }
    // From here to the restores at the end the live battle holds zeroed members, so no return may
    // be added in between.
    const std::vector<DrawnMembers> kept = ZeroDrawnMembers(*battler);
    // The skill-hit statistics count only the fighter of this program's own
    // player, so the two peers of a match hold different counts of the same
    // battle: they stay in the save (a rollback puts them back) but are
    // hashed as zero.
    BattleProfile& profile = BattleProfile::GetInstance();
    const BattleProfile::BattleSkillHitData statistics = std::exchange(profile.m_BattleSkillHitData, {});
    // SaveBlock answers false for a standard exception instead of letting it through, so the
    // restores below also run after a failed save.
    const bool saved = SaveBlock("SaveBattleSceneHashBlock", kBattleScene, block, length,
                                 [battler](halde::HdArchiveWriteBuffer& buffer) {
                                     BattleSceneArchiveData record = BattleSceneArchiveData::ForBattle(*battler);
                                     WriteArchive(record, kArchiveBinary, buffer);
                                 });
    profile.m_BattleSkillHitData = statistics;
    RestoreDrawnMembers(kept);
    return saved;
}

std::uint32_t SerializeManager::HashBlock(const std::uint8_t* block, std::size_t length) noexcept
{
    // zlib takes at most 32-bit lengths a call; blocks are far below that.
    uLong crc = crc32(0L, Z_NULL, 0);
    // The running crc goes into the next call, so the parts give the same result as one pass over
    // the whole block: 1073741825 bytes are taken as 1073741824 and then 1. With length 0 the
    // block is never read and the result is zlib's start value, 0.
    while (length > 0) {
        const uInt part = static_cast<uInt>(std::min<std::size_t>(length, 1u << 30));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(block), part);
        block += part;
        length -= part;
    }
    return static_cast<std::uint32_t>(crc);
}

} // namespace application
