#pragma once

#include "halde/HdAtomicInt.h"
#include "halde/HdRefCountable.h"

namespace middleware::uikit {

// Kinds of the loader's and a movie view's states. The numbers are the
// ones the program's set-up code uses.
enum StateKind : int {
    kStateRenderConfig = 1,
    kStateTranslator = 3,
    kStateLog = 4,
    kStateImageLoader = 5,
    kStateActionControl = 6,
    kStateExternalInterface = 9,
    kStateFileOpener = 10,
    kStateUrlBuilder = 11,
    kStateImageCreator = 12,
    kStateFontCacheManager = 17,
    kStateFontLib = 18,
    kStateFontMap = 20,
    kStateTaskManager = 22,
    kStateZlibSupport = 29,
    kStatePngSupport = 31,
};

// An object that configures loading or a movie view, of one kind.
// Reference counted across threads: the loader hands states to whichever
// thread asks.
class State : public halde::HdRefCountable<State, halde::HdAtomicInt> {
public:
    explicit State(int kind) noexcept : m_Kind(kind) {}
    int GetStateKind() const noexcept { return m_Kind; }

private:
    int m_Kind;
};

} // namespace middleware::uikit
