/*
 * Collects named getter functions and runs them once, so that the singletons behind them are built
 * at a known moment and in a known order. RegisterStartupGetters fills the list, and RunAll logs
 * and calls each entry and then empties it. Some entries also connect objects to each other, so
 * later code finds those links in place.
 */
#include "app/main/StartupList.h"

#include "app/battle/common/PlayerClut.h"
#include "app/battle/profile/UrlBuilderValueFeed.h"
#include "app/input/InputRoot.h"
#include "app/input/OnlineInputState.h"
#include "app/io/DeviceLostTracker.h"
#include "app/io/DynamicVArray.h"
#include "app/io/FileContentsRegistry.h"
#include "app/io/IOJobQueue.h"
#include "app/online/transport/NpUtil.h"
#include "app/online/match/OnlineMatchingImpl.h"
#include "app/onlinebase/OnlineMatchingInputState.h"
#include "app/online/transport/OnlinePlayAccountImpl.h"
#include "app/online/transport/OnlineProgressSource.h"
#include "app/online/transport/OskDevice.h"
#include "app/onlinebase/PlatformNotify.h"
#include "app/online/rollback/RTTCalcEntity.h"
#include "app/progress/GameProgress.h"
#include "app/save/BookKeeping.h"
#include "app/save/CoinIndicator.h"
#include "app/save/OwnerSettingMap.h"
#include "app/scriptlib/SystemCoinIndicatorEnvironment.h"
#include "app/ui/GFX_FontInstaller.h"
#include "app/ui/GFxLoader.h"
#include "halde/HdDebuggerLog.h"

namespace application {

StartupList& StartupList::GetInstance()
{
    static StartupList instance;
    return instance;
}

// The name is stored as a pointer without a copy, so the text must live until RunAll has finished;
// the string literals used below do.
void StartupList::Add(const char* name, Getter getter) { m_Entries.push_back({name, getter}); }

// A getter must not call Add on this list: the loop walks the vector itself, and a push_back could
// move its storage. A second call finds no entries and does nothing.
void StartupList::RunAll()
{
    for (const Entry& entry : m_Entries) {
        // Logged before the call, so if a getter ends the program, the last such line names it.
        halde::DebugLogPrintf("> StartupList: %s\n", entry.m_Name);
        entry.m_Getter();
    }
    m_Entries.clear();
    m_Entries.shrink_to_fit();
}

// The lambdas capture nothing, which is what lets them convert to the plain function pointer that
// Getter is. Registration order is run order, so moving a line changes when its singleton is first
// asked for.
void RegisterStartupGetters(StartupList& list)
{
    list.Add("CoinIndicator", [] {
        // The indicator asks the program's battle, texts and sound from the
        // start.
        CoinIndicatorEnvironment::Install(&GetSystemCoinIndicatorEnvironment());
        CoinIndicator::GetInstance();
    });
    list.Add("InputRoot", [] { InputRoot::GetInstance(); });
    list.Add("IOJobQueue", [] { IOJobQueue::GetInstance(); });
    list.Add("OskDevice", [] { OskDevice::GetInstance(); });
    list.Add("OnlinePlayAccountImpl", [] {
        OnlinePlayAccountImpl::GetInstance();
        // The progress record copies the account's play record from now on.
        GameProgress::GetInstance().SetOnline(&OnlineProgressSource::GetInstance());
    });
    list.Add("NpUtil", [] { NpUtil::GetInstance(); });
    list.Add("PlayerClut", [] { PlayerClut::GetInstance(); });
    list.Add("FileContentsRegistry", [] { FileContentsRegistry::GetInstance(); });
    list.Add("DynamicVArray", [] { pcsdata_detail::DynamicVArray::GetInstance(); });
    list.Add("DeviceLostTracker", [] { pcsdata_detail::DeviceLostTracker::GetInstance(); });
    list.Add("GFX_FontInstaller", [] { GFX_FontInstaller::GetInstance(); });
    list.Add("GFxLoader", [] { GetGFxLoader(); });
    list.Add("UrlBuilderValueFeed", [] { UrlBuilderValueFeed::GetInstance(); });
    list.Add("OwnerSettingMap", [] { OwnerSettingMap::GetInstance(); });
    list.Add("BookKeeping", [] { BookKeeping::GetInstance(); });
    list.Add("OnlineMatchingImpl", [] {
        // From here on GetOnlineMatching returns this object instead of the offline fallback,
        // unless a ScopedOnlineMatching override is in force.
        InstallOnlineMatching(&OnlineMatchingImpl::GetInstance());
        // The synchronised ports' readers ask the match layer from now on.
        OnlineInputState::Install(&OnlineMatchingInputState::GetInstance());
        // The debug viewer, made later by the script host, shows the rollback
        // session's round trip, rollback frames and delay.
        RollbackLatencyDisplay::Install(&SessionLatencyDisplay::GetProgramDisplay());
    });
    list.Add("PlatformNotify", [] { PlatformNotify::GetInstance(); });
}

} // namespace application
