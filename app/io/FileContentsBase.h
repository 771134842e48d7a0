#pragma once

#include <memory>

#include "app/io/PollStateInterface.h"
#include "halde/SmallObject.h"

namespace application {

// Base of all loaded contents (FileData, PCSFileData, ...). A loaded object is
// itself a finished poll state: it always reads 3, hands out itself as its
// contents and describes itself by the key it was loaded under.
class FileContentsBase : public filecontents_detail::PollStateInterface, public halde::SmallObject {
public:
    int GetState() const override { return kPollStateLoaded; }
    halde::HdRefCountablePtr<FileContentsBase> GetContents() override;
    void AddPending() override {}
    void ReleasePending() override {}
    // The key attached by the loader; an empty key before that.
    FileLoadKey Describe() const override;

    // The loader attaches the key when it publishes the contents, before any
    // other thread can see them.
    void AttachKey(const FileLoadKey& key);

protected:
    FileContentsBase() = default;

private:
    std::unique_ptr<FileLoadKey> m_Key;
};

} // namespace application
