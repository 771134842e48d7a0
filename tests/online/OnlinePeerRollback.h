#pragma once

// The steps the rollback modes of online_peer share: the connection as the
// lobby connection makes it, the file of confirmed frames' hashes and the
// lines that tell how a match went.

#include "OnlinePeer.h"

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

namespace application {
class OskSocketHolder;
class TitleGgpoMatch;
} // namespace application

namespace online_peer {

// Opens the socket to the peer (the peer identity and the session value
// first; client 0 accepts, client 1 connects) and connects the session over
// it. Null, after an "error:" line, when either fails.
std::unique_ptr<application::OskSocketHolder> ConnectSession(const Options& options,
                                                             application::TitleGgpoMatch& session);

// Whether a session whose context polled `state` and `sub` can start:
// ready (or stopped after a match: a lobby's rematch), with no sub state,
// once a first ping round measured the link.
bool IsReadyToStart(std::int32_t state, std::int32_t sub);

// Terminates the closed session and its socket.
void TerminateSession(application::TitleGgpoMatch& session,
                      std::unique_ptr<application::OskSocketHolder>& holder);

// "rollbacks N deepest D" of the match.
void SayRollbacks(const application::TitleGgpoMatch& session);
// "fault word=W frame=F mismatch=M archive=NAME differs=PARTS" of a match
// that ended on a fault: the archive of the mismatch frame in the user
// folder ("none" when none was written) and the parts that differ, last
// (empty when not known).
void SayFault(const application::TitleGgpoMatch& session);

// Every confirmed frame's hash, one "frame hash" line each (eight hex
// digits), in frame order; each frame is written once, when the session
// has first confirmed it.
class ConfirmedHashFile {
public:
    bool Open(const std::string& path);
    void Write(const application::TitleGgpoMatch& session);
    std::int32_t GetWrittenFrames() const noexcept { return m_NextFrame; }

private:
    std::ofstream m_File;
    std::int32_t m_NextFrame = 0;
};

} // namespace online_peer
