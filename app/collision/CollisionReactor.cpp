/*
 * Ties a reactor to the ref-counted proxy the engine judges, which may outlive it, and edits that
 * proxy's detection rects and stamps in place.
 */
#include "app/collision/CollisionReactor.h"

namespace application {

CollisionReactor::CollisionReactor() : m_Proxy(halde::MakeRefCounted<collision::CollisionReactorProxy>(this)) {}

CollisionReactor::~CollisionReactor() { m_Proxy->ClearReactor(); }

void CollisionReactor::AddRect(int side, const float (&rect)[4], int tag)
{
    collision::CollisionReactorProxy::DetectRect detect;
    detect.m_Side = side;
    for (int i = 0; i < 4; ++i) detect.m_Rect[i] = rect[i];
    detect.m_Tag = tag;
    detect.m_Mode = collision::CollisionReactorProxy::kDetectNonFighters;
    // JudgeDetectRects walks this vector by index, copying each entry, so OnDetect may append
    // here.
    m_Proxy->m_DetectRects.push_back(detect);
}

void CollisionReactor::ForgetAttackStamps() noexcept
{
    m_Proxy->m_OwnerFreshness = collision::CollisionFreshness{};
    // A stamp kept from the old clock, say 200 against a new 10, would make MayStrike refuse the
    // hit.
    m_Proxy->m_LastHitFreshness = collision::CollisionFreshness{};
}

} // namespace application
