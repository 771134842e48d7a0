// The archive form of animation objects in battle snapshots: one serialize
// body per type for saving and loading, instantiated for Boost's binary, text
// and XML archive pairs. Every member is a name-value pair named after the
// member (names appear only in the XML form) at the width the snapshot fixes,
// which is not always the width the object keeps in memory: such members go
// through a value of the archived type. Every class has version 0, Boost's
// default class traits and no export key; only the two fighter hook classes
// are registered for pointers, so hooks are the only tracked objects.
// Nothing here catches: a malformed archive throws out of the load.

#include "app/anim/AnimObjArchive.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/set.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <boost/uuid/uuid_serialize.hpp>

#include "app/anim/AnimEnvironment.h"
#include "app/anim/AnimObjHookClass.h"
#include "app/anim/AnimObjIdentity.h"
#include "app/anim/AnimObjList.h"
#include "app/anim/AnimObjLoadIndex.h"
#include "app/collision/Rect.h"
#include "app/script/LuaState.h"
#include "halde/HdArchiveAs.h"
#include "halde/HdBinaryBlockOArchive.h"
#include "halde/HdBlockCursor.h"
#include "halde/HdCheckedBinaryIArchive.h"
#include "halde/HdMathArchive.h"
#include "halde/HdPoint3.h"

using boost::serialization::make_nvp;

namespace application {

namespace {

constexpr const char* kOtherHookType = "OtherType";
constexpr const char* kNoHookType = "Null";

constexpr std::int32_t kCreatedAsDerivedObject = 1;
constexpr std::int32_t kCreatedAsEffect = 2;

// An identity: 16 raw bytes in binary archives, 36 characters in the others.
template <class Archive>
void ArchiveUuid(Archive& archive, const char* name, AnimObjIdentity::Uuid& member)
{
    boost::uuids::uuid uuid{};
    std::copy(member.begin(), member.end(), uuid.begin());
    archive& make_nvp(name, uuid);
    if constexpr (Archive::is_loading::value) std::copy(uuid.begin(), uuid.end(), member.begin());
}

// The name written before the hook of the given class.
const char* GetHookType(const AnimObjHookClass* hookClass, const AnimObjHook* hook)
{
    if (!hook) return kNoHookType;
    if (hookClass) return hookClass->GetName();
    return kOtherHookType;
}

bool IsNil(const AnimObjIdentity::Uuid& uuid)
{
    return std::all_of(uuid.begin(), uuid.end(), [](std::uint8_t byte) { return byte == 0; });
}

// The object that made a stored object: by identity in the load's index
// (when the battle installed it, both sides), else in the battle, and for an
// effect that does not follow its maker, the first object of the battle
// that has the maker's bank.
AnimObj* FindMaker(const AnimObjLoadIndex& index, bool battleWide, const AnimObjIdentity::Uuid& parent,
                   const AnimObj::CreateObjectInfo& info)
{
    if (IsNil(parent)) return nullptr;
    if (AnimObj* obj = index.Find(parent)) return obj;
    AnimEnvironment& battle = AnimEnvironment::Get();
    if (!battleWide) {
        if (AnimObj* obj = battle.FindBattleObjectByUuid(parent)) return obj;
    }
    if (info.m_CreateType == kCreatedAsEffect && !info.m_CreateFlgParentFollow) {
        bool isEffectBank = false;
        return battle.FindBattleObjectByName(info.m_CreateBankName, isEffectBank);
    }
    return nullptr;
}

bool IsMadeTheSameWay(const AnimObj::CreateObjectInfo& a, const AnimObj::CreateObjectInfo& b)
{
    return a.m_CreateType == b.m_CreateType && a.m_CreateBankName == b.m_CreateBankName &&
           a.m_CreateX == b.m_CreateX && a.m_CreateY == b.m_CreateY && a.m_CreateAnimIndex == b.m_CreateAnimIndex &&
           a.m_CreateFlgParentFollow == b.m_CreateFlgParentFollow &&
           a.m_CreateIgnoreWeakPause == b.m_CreateIgnoreWeakPause &&
           a.m_CreateDerivedEffectScope == b.m_CreateDerivedEffectScope &&
           a.m_CreateDerivedEffectOpt == b.m_CreateDerivedEffectOpt &&
           a.m_CreateDerivedEffectKilledBank == b.m_CreateDerivedEffectKilledBank &&
           a.m_CreateDerivedEffectKilledAnim == b.m_CreateDerivedEffectKilledAnim &&
           a.m_CreateDerivedObjectName == b.m_CreateDerivedObjectName &&
           a.m_CreateDerivedObjectAutoAttackRefresh == b.m_CreateDerivedObjectAutoAttackRefresh;
}

// A live object of the stored identity is kept for the stored object when it
// is a body the block keeps as a body, or was made by the same maker in the
// same way: then it is what making it again would give, and the record read
// into it makes the rest equal.
bool CanKeep(const AnimObj& obj, const AnimObjIdentity::Uuid& parent, const AnimObj::CreateObjectInfo& info,
             const AnimObj* maker)
{
    if (IsNil(obj.m_ParentUUID)) return IsNil(parent);
    return maker && obj.AnimObjLink::IsLinked() && obj.m_ParentUUID == parent && obj.GetParent() == maker &&
           IsMadeTheSameWay(obj.m_CreateObjectInfo, info);
}

// Has the maker make the object again as it was made; the new object is
// linked right behind its maker. Null when the record names no way of
// making it or the maker makes none.
AnimObj* MakeAgain(AnimObj& maker, const AnimObj::CreateObjectInfo& info)
{
    // An unlinked maker keeps nothing it makes.
    if (!maker.AnimObjLink::IsLinked()) return nullptr;
    AnimObjLink* const before = maker.GetNextLink();
    if (info.m_CreateType == kCreatedAsDerivedObject) {
        maker.CreateDerivedObject(info.m_CreateDerivedObjectName.c_str(), info.m_CreateDerivedObjectAutoAttackRefresh,
                                  info.m_CreateIgnoreWeakPause, info.m_CreateX, info.m_CreateY);
    } else if (info.m_CreateType == kCreatedAsEffect) {
        maker.CreateEffectObject(info.m_CreateDerivedEffectScope, info.m_CreateAnimIndex, info.m_CreateX,
                                 info.m_CreateY, info.m_CreateDerivedEffectOpt, info.m_CreateFlgParentFollow,
                                 info.m_CreateIgnoreWeakPause, info.m_CreateDerivedEffectKilledBank,
                                 info.m_CreateDerivedEffectKilledAnim);
    } else {
        return nullptr;
    }
    AnimObjLink* const after = maker.GetNextLink();
    if (after == before) return nullptr;
    return static_cast<AnimObj*>(after);
}

// The override table is rebuilt from the loaded history, in its order.
void RebuildOverrides(AnimObj& obj)
{
    obj.ClearOverrides();
    lua_State* L = obj.GetLuaState();
    if (!L) return;
    for (const AnimObj::OverrideTransitionInfo& entry : obj.m_SetOverrideTransitionHistory) {
        const int top = lua_gettop(L);
        obj.RestoreOverride(L, entry.m_OverrideTableIndex, entry.m_OverrideFuncName, entry.m_OverrideFuncArg);
        lua_settop(L, top);
    }
}

// The block archive's form of an object's record from "m_CurrentAction" on:
// the bytes Boost's binary archive writes for those members, written through
// a cursor into room reserved once for the whole record instead of one
// archive call per member. It is used once the archive has written the class
// information of the record's three containers (the first object goes
// through Boost and writes it).
class AnimObjBlockWriter : private halde::HdBlockWriteCursor {
public:
    static bool CanWrite(const halde::HdBinaryBlockOArchive& archive) noexcept
    {
        return archive.IsWrittenUntracked<std::vector<AnimObj::CollisionParam>>() &&
               archive.IsWrittenUntracked<std::set<std::int32_t>>() &&
               archive.IsWrittenUntracked<std::vector<AnimObj::OverrideTransitionInfo>>();
    }

    // The list's entry before an object's record: "UUID", "ParentUUID" and
    // "CreateObjectInfo". CreateObjectInfo is plain, so this needs no class
    // information written before.
    static void WriteEntryHead(halde::HdBinaryBlockOArchive& archive, const AnimObj& obj)
    {
        const AnimObj::CreateObjectInfo& info = obj.m_CreateObjectInfo;
        AnimObjBlockWriter writer(archive, kFixedBound + info.m_CreateBankName.size() +
                                              info.m_CreateDerivedObjectName.size());
        writer.PutBytes(obj.m_UUID.data(), obj.m_UUID.size());
        writer.PutBytes(obj.m_ParentUUID.data(), obj.m_ParentUUID.size());
        writer.WriteCreateObjectInfo(info);
        writer.Commit();
    }

    static void Write(halde::HdBinaryBlockOArchive& archive, const AnimObj& obj)
    {
        AnimObjBlockWriter writer(archive, GetBound(obj));
        writer.WriteRecord(obj);
        writer.Commit();
    }

private:
    // Above the bytes of the record's members of fixed width (about 480).
    static constexpr std::size_t kFixedBound = 640;

    AnimObjBlockWriter(halde::HdBinaryBlockOArchive& archive, std::size_t bound) : HdBlockWriteCursor(archive, bound)
    {
    }

    static std::size_t GetBound(const AnimObj& obj) noexcept
    {
        std::size_t bytes = kFixedBound + obj.m_CreateObjectInfo.m_CreateBankName.size() +
                            obj.m_CreateObjectInfo.m_CreateDerivedObjectName.size() +
                            obj.m_CollisionStack.size() * sizeof(AnimObj::CollisionParam) +
                            obj.m_EventPool.size() * sizeof(std::int32_t);
        for (const AnimObj::OverrideTransitionInfo& entry : obj.m_SetOverrideTransitionHistory) {
            bytes += 2 * sizeof(std::int32_t) + kStringHeadBytes + entry.m_OverrideFuncName.size();
        }
        return bytes;
    }

    void WriteRecord(const AnimObj& obj) noexcept;
    void WriteCreateObjectInfo(const AnimObj::CreateObjectInfo& info) noexcept;
};

void AnimObjBlockWriter::WriteRecord(const AnimObj& obj) noexcept
{
    Put(obj.m_CurrentAction);
    Put(obj.m_ActionCellIndex);
    Put(obj.m_MaxCellIndex);
    Put(obj.m_NextTime);
    Put(static_cast<std::uint32_t>(obj.m_ActionStepExpandTime));
    Put(obj.m_ActionTime);
    Put(obj.m_CurrentState);
    Put(obj.m_CurrentTransition);
    Put(obj.m_LastAppliedEvent1);
    Put(obj.m_LastAppliedEvent2);
    Put(obj.m_LastTopEvent);
    PutBool(obj.m_IsChangedTransition1);
    PutBool(obj.m_IsChangedTransition2);
    // A fixed array: its count, then each variable.
    Put<std::size_t>(obj.m_AnimVariableSet.size());
    for (const AnimObj::AnimVariable& variable : obj.m_AnimVariableSet) {
        Put(variable.m_Value);
        Put(variable.m_ModifierIndex);
    }
    Put(obj.m_CurrentActionAttackResult);
    Put(obj.m_ActionCategory);
    PutVector(obj.m_Position);
    PutVector(obj.m_Velocity);
    PutVector(obj.m_Flip);
    Put(obj.m_HSVA.m_Impl.x);
    Put(obj.m_HSVA.m_Impl.y);
    Put(obj.m_HSVA.m_Impl.z);
    Put(obj.m_HSVA.m_Impl.w);
    // float[4][4]: the count of rows, then each row as a count and its floats.
    Put<std::size_t>(4);
    for (const auto& row : obj.m_Transform.m_Impl.m) {
        Put<std::size_t>(4);
        PutBytes(row, sizeof(row));
    }
    PutVector(obj.m_MarkPosition);
    Put(obj.m_MoveVxIndex);
    Put(obj.m_MoveVyIndex);
    PutCollectionHead(obj.m_CollisionStack.size());
    for (const AnimObj::CollisionParam& param : obj.m_CollisionStack) {
        PutBytes(param.m_Rect, sizeof(param.m_Rect));
        Put(param.m_RParam.m_BankID);
        Put(param.m_RParam.m_ParamIndex);
    }
    PutCollectionHead(obj.m_EventPool.size());
    for (const std::int32_t event : obj.m_EventPool) Put(event);
    Put(obj.m_CollisionGroup);
    Put(static_cast<std::uint32_t>(obj.m_FreezeCount));
    Put(static_cast<std::uint32_t>(obj.m_ShakeFrameCount));
    Put(static_cast<std::uint32_t>(obj.m_FreezeUpdateMoveFuncCount));
    Put(obj.m_ShakeParametric);
    Put(obj.m_UserAlpha);
    Put(obj.m_DeferredCameraZoom);
    Put(obj.m_DeferredCameraZoomFocus);
    Put(static_cast<std::uint16_t>(obj.m_DeferredCameraZoomTime));
    Put(obj.m_OpponentDependFlip);
    Put(static_cast<std::uint32_t>(obj.m_UserVariable));
    Put(obj.m_AutoKillOption);
    Put(obj.m_ActionStepRate);
    Put(static_cast<std::uint32_t>(obj.m_ActionStepMul));
    PutBool(obj.m_FlgSleeping);
    PutBool(obj.m_FlgIgnoreWeakPause);
    PutBool(obj.m_FlgFreezing);
    PutBool(obj.m_FlgFreezeFrame);
    PutBool(obj.m_FlgAutoKill);
    PutBool(obj.m_FlgAutoAttackRefresh);
    PutBool(obj.m_FlgParentNewAction);
    PutBool(obj.m_FlgParentFollow);
    PutBool(obj.m_FlgStealthAction);
    PutBool(obj.m_FlgFullTimeAttackRefreshAction);
    PutBool(obj.m_FlgDebug);
    PutBool(obj.m_FlgIgnoreWeakPause_Always);
    PutBool(obj.m_FlgFixAutoKill);
    PutBool(obj.m_FlgComboLimitRateFixAction);
    PutBool(obj.m_FlgUpScopeBankCreated);
    PutBool(obj.m_FlgGreenFireEffect);
    Put(obj.m_CreateEffect_BankId_AfterKilled);
    Put(obj.m_CreateEffect_AnimId_AfterKilled);
    PutBytes(obj.m_UUID.data(), obj.m_UUID.size());
    PutBytes(obj.m_ParentUUID.data(), obj.m_ParentUUID.size());
    WriteCreateObjectInfo(obj.m_CreateObjectInfo);
    PutCollectionHead(obj.m_SetOverrideTransitionHistory.size());
    for (const AnimObj::OverrideTransitionInfo& entry : obj.m_SetOverrideTransitionHistory) {
        Put(entry.m_OverrideTableIndex);
        PutString(entry.m_OverrideFuncName);
        Put(entry.m_OverrideFuncArg);
    }
}

void AnimObjBlockWriter::WriteCreateObjectInfo(const AnimObj::CreateObjectInfo& info) noexcept
{
    Put(info.m_CreateType);
    PutString(info.m_CreateBankName);
    Put(info.m_CreateX);
    Put(info.m_CreateY);
    Put(info.m_CreateAnimIndex);
    PutBool(info.m_CreateFlgParentFollow);
    PutBool(info.m_CreateIgnoreWeakPause);
    Put(info.m_CreateDerivedEffectScope);
    Put(info.m_CreateDerivedEffectOpt);
    Put(info.m_CreateDerivedEffectKilledBank);
    Put(info.m_CreateDerivedEffectKilledAnim);
    PutString(info.m_CreateDerivedObjectName);
    PutBool(info.m_CreateDerivedObjectAutoAttackRefresh);
}

// The checked block reader's form of the same members: read through a local
// cursor with the archive's checks (a cut block, a float out of the game's
// range, a bool neither 0 nor 1, a string or count longer than the block, an
// array count above the array's size are refused as the archive refuses
// them), and leaving the members as Boost's load leaves them. Used once the
// block's first object has had the class information of the record's three
// containers read, and only when it said untracked.
class AnimObjBlockReader : private halde::HdBlockReadCursor {
public:
    static bool CanRead(const halde::HdCheckedBinaryIArchive& archive) noexcept
    {
        return archive.IsReadUntracked<std::vector<AnimObj::CollisionParam>>() &&
               archive.IsReadUntracked<std::set<std::int32_t>>() &&
               archive.IsReadUntracked<std::vector<AnimObj::OverrideTransitionInfo>>();
    }

    static void Read(halde::HdCheckedBinaryIArchive& archive, AnimObj& obj)
    {
        AnimObjBlockReader reader(archive);
        reader.ReadRecord(obj);
        reader.Finish();
    }

private:
    explicit AnimObjBlockReader(halde::HdCheckedBinaryIArchive& archive) noexcept : HdBlockReadCursor(archive) {}

    void ReadRecord(AnimObj& obj);
    void ReadVariables(AnimObj::AnimVariableSet& variables);
    void ReadTransform(halde::HdMatrix4& matrix);
    void ReadContainers(AnimObj& obj);
    void ReadFlags(AnimObj& obj);
    void ReadCreateObjectInfo(AnimObj::CreateObjectInfo& info);
};

void AnimObjBlockReader::ReadRecord(AnimObj& obj)
{
    TakeInto(obj.m_CurrentAction);
    TakeInto(obj.m_ActionCellIndex);
    TakeInto(obj.m_MaxCellIndex);
    TakeInto(obj.m_NextTime);
    obj.m_ActionStepExpandTime = static_cast<std::int32_t>(Take<std::uint32_t>());
    TakeInto(obj.m_ActionTime);
    TakeInto(obj.m_CurrentState);
    TakeInto(obj.m_CurrentTransition);
    TakeInto(obj.m_LastAppliedEvent1);
    TakeInto(obj.m_LastAppliedEvent2);
    TakeInto(obj.m_LastTopEvent);
    obj.m_IsChangedTransition1 = TakeBool();
    obj.m_IsChangedTransition2 = TakeBool();
    ReadVariables(obj.m_AnimVariableSet);
    TakeInto(obj.m_CurrentActionAttackResult);
    TakeInto(obj.m_ActionCategory);
    TakeVector(obj.m_Position);
    TakeVector(obj.m_Velocity);
    TakeVector(obj.m_Flip);
    obj.m_HSVA.m_Impl.x = TakeFloat();
    obj.m_HSVA.m_Impl.y = TakeFloat();
    obj.m_HSVA.m_Impl.z = TakeFloat();
    obj.m_HSVA.m_Impl.w = TakeFloat();
    ReadTransform(obj.m_Transform);
    TakeVector(obj.m_MarkPosition);
    TakeInto(obj.m_MoveVxIndex);
    TakeInto(obj.m_MoveVyIndex);
    ReadContainers(obj);
    TakeInto(obj.m_CollisionGroup);
    obj.m_FreezeCount = static_cast<std::int32_t>(Take<std::uint32_t>());
    obj.m_ShakeFrameCount = static_cast<std::int32_t>(Take<std::uint32_t>());
    obj.m_FreezeUpdateMoveFuncCount = static_cast<std::int32_t>(Take<std::uint32_t>());
    obj.m_ShakeParametric = TakeFloat();
    obj.m_UserAlpha = TakeFloat();
    TakeInto(obj.m_DeferredCameraZoom);
    TakeInto(obj.m_DeferredCameraZoomFocus);
    obj.m_DeferredCameraZoomTime = static_cast<std::int16_t>(Take<std::uint16_t>());
    TakeInto(obj.m_OpponentDependFlip);
    obj.m_UserVariable = static_cast<std::int32_t>(Take<std::uint32_t>());
    TakeInto(obj.m_AutoKillOption);
    TakeInto(obj.m_ActionStepRate);
    obj.m_ActionStepMul = static_cast<std::int32_t>(Take<std::uint32_t>());
    ReadFlags(obj);
    TakeInto(obj.m_CreateEffect_BankId_AfterKilled);
    TakeInto(obj.m_CreateEffect_AnimId_AfterKilled);
    TakeBytes(obj.m_UUID.data(), obj.m_UUID.size());
    TakeBytes(obj.m_ParentUUID.data(), obj.m_ParentUUID.size());
    ReadCreateObjectInfo(obj.m_CreateObjectInfo);
    std::vector<AnimObj::OverrideTransitionInfo>& history = obj.m_SetOverrideTransitionHistory;
    history.resize(TakeCollectionHead());
    for (AnimObj::OverrideTransitionInfo& entry : history) {
        TakeInto(entry.m_OverrideTableIndex);
        TakeString(entry.m_OverrideFuncName);
        TakeInto(entry.m_OverrideFuncArg);
    }
}

// A shorter stored array loads only its variables; the set changes only once
// the whole array is read.
void AnimObjBlockReader::ReadVariables(AnimObj::AnimVariableSet& variables)
{
    AnimObj::AnimVariableSet items = variables;
    const std::size_t count = TakeArrayCount(items.size());
    for (std::size_t i = 0; i < count; ++i) {
        items[i].m_Value = TakeFloat();
        TakeInto(items[i].m_ModifierIndex);
    }
    variables = items;
}

// Rows, then each row's floats, each with its count.
void AnimObjBlockReader::ReadTransform(halde::HdMatrix4& matrix)
{
    auto& rows = matrix.m_Impl.m;
    const std::size_t rowCount = TakeArrayCount(std::size(rows));
    for (std::size_t row = 0; row < rowCount; ++row) {
        const std::size_t count = TakeArrayCount(std::size(rows[row]));
        for (std::size_t column = 0; column < count; ++column) rows[row][column] = TakeFloat();
    }
}

void AnimObjBlockReader::ReadContainers(AnimObj& obj)
{
    obj.m_CollisionStack.resize(TakeCollectionHead());
    for (AnimObj::CollisionParam& param : obj.m_CollisionStack) {
        for (float& side : param.m_Rect) side = TakeFloat();
        TakeInto(param.m_RParam.m_BankID);
        TakeInto(param.m_RParam.m_ParamIndex);
    }
    obj.m_EventPool.clear();
    const std::size_t events = TakeCollectionHead();
    for (std::size_t i = 0; i < events; ++i) obj.m_EventPool.insert(obj.m_EventPool.end(), Take<std::int32_t>());
}

void AnimObjBlockReader::ReadFlags(AnimObj& obj)
{
    obj.m_FlgSleeping = TakeBool();
    obj.m_FlgIgnoreWeakPause = TakeBool();
    obj.m_FlgFreezing = TakeBool();
    obj.m_FlgFreezeFrame = TakeBool();
    obj.m_FlgAutoKill = TakeBool();
    obj.m_FlgAutoAttackRefresh = TakeBool();
    obj.m_FlgParentNewAction = TakeBool();
    obj.m_FlgParentFollow = TakeBool();
    obj.m_FlgStealthAction = TakeBool();
    obj.m_FlgFullTimeAttackRefreshAction = TakeBool();
    obj.m_FlgDebug = TakeBool();
    obj.m_FlgIgnoreWeakPause_Always = TakeBool();
    obj.m_FlgFixAutoKill = TakeBool();
    obj.m_FlgComboLimitRateFixAction = TakeBool();
    obj.m_FlgUpScopeBankCreated = TakeBool();
    obj.m_FlgGreenFireEffect = TakeBool();
}

void AnimObjBlockReader::ReadCreateObjectInfo(AnimObj::CreateObjectInfo& info)
{
    TakeInto(info.m_CreateType);
    TakeString(info.m_CreateBankName);
    info.m_CreateX = TakeFloat();
    info.m_CreateY = TakeFloat();
    TakeInto(info.m_CreateAnimIndex);
    info.m_CreateFlgParentFollow = TakeBool();
    info.m_CreateIgnoreWeakPause = TakeBool();
    TakeInto(info.m_CreateDerivedEffectScope);
    TakeInto(info.m_CreateDerivedEffectOpt);
    TakeInto(info.m_CreateDerivedEffectKilledBank);
    TakeInto(info.m_CreateDerivedEffectKilledAnim);
    TakeString(info.m_CreateDerivedObjectName);
    info.m_CreateDerivedObjectAutoAttackRefresh = TakeBool();
}

// The record of a list's head link; saving and loading differ.
class AnimObjLinkRecord {
public:
    explicit AnimObjLinkRecord(AnimObjList& list) : m_List(&list) {}

    template <class Archive>
    void save(Archive& archive, unsigned int /*version*/) const
    {
        std::uint32_t count = static_cast<std::uint32_t>(m_List->Count());
        archive << make_nvp("count", count);
        for (AnimObj* obj = m_List->GetFirst(); obj; obj = m_List->GetNext(*obj)) {
            if constexpr (std::is_same_v<Archive, halde::HdBinaryBlockOArchive>) {
                AnimObjBlockWriter::WriteEntryHead(archive, *obj);
                archive << make_nvp("AnimObj", *obj);
                continue;
            }
            ArchiveUuid(archive, "UUID", obj->m_UUID);
            ArchiveUuid(archive, "ParentUUID", obj->m_ParentUUID);
            archive << make_nvp("CreateObjectInfo", obj->m_CreateObjectInfo);
            archive << make_nvp("AnimObj", *obj);
        }
    }

    template <class Archive>
    void load(Archive& archive, unsigned int /*version*/)
    {
        std::uint32_t count = 0;
        archive >> make_nvp("count", count);
        AnimObjLoadIndex* const installed = AnimObjLoadIndex::GetInstalled();
        AnimObjLoadIndex own;
        if (!installed) own.Add(*m_List);
        AnimObjLoadIndex& index = installed ? *installed : own;
        // Each restored object goes right behind the one restored before it,
        // so the list ends in the stored order.
        AnimObjLink* last = &m_List->GetHead();
        for (std::uint32_t i = 0; i < count; ++i) {
            AnimObjIdentity::Uuid uuid{};
            AnimObjIdentity::Uuid parent{};
            AnimObj::CreateObjectInfo info;
            ArchiveUuid(archive, "UUID", uuid);
            ArchiveUuid(archive, "ParentUUID", parent);
            archive >> make_nvp("CreateObjectInfo", info);
            AnimObj* const maker = FindMaker(index, installed != nullptr, parent, info);
            AnimObj* obj = index.Find(uuid);
            // In the battle's load the objects not kept are deleted at its
            // end; a list loaded on its own deletes nothing, so it keeps
            // whatever object has the identity.
            if (obj && installed && !CanKeep(*obj, parent, info, maker)) obj = nullptr;
            if (!obj && maker) obj = MakeAgain(*maker, info);
            if (!obj) {
                AnimObj dropped;
                archive >> make_nvp("AnimObj", dropped);
                continue;
            }
            archive >> make_nvp("AnimObj", *obj);
            // A made object has its stored identity only now.
            index.Set(*obj);
            index.MarkLoaded(*obj);
            // (A damaged block may name the object just restored again.)
            if (obj != last && obj->AnimObjLink::GetPrevLink() != last) {
                obj->AnimObjLink::Unlink();
                last->InsertAfter(*obj);
            }
            last = obj;
            RebuildOverrides(*obj);
        }
    }

    BOOST_SERIALIZATION_SPLIT_MEMBER()

private:
    AnimObjList* m_List;
};

} // namespace
} // namespace application

HD_ARCHIVE_PLAIN(application::AnimObjLinkRecord)

namespace application {

template <class Archive>
void AnimObj::AnimVariable::serialize(Archive& archive, unsigned int /*version*/)
{
    archive& make_nvp("value", m_Value);
    archive& make_nvp("modifier_index", m_ModifierIndex);
}

// Through a plain array, so that the variables take Boost's fixed-array form
// with its count check; a short load keeps the variables it does not reach.
template <class Archive>
void AnimObj::AnimVariableSet::serialize(Archive& archive, unsigned int /*version*/)
{
    AnimVariable items[kVariableCount];
    std::copy(begin(), end(), items);
    archive& make_nvp("item", items);
    std::copy(std::begin(items), std::end(items), begin());
}

template <class Archive>
void AnimObj::CollisionParam::serialize(Archive& archive, unsigned int /*version*/)
{
    collision::Rect rect{m_Rect[0], m_Rect[1], m_Rect[2], m_Rect[3]};
    archive& make_nvp("rect", rect);
    if constexpr (Archive::is_loading::value) {
        m_Rect[0] = rect.x;
        m_Rect[1] = rect.y;
        m_Rect[2] = rect.w;
        m_Rect[3] = rect.h;
    }
    archive& make_nvp("rparam", m_RParam);
}

template <class Archive>
void AnimObj::OverrideTransitionInfo::serialize(Archive& archive, unsigned int /*version*/)
{
    archive& make_nvp("override_table_index", m_OverrideTableIndex);
    archive& make_nvp("override_func_name", m_OverrideFuncName);
    archive& make_nvp("override_func_arg", m_OverrideFuncArg);
}

template <class Archive>
void AnimObj::CreateObjectInfo::serialize(Archive& archive, unsigned int /*version*/)
{
    archive& make_nvp("m_CreateType", m_CreateType);
    archive& make_nvp("m_CreateBankName", m_CreateBankName);
    archive& make_nvp("m_CreateX", m_CreateX);
    archive& make_nvp("m_CreateY", m_CreateY);
    archive& make_nvp("m_CreateAnimIndex", m_CreateAnimIndex);
    archive& make_nvp("m_CreateFlgParentFollow", m_CreateFlgParentFollow);
    archive& make_nvp("m_CreateIgnoreWeakPause", m_CreateIgnoreWeakPause);
    archive& make_nvp("m_CreateDerivedEffectScope", m_CreateDerivedEffectScope);
    archive& make_nvp("m_CreateDerivedEffectOpt", m_CreateDerivedEffectOpt);
    archive& make_nvp("m_CreateDerivedEffectKilledBank", m_CreateDerivedEffectKilledBank);
    archive& make_nvp("m_CreateDerivedEffectKilledAnim", m_CreateDerivedEffectKilledAnim);
    archive& make_nvp("m_CreateDerivedObjectName", m_CreateDerivedObjectName);
    archive& make_nvp("m_CreateDerivedObjectAutoAttackRefresh", m_CreateDerivedObjectAutoAttackRefresh);
}

template <class Archive>
void AnimObj::SerializeHook(Archive& archive)
{
    // The hook is written in place after its type's name, never through a
    // pointer, so no class needs registering with the archive.
    if constexpr (Archive::is_saving::value) {
        const AnimObjHookClass* const hookClass = AnimObjHookClass::FindOf(m_Hook.Get());
        const std::string type = GetHookType(hookClass, m_Hook.Get());
        archive << make_nvp("m_HookType", type);
        if (hookClass) hookClass->Save(archive, *m_Hook);
    } else {
        std::string type;
        archive >> make_nvp("m_HookType", type);
        if (const AnimObjHookClass* hookClass = AnimObjHookClass::FindByName(type)) {
            hookClass->Load(archive, m_Hook.Get());
        }
    }
}

// Each one-bit flag travels as a bool of its own and is stored back into its
// bit alone.
#define TARN_ARCHIVE_FLAG(flag)                                           \
    {                                                                     \
        bool value = flag;                                                \
        archive& make_nvp(#flag, value);                                  \
        if constexpr (Archive::is_loading::value) flag = value;           \
    }

template <class Archive>
void AnimObj::serialize(Archive& archive, unsigned int /*version*/)
{
    archive& make_nvp("m_ObjName", m_ObjName);
    SerializeHook(archive);
    if constexpr (std::is_same_v<Archive, halde::HdBinaryBlockOArchive>) {
        if (AnimObjBlockWriter::CanWrite(archive)) {
            AnimObjBlockWriter::Write(archive, *this);
            return;
        }
    }
    if constexpr (std::is_same_v<Archive, halde::HdCheckedBinaryIArchive>) {
        if (AnimObjBlockReader::CanRead(archive)) {
            AnimObjBlockReader::Read(archive, *this);
            return;
        }
    }
    archive& make_nvp("m_CurrentAction", m_CurrentAction);
    archive& make_nvp("m_ActionCellIndex", m_ActionCellIndex);
    archive& make_nvp("m_MaxCellIndex", m_MaxCellIndex);
    archive& make_nvp("m_NextTime", m_NextTime);
    halde::ArchiveAs<std::uint32_t>(archive, "m_ActionStepExpandTime", m_ActionStepExpandTime);
    archive& make_nvp("m_ActionTime", m_ActionTime);
    archive& make_nvp("m_CurrentState", m_CurrentState);
    archive& make_nvp("m_CurrentTransition", m_CurrentTransition);
    archive& make_nvp("m_LastAppliedEvent1", m_LastAppliedEvent1);
    archive& make_nvp("m_LastAppliedEvent2", m_LastAppliedEvent2);
    archive& make_nvp("m_LastTopEvent", m_LastTopEvent);
    archive& make_nvp("m_IsChangedTransition1", m_IsChangedTransition1);
    archive& make_nvp("m_IsChangedTransition2", m_IsChangedTransition2);
    archive& make_nvp("m_AnimVariableSet", m_AnimVariableSet);
    archive& make_nvp("m_CurrentActionAttackResult", m_CurrentActionAttackResult);
    archive& make_nvp("m_ActionCategory", m_ActionCategory);
    halde::ArchiveAsPoint(archive, "m_Position", m_Position);
    archive& make_nvp("m_Velocity", m_Velocity);
    archive& make_nvp("m_Flip", m_Flip);
    archive& make_nvp("m_HSVA", m_HSVA);
    archive& make_nvp("m_Transform", m_Transform);
    halde::ArchiveAsPoint(archive, "m_MarkPosition", m_MarkPosition);
    archive& make_nvp("m_MoveVxIndex", m_MoveVxIndex);
    archive& make_nvp("m_MoveVyIndex", m_MoveVyIndex);
    archive& make_nvp("m_CollisionStack", m_CollisionStack);
    archive& make_nvp("m_EventPool", m_EventPool);
    archive& make_nvp("m_CollisionGroup", m_CollisionGroup);
    halde::ArchiveAs<std::uint32_t>(archive, "m_FreezeCount", m_FreezeCount);
    halde::ArchiveAs<std::uint32_t>(archive, "m_ShakeFrameCount", m_ShakeFrameCount);
    halde::ArchiveAs<std::uint32_t>(archive, "m_FreezeUpdateMoveFuncCount", m_FreezeUpdateMoveFuncCount);
    archive& make_nvp("m_ShakeParametric", m_ShakeParametric);
    archive& make_nvp("m_UserAlpha", m_UserAlpha);
    archive& make_nvp("m_DeferredCameraZoom", m_DeferredCameraZoom);
    archive& make_nvp("m_DeferredCameraZoomFocus", m_DeferredCameraZoomFocus);
    halde::ArchiveAs<std::uint16_t>(archive, "m_DeferredCameraZoomTime", m_DeferredCameraZoomTime);
    archive& make_nvp("m_OpponentDependFlip", m_OpponentDependFlip);
    halde::ArchiveAs<std::uint32_t>(archive, "m_UserVariable", m_UserVariable);
    archive& make_nvp("m_AutoKillOption", m_AutoKillOption);
    archive& make_nvp("m_ActionStepRate", m_ActionStepRate);
    halde::ArchiveAs<std::uint32_t>(archive, "m_ActionStepMul", m_ActionStepMul);
    TARN_ARCHIVE_FLAG(m_FlgSleeping)
    TARN_ARCHIVE_FLAG(m_FlgIgnoreWeakPause)
    TARN_ARCHIVE_FLAG(m_FlgFreezing)
    TARN_ARCHIVE_FLAG(m_FlgFreezeFrame)
    TARN_ARCHIVE_FLAG(m_FlgAutoKill)
    TARN_ARCHIVE_FLAG(m_FlgAutoAttackRefresh)
    TARN_ARCHIVE_FLAG(m_FlgParentNewAction)
    TARN_ARCHIVE_FLAG(m_FlgParentFollow)
    TARN_ARCHIVE_FLAG(m_FlgStealthAction)
    TARN_ARCHIVE_FLAG(m_FlgFullTimeAttackRefreshAction)
    TARN_ARCHIVE_FLAG(m_FlgDebug)
    TARN_ARCHIVE_FLAG(m_FlgIgnoreWeakPause_Always)
    TARN_ARCHIVE_FLAG(m_FlgFixAutoKill)
    TARN_ARCHIVE_FLAG(m_FlgComboLimitRateFixAction)
    TARN_ARCHIVE_FLAG(m_FlgUpScopeBankCreated)
    TARN_ARCHIVE_FLAG(m_FlgGreenFireEffect)
    archive& make_nvp("m_CreateEffect_BankId_AfterKilled", m_CreateEffect_BankId_AfterKilled);
    archive& make_nvp("m_CreateEffect_AnimId_AfterKilled", m_CreateEffect_AnimId_AfterKilled);
    ArchiveUuid(archive, "m_UUID", m_UUID);
    ArchiveUuid(archive, "m_ParentUUID", m_ParentUUID);
    archive& make_nvp("m_CreateObjectInfo", m_CreateObjectInfo);
    archive& make_nvp("m_SetOverrideTransitionHistory", m_SetOverrideTransitionHistory);
}

#undef TARN_ARCHIVE_FLAG

template <class Archive>
void serialize(Archive& archive, AnimObjList& list, unsigned int /*version*/)
{
    AnimObjLinkRecord bounds(list);
    archive& make_nvp("m_ListBounds", bounds);
}

template <class Archive>
void serialize(Archive& archive, AnimObj::AllInstanceSlowTickCounter& counter, unsigned int /*version*/)
{
    halde::ArchiveAs<std::uint32_t>(archive, "m_FrameCount", counter.m_RemainingFrames);
    halde::ArchiveAs<std::int32_t>(archive, "m_Clock", counter.m_Accumulator);
    archive& make_nvp("m_Tick", counter.m_Step);
}

#define TARN_ANIM_ARCHIVE(Archive)                                                                              \
    template void AnimObj::AnimVariable::serialize(Archive&, unsigned int);                   \
    template void AnimObj::AnimVariableSet::serialize(Archive&, unsigned int);                \
    template void AnimObj::CollisionParam::serialize(Archive&, unsigned int);                 \
    template void AnimObj::OverrideTransitionInfo::serialize(Archive&, unsigned int);         \
    template void AnimObj::CreateObjectInfo::serialize(Archive&, unsigned int);               \
    template void AnimObj::SerializeHook(Archive&);                                           \
    template void AnimObj::serialize(Archive&, unsigned int);                                 \
    template void serialize(Archive&, AnimObjList&, unsigned int);                            \
    template void serialize(Archive&, AnimObj::AllInstanceSlowTickCounter&, unsigned int);

TARN_ANIM_ARCHIVE(boost::archive::binary_oarchive)
TARN_ANIM_ARCHIVE(halde::HdBinaryBlockOArchive)
TARN_ANIM_ARCHIVE(boost::archive::binary_iarchive)
TARN_ANIM_ARCHIVE(halde::HdCheckedBinaryIArchive)
TARN_ANIM_ARCHIVE(boost::archive::text_oarchive)
TARN_ANIM_ARCHIVE(boost::archive::text_iarchive)
TARN_ANIM_ARCHIVE(boost::archive::xml_oarchive)
TARN_ANIM_ARCHIVE(boost::archive::xml_iarchive)

#undef TARN_ANIM_ARCHIVE

} // namespace application
