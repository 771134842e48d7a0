// The device-lost list and the depth-surface map against releases on other
// threads. The resources here have size 0, so they are made and destroyed
// without an OpenGL context (and run quickly under ThreadSanitizer).
#include <functional>
#include <memory>
#include <semaphore>
#include <thread>

#include <gtest/gtest.h>

#include "halde/HdDeviceTypes.h"
#include "halde/platform/AuxDepthSurface.h"
#include "halde/platform/AuxDeviceLostTrackable.h"
#include "halde/platform/AuxTexture.h"
#include "halde/platform/AuxVertexBuffer.h"
#include "halde/platform/GlFormats.h"

namespace halde::platform {
namespace {

// A tracked resource and a way to drop its last reference.
struct TrackedResource {
    // Serves as an address to compare in the hooks and holds no reference, so it must not be
    // dereferenced after m_DropLastReference has run.
    AuxDeviceLostTrackable* m_Object = nullptr;
    std::function<void()> m_DropLastReference;
};

// The pointer is moved into a shared holder because std::function copies its callable. Copies of
// the function share this one reference, so a single call drops it, whichever copy is called.
template <class T>
TrackedResource Hold(HdRefCountablePtr<T> pointer)
{
    auto holder = std::make_shared<HdRefCountablePtr<T>>(std::move(pointer));
    return {holder->Get(), [holder] { holder->Reset(); }};
}

struct KindCase {
    const char* m_Name;
    TrackedResource (*m_Make)();
};

// Each entry leaves the size at 0 and builds a fresh object per call, so the tests can run a kind
// repeatedly without sharing state.
const KindCase kKinds[] = {
    {"dynamic texture",
     [] {
         AuxTexture::Desc desc;
         desc.m_Usage = AuxTexture::Usage::kDynamic;
         return Hold(AuxTexture::Create(desc, *gl_detail::FindTextureFormat(kColourFormatARGB8)));
     }},
    {"render-target surface",
     [] {
         AuxTexture::Desc desc;
         desc.m_Usage = AuxTexture::Usage::kRenderTarget;
         return Hold(AuxTexture::Create(desc, *gl_detail::FindTextureFormat(kColourFormatARGB8)));
     }},
    {"dynamic vertex buffer", [] { return Hold(AuxVertexBuffer::Create(0, true)); }},
    {"depth surface", [] { return Hold(AuxDepthSurface::Acquire(0, 0, kDepthFormatD24S8)); }},
};

class DeviceLossTrackingTest : public ::testing::Test {
protected:
    // The hook is static and outlives a test, while the lambdas set below capture test locals by
    // reference. Clearing it here covers a test that returns early.
    void TearDown() override { AuxDeviceLostTrackable::SetDestructionHookForTesting(nullptr); }
};

TEST_F(DeviceLossTrackingTest, EveryKindHasLeftTheListWhenItsDestructionBegins)
{
    for (const KindCase& kind : kKinds) {
        SCOPED_TRACE(kind.m_Name);
        TrackedResource resource = kind.m_Make();
        ASSERT_TRUE(resource.m_Object->IsTracked());
        // Starts as true so that a hook that is not called for this object cannot pass for
        // success.
        bool trackedWhileDestroyed = true;
        bool destroyed = false;
        AuxDeviceLostTrackable::SetDestructionHookForTesting([&](AuxDeviceLostTrackable& object) {
            // The hook is global and may be called for other tracked objects, so it filters by
            // address.
            if (&object != resource.m_Object) return;
            destroyed = true;
            trackedWhileDestroyed = object.IsTracked();
        });
        resource.m_DropLastReference();
        AuxDeviceLostTrackable::SetDestructionHookForTesting(nullptr);
        EXPECT_TRUE(destroyed);
        EXPECT_FALSE(trackedWhileDestroyed);
    }
}

// The reset walk runs while another thread is in the middle of destroying a
// resource: the walk must not reach it (its derived parts are gone).
TEST_F(DeviceLossTrackingTest, AResetWalkDuringADestructionOnAnotherThreadNeverReachesTheObject)
{
    for (const KindCase& kind : kKinds) {
        SCOPED_TRACE(kind.m_Name);
        // Counts are compared with this baseline, not with 0, so objects tracked before the test
        // do not matter.
        const int before = AuxDeviceLostTrackable::CountTracked();
        TrackedResource resource = kind.m_Make();
        ASSERT_EQ(AuxDeviceLostTrackable::CountTracked(), before + 1);

        std::binary_semaphore destroying{0};
        std::binary_semaphore walked{0};
        AuxDeviceLostTrackable::SetDestructionHookForTesting([&](AuxDeviceLostTrackable& object) {
            if (&object != resource.m_Object) return;
            // Parks the releasing thread inside the destruction until the main thread has counted
            // and walked. The two semaphores make this order certain without sleeping.
            destroying.release();
            walked.acquire();
        });
        std::thread releaser([&] { resource.m_DropLastReference(); });
        destroying.acquire();
        const int trackedDuringDestruction = AuxDeviceLostTrackable::CountTracked();
        // Walking a list that still holds the half-destroyed object would
        // call into it; only walk when it has left.
        if (trackedDuringDestruction == before) {
            AuxDeviceLostTrackable::NotifyDeviceLost();
            AuxDeviceLostTrackable::NotifyDeviceReset();
        }
        // Released whether or not the walk ran; otherwise the releaser would wait in the hook and
        // the join would hang. The expectations come after the join for the same reason.
        walked.release();
        releaser.join();
        AuxDeviceLostTrackable::SetDestructionHookForTesting(nullptr);
        EXPECT_EQ(trackedDuringDestruction, before);
        EXPECT_EQ(AuxDeviceLostTrackable::CountTracked(), before);
    }
}

TEST_F(DeviceLossTrackingTest, ASurfaceFoundInTheMapLivesWhileItsFinderHoldsIt)
{
    AuxDepthSurfacePtr surface = AuxDepthSurface::Acquire(0, 0, kDepthFormatD16);
    AuxDepthSurfacePtr found = AuxDepthSurface::Find(0, 0, kDepthFormatD16);
    ASSERT_EQ(found.Get(), surface.Get());
    // Drops one of two references, since Find returned a counted pointer of its own.
    surface = nullptr;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetDepthFormat(), kDepthFormatD16) << "the finder's reference keeps it";
    EXPECT_EQ(AuxDepthSurface::Find(0, 0, kDepthFormatD16).Get(), found.Get()) << "and it stays shared";
    // The temporary from the Find above has already gone, so this is the last reference.
    found = nullptr;
    EXPECT_EQ(AuxDepthSurface::Find(0, 0, kDepthFormatD16), nullptr) << "gone with its last holder";
}

// Finds and acquires while another thread destroys the map's surface.
TEST_F(DeviceLossTrackingTest, ASurfaceWhoseLastReferenceWentIsNeverHandedOutAgain)
{
    AuxDepthSurfacePtr surface = AuxDepthSurface::Acquire(0, 0, kDepthFormatD24S8);
    AuxDepthSurface* dying = surface.Get();
    AuxDepthSurfacePtr foundWhileDying;
    AuxDepthSurfacePtr acquiredWhileDying;
    std::binary_semaphore destroying{0};
    std::binary_semaphore looked{0};
    AuxDeviceLostTrackable::SetDestructionHookForTesting([&](AuxDeviceLostTrackable& object) {
        // The hook receives the base class, so the surface pointer is converted to that base
        // before the addresses are compared.
        if (&object != static_cast<AuxDeviceLostTrackable*>(dying)) return;
        destroying.release();
        looked.acquire();
    });
    std::thread releaser([&] { surface.Reset(); });
    destroying.acquire();
    // The releaser is parked in the hook here: the count has reached zero but destruction has not
    // finished. Find must give null and Acquire must make a new surface under the same key.
    foundWhileDying = AuxDepthSurface::Find(0, 0, kDepthFormatD24S8);
    acquiredWhileDying = AuxDepthSurface::Acquire(0, 0, kDepthFormatD24S8);
    looked.release();
    releaser.join();
    AuxDeviceLostTrackable::SetDestructionHookForTesting(nullptr);
    EXPECT_EQ(foundWhileDying, nullptr);
    ASSERT_NE(acquiredWhileDying, nullptr);
    EXPECT_EQ(acquiredWhileDying->GetRefCount(), 1) << "a new surface, held only here";
    // Checked after the join, when the old surface's destruction is complete. Its clean-up must
    // not remove the entry that now belongs to the new surface with the same size and format.
    EXPECT_EQ(AuxDepthSurface::Find(0, 0, kDepthFormatD24S8).Get(), acquiredWhileDying.Get())
        << "the dying surface left the new one in the map";
}

} // namespace
} // namespace halde::platform
