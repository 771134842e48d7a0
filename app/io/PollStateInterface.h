#pragma once

#include "app/io/FileLoadKey.h"
#include "app/io/ThreadSafeWeakSupportRefCountable.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

class FileContentsBase;

namespace filecontents_detail {

// How a load is observed: its state (1 to 4), its contents once loaded,
// the count of holders waiting for it, and its key. Loaded contents are
// themselves poll states that always read 3.
class PollStateInterface : public ThreadSafeWeakSupportRefCountable {
public:
    virtual int GetState() const = 0;
    // A strong reference to the contents, or null.
    virtual halde::HdRefCountablePtr<FileContentsBase> GetContents() = 0;
    // One more, or one fewer, holder waits for the result.
    virtual void AddPending() = 0;
    virtual void ReleasePending() = 0;
    virtual FileLoadKey Describe() const = 0;
};

} // namespace filecontents_detail
} // namespace application
