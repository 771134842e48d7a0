// The per-frame side of the collision engine: registration and the
// judgement pass.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "app/collision/CollisionEngine.h"
#include "app/collision/CollisionHint.h"
#include "app/script/LuaNumber.h"
#include "app/collision/CollisionReactor.h"

namespace application {

namespace {

using collision::CollisionReactorProxy;
using namespace collision;

// The lists a rect of a hint code joins: first and, for body rects, second.
struct ListChoice {
    int m_First = -1;
    int m_Second = -1;
};

ListChoice ChooseLists(int hint)
{
    switch (hint) {
    case kHintBody:
        return {CollisionEngine::kPushList, CollisionEngine::kTargetList};
    case 3:
    case kHintGrab:
    case kHintStrongGrab:
    case 9:
        return {CollisionEngine::kAttackList, -1};
    case 2:
    case 6:
    case 7:
    case 10:
    case 11:
        return {CollisionEngine::kGuardList, -1};
    case kHintSensor:
        return {CollisionEngine::kSensorList, -1};
    default:
        return {hint < 0 ? -1 : CollisionEngine::kTargetList, -1};
    }
}

// Mirrors a relative rect with its participant's facing, then moves it to the
// participant's point.
void MoveToWorld(float (&rect)[4], bool flipped, const halde::HdPoint3& point)
{
    if (flipped) rect[0] = -rect[0] - rect[2];
    rect[0] += point.GetX();
    rect[1] += point.GetY();
}

// Attack hardness as a magnitude; 64 bits so that the smallest integer has
// one.
std::int64_t Magnitude(std::int32_t hard) { return std::llabs(static_cast<std::int64_t>(hard)); }

} // namespace

bool CollisionEngine::Overlaps(const float (&a)[4], const float (&b)[4]) noexcept
{
    return a[0] < b[0] + b[2] && b[0] < a[0] + a[2] && a[1] < b[1] + b[3] && b[1] < a[1] + a[3];
}

void CollisionEngine::SetHitEffectGenerator(halde::HdRefCountablePtr<HitEffectGenerator::WeakProxy> generator)
{
    m_EffectGenerator = generator ? std::move(generator) : halde::MakeRefCounted<HitEffectGenerator::WeakProxy>();
}

void CollisionEngine::SetAttackRate(int side, float rate)
{
    if (IsSide(side)) m_AttackRate[side] = rate;
}

void CollisionEngine::SetDefenceRate(int side, float rate)
{
    if (IsSide(side)) m_DefenceRate[side] = rate;
}

// An id counts only when it names this proxy in this frame's list. A proxy
// restored from a snapshot taken between registration and the pass carries
// the id of a frame the engine has forgotten (Clear never saw the proxy, so
// never reset it); the engine treats such an id as 0, and the participant
// registers afresh instead of being left out of every later frame.
bool CollisionEngine::IsRegisteredThisFrame(const CollisionReactorProxy& proxy) const noexcept
{
    const std::uint32_t id = proxy.m_RegisterID;
    return id != 0 && id <= m_Registered.size() && m_Registered[id - 1].Get() == &proxy;
}

// The collision group comes from object scripts: any side but 0 and 1 takes
// part in no collision, as side 2 does, instead of indexing past the lists.
void CollisionEngine::RegisterRect(CollisionReactor& reactor, const float (&rect)[4],
                                   const RectParamSpecifier& specifier, int side, std::uint32_t registerFlags,
                                   std::uint32_t attackRank, float attackScale, float defenceScale, int comboCount)
{
    if (!IsSide(side)) return;
    const std::optional<int> hint = GetRectHint(specifier);
    if (!hint || *hint < 0) return;
    const ListChoice lists = ChooseLists(*hint);

    CollisionReactorProxy& proxy = reactor.GetProxy();
    if (!IsRegisteredThisFrame(proxy)) {
        proxy.m_RegisterID = ++m_RegisterCount;
        proxy.m_RegisterFlags = registerFlags;
        const halde::HdVector3 position = reactor.GetPosition();
        proxy.m_PreMovePoint = halde::HdPoint3(position);
        proxy.m_Point = halde::HdPoint3(position);
        m_Registered.emplace_back(&proxy);
    }

    RegisteredRect entry;
    entry.m_Participant = halde::HdRefCountablePtr<CollisionReactorProxy>(&proxy);
    for (int i = 0; i < 4; ++i) entry.m_Rect[i] = rect[i];
    entry.m_Specifier = specifier;
    entry.m_Hint = *hint;
    entry.m_Side = side;
    entry.m_AttackRank = attackRank;
    entry.m_AttackScale = attackScale;
    entry.m_DefenceScale = defenceScale;
    entry.m_ComboCount = comboCount;
    m_Lists[side][lists.m_First].push_back(entry);
    // A body rect pushes and can be struck.
    if (lists.m_Second >= 0) m_Lists[side][lists.m_Second].push_back(std::move(entry));
}

void CollisionEngine::JudgeAll()
{
    PrepareJudge();
    for (RegisteredRect& a : m_Lists[0][kPushList]) {
        for (RegisteredRect& b : m_Lists[1][kPushList]) {
            if (a.IsLive() && b.IsLive()) JudgePush(a, b);
        }
    }
    JudgeSensorList(m_Lists[0][kSensorList], m_Lists[1][kTargetList]);
    JudgeSensorList(m_Lists[1][kSensorList], m_Lists[0][kTargetList]);
    JudgeSensorList(m_Lists[0][kSensorList], m_Lists[1][kPushList]);
    JudgeSensorList(m_Lists[1][kSensorList], m_Lists[0][kPushList]);
    for (RegisteredRect& a : m_Lists[0][kAttackList]) {
        for (RegisteredRect& b : m_Lists[1][kAttackList]) {
            if (a.IsLive() && b.IsLive()) JudgeClash(a, b);
        }
    }
    JudgeAttackList(m_Lists[0][kAttackList], m_Lists[1][kGuardList]);
    JudgeAttackList(m_Lists[1][kAttackList], m_Lists[0][kGuardList]);
    JudgeAttackList(m_Lists[0][kAttackList], m_Lists[1][kTargetList]);
    JudgeAttackList(m_Lists[1][kAttackList], m_Lists[0][kTargetList]);
    ReactAll();
    JudgeDetectRects();
    Clear();
}

void CollisionEngine::PrepareJudge()
{
    for (const auto& proxy : m_Registered) {
        proxy->m_Result.Reset();
        proxy->m_EffectID = 0;
        if (CollisionReactor* reactor = proxy->GetReactor()) {
            proxy->m_Point = halde::HdPoint3(reactor->GetPosition());
            proxy->m_FlgXFlip = reactor->IsFlipped();
            proxy->m_FlgAutoguardHack = reactor->IsAutoguardHack();
        }
        const halde::HdPoint3& point = proxy->m_Point;
        float x = point.GetX();
        float y = point.GetY();
        if ((proxy->m_RegisterFlags & CollisionReactorProxy::kRegisterClampX) != 0) {
            x = std::clamp(x, -kStageHalfWidth, kStageHalfWidth);
        }
        if ((proxy->m_RegisterFlags & CollisionReactorProxy::kRegisterRaiseY) != 0 && y < 0.0f) y = 0.0f;
        proxy->m_Point = halde::HdPoint3(x, y, point.GetZ());
    }
    for (auto& side : m_Lists) {
        for (List& list : side) {
            for (RegisteredRect& entry : list) {
                MoveToWorld(entry.m_Rect, entry.m_Participant->m_FlgXFlip, entry.m_Participant->m_Point);
            }
        }
    }
}

// Separates two bodies in proportion to their push strengths; the reactors
// apply the displacement themselves.
void CollisionEngine::JudgePush(RegisteredRect& a, RegisteredRect& b)
{
    if (!Overlaps(a.m_Rect, b.m_Rect)) return;
    CollisionReactorProxy& pa = *a.m_Participant;
    CollisionReactorProxy& pb = *b.m_Participant;
    const float overlap = std::min(a.m_Rect[0] + a.m_Rect[2], b.m_Rect[0] + b.m_Rect[2]) - std::max(a.m_Rect[0], b.m_Rect[0]);

    const float pushA = GetRectParam(a.m_Specifier, kParamPushCore);
    const float yieldA = GetRectParam(a.m_Specifier, kParamPushedCore);
    const float pushB = GetRectParam(b.m_Specifier, kParamPushCore);
    const float yieldB = GetRectParam(b.m_Specifier, kParamPushedCore);
    const float sum = pushB * yieldA + pushA * yieldB;
    float moveA = 0.0f;
    float moveB = 0.0f;
    if (sum > 0.0f) {
        moveA = std::ceil(overlap * pushB * yieldA / sum);
        moveB = std::ceil(overlap * pushA * yieldB / sum);
    } else {
        moveA = std::ceil(overlap * 0.5f);
        moveB = std::ceil(overlap * 0.5f);
    }

    // Which one is on the left: by the front edges, then by facing, then by
    // where they stood before moving, then by the side of the stage.
    const float a0 = a.m_Rect[0] + (pa.m_FlgXFlip ? a.m_Rect[2] : 0.0f);
    const float b0 = b.m_Rect[0] + (pb.m_FlgXFlip ? b.m_Rect[2] : 0.0f);
    bool aOnLeft = false;
    if (a0 != b0) {
        aOnLeft = b0 > a0;
    } else if (pa.m_FlgXFlip != pb.m_FlgXFlip) {
        aOnLeft = pb.m_FlgXFlip;
    } else if (pb.m_PreMovePoint.GetX() != pa.m_PreMovePoint.GetX()) {
        aOnLeft = pb.m_PreMovePoint.GetX() > pa.m_PreMovePoint.GetX();
    } else {
        aOnLeft = a0 < 0.0f;
    }

    const float dA = aOnLeft ? -moveA : moveA;
    const float dB = aOnLeft ? moveB : -moveB;
    // Keeps the pair between the walls.
    const float leftX = aOnLeft ? pa.m_Point.GetX() + dA : pb.m_Point.GetX() + dB;
    const float rightX = aOnLeft ? pb.m_Point.GetX() + dB : pa.m_Point.GetX() + dA;
    const float lo = std::min(0.0f, leftX + kStageHalfWidth);
    const float hi = std::max(0.0f, rightX - kStageHalfWidth);
    const float corr = lo + hi;
    pa.m_Result.push_reaction += dA - corr;
    pb.m_Result.push_reaction += dB - corr;
}

// A sensor only senses: its owner's game_event takes any later non-zero
// judge.
void CollisionEngine::JudgeSensorList(List& sensors, List& targets)
{
    for (RegisteredRect& sensor : sensors) {
        for (RegisteredRect& target : targets) {
            if (!sensor.IsLive() || !target.IsLive() || !Overlaps(sensor.m_Rect, target.m_Rect)) continue;
            const int judge = JudgeRects(sensor, target).m_Judge;
            CollisionResult& result = sensor.m_Participant->m_Result;
            if (judge != 0 && result.game_event >= 0) result.game_event = judge;
        }
    }
}

// The softer of two meeting attacks loses its activation; a negative
// hardness never loses.
void CollisionEngine::JudgeClash(RegisteredRect& a, RegisteredRect& b)
{
    if (!Overlaps(a.m_Rect, b.m_Rect)) return;
    const std::int32_t hardA = LuaNumberToInt32(GetRectParam(a.m_Specifier, kParamAttackHard));
    const std::int32_t hardB = LuaNumberToInt32(GetRectParam(b.m_Specifier, kParamAttackHard));
    if (Magnitude(hardA) < Magnitude(hardB) && hardA >= 0) {
        a.m_Participant->m_OwnerFreshness = collision::CollisionFreshness{};
    } else if (Magnitude(hardA) > Magnitude(hardB) && hardB >= 0) {
        b.m_Participant->m_OwnerFreshness = collision::CollisionFreshness{};
    }
    JudgeHit(a, b);
    JudgeHit(b, a);
}

// Grab immunities: 0x04 against hint code 5, 0x08 against 4 and 5.
void CollisionEngine::JudgeAttackList(List& attacks, List& targets)
{
    for (RegisteredRect& attack : attacks) {
        for (RegisteredRect& target : targets) {
            if (!attack.IsLive() || !target.IsLive()) continue;
            const std::uint32_t flags = target.m_Participant->m_RegisterFlags;
            const bool grab = IsGrabHint(attack.m_Hint);
            if ((flags & CollisionReactorProxy::kRegisterGrabImmune5) != 0 && attack.m_Hint == kHintStrongGrab) continue;
            if ((flags & CollisionReactorProxy::kRegisterGrabImmune) != 0 && grab) continue;
            if (Overlaps(attack.m_Rect, target.m_Rect)) JudgeHit(attack, target);
        }
    }
}

// Indexes, not iterators: a reactor may register or die inside its call.
void CollisionEngine::ReactAll()
{
    for (std::size_t i = 0; i < m_Registered.size(); ++i) {
        const halde::HdRefCountablePtr<CollisionReactorProxy> proxy = m_Registered[i];
        if (CollisionReactor* reactor = proxy->GetReactor()) reactor->OnCollision(proxy->m_Result);
        HitEffectGenerator* generator = m_EffectGenerator->GetGenerator();
        if (generator && proxy->m_EffectID != 0 && (proxy->m_Result.flags & CollisionResult::kFlagGrabbing) == 0) {
            int effect = proxy->m_EffectID;
            generator->Generate(effect, proxy->m_EffectPosition.GetX(), proxy->m_EffectPosition.GetY(),
                                proxy->m_FlgXFlip, true);
        }
    }
}

// Each detection rect reports the first live attack rect of the side it
// watches that meets it, filtered by its mode.
void CollisionEngine::JudgeDetectRects()
{
    for (std::size_t i = 0; i < m_Registered.size(); ++i) {
        const halde::HdRefCountablePtr<CollisionReactorProxy> proxy = m_Registered[i];
        for (std::size_t d = 0; d < proxy->m_DetectRects.size(); ++d) {
            CollisionReactor* reactor = proxy->GetReactor();
            if (!reactor) break;
            const CollisionReactorProxy::DetectRect detect = proxy->m_DetectRects[d];
            if (!IsSide(detect.m_Side)) continue;
            float rect[4] = {detect.m_Rect[0], detect.m_Rect[1], detect.m_Rect[2], detect.m_Rect[3]};
            MoveToWorld(rect, proxy->m_FlgXFlip, proxy->m_Point);
            const List& attacks = m_Lists[detect.m_Side][kAttackList];
            for (std::size_t k = 0; k < attacks.size(); ++k) {
                const RegisteredRect& attack = attacks[k];
                if (!attack.IsLive()) continue;
                const bool fighter =
                    (attack.m_Participant->m_RegisterFlags & CollisionReactorProxy::kRegisterFighter) != 0;
                if (detect.m_Mode == CollisionReactorProxy::kDetectFighters && !fighter) continue;
                if (detect.m_Mode == CollisionReactorProxy::kDetectNonFighters && fighter) continue;
                if (!Overlaps(rect, attack.m_Rect)) continue;
                reactor->OnDetect(detect.m_Tag);
                break;
            }
        }
    }
}

void CollisionEngine::Clear()
{
    for (const auto& proxy : m_Registered) proxy->m_RegisterID = 0;
    m_Registered.clear();
    m_RegisterCount = 0;
    for (auto& side : m_Lists) {
        for (List& list : side) list.clear();
    }
}

} // namespace application
