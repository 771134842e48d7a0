/*
 * Paces decoded pictures against a clock on a thread of its own. The owner's calls only change or
 * read flags and times under m_StateLock and wake the thread through m_Signal; the thread decodes
 * into m_Back and swaps it with m_Published when the frame falls due. Publishing takes m_FrameLock
 * while m_StateLock is held, so a visitor in VisitFrame, which holds m_FrameLock, must not call
 * methods that take m_StateLock.
 */
#include "middleware/video/MovieDecoder.h"

#include <algorithm>
#include <chrono>

#include "middleware/video/MovieStreams.h"

namespace middleware::video {

std::unique_ptr<MovieDecoder> MovieDecoder::Open(std::unique_ptr<MovieSource> source, const MovieClock& clock,
                                                 MovieAudioSink* audio, std::string& error)
{
    std::unique_ptr<moviedecoder_detail::Streams> streams =
        moviedecoder_detail::Streams::Open(std::move(source), audio, error);
    if (!streams) return nullptr;
    return std::unique_ptr<MovieDecoder>(new MovieDecoder(std::move(streams), clock));
}

MovieDecoder::MovieDecoder(std::unique_ptr<moviedecoder_detail::Streams> streams, const MovieClock& clock)
    : m_Streams(std::move(streams)),
      m_Clock(clock),
      m_Width(m_Streams->GetWidth()),
      m_Height(m_Streams->GetHeight()),
      m_Duration(m_Streams->GetDuration()),
      m_FlgAudio(m_Streams->HasAudio())
{
    m_Thread = std::thread(&MovieDecoder::RunThread, this);
}

MovieDecoder::~MovieDecoder()
{
    {
        // Set under the lock, so the thread cannot check the flag, miss the signal and then sleep.
        // A decode under way finishes before the join returns.
        std::lock_guard lock(m_StateLock);
        m_FlgStop = true;
    }
    m_Signal.notify_all();
    m_Thread.join();
}

void MovieDecoder::Run()
{
    {
        std::lock_guard lock(m_StateLock);
        if (m_FlgRunning) return;
        m_FlgRunning = true;
        m_RunningSince = m_Clock.GetSeconds();
    }
    m_Signal.notify_all();
}

void MovieDecoder::Pause()
{
    {
        std::lock_guard lock(m_StateLock);
        if (!m_FlgRunning) return;
        // Must come before the flag is cleared, as it adds the current run: run at 10 s and paused
        // at 12.5 s, m_Elapsed becomes 2.5.
        m_Elapsed = GetPositionLocked();
        m_FlgRunning = false;
    }
    m_Signal.notify_all();
}

bool MovieDecoder::IsRunning() const
{
    std::lock_guard lock(m_StateLock);
    return m_FlgRunning;
}

double MovieDecoder::GetPosition() const
{
    std::lock_guard lock(m_StateLock);
    return GetPositionLocked();
}

double MovieDecoder::GetPositionLocked() const
{
    if (!m_FlgRunning) return m_Elapsed;
    return m_Elapsed + std::max(0.0, m_Clock.GetSeconds() - m_RunningSince);
}

bool MovieDecoder::TakeEnd()
{
    std::lock_guard lock(m_StateLock);
    if (!m_FlgEnd || m_FlgEndTaken) return false;
    m_FlgEndTaken = true;
    return true;
}

std::int64_t MovieDecoder::GetDecodedFrameCount() const
{
    std::lock_guard lock(m_StateLock);
    return m_DecodedFrames;
}

void MovieDecoder::Publish()
{
    std::lock_guard lock(m_FrameLock);
    // The swap copies no pixels and gives the old frame's buffers back to the decoder for reuse.
    std::swap(m_Back, m_Published);
}

// The thread decodes the next frame into the back frame, waits until the
// clock reaches its time and publishes it; after the last frame it waits
// for that frame's time to pass and reports the end. It sleeps while the
// movie is paused, so nothing is decoded ahead without bound.
void MovieDecoder::RunThread()
{
    const double frameDuration = m_Streams->GetFrameDuration();
    bool pending = false;
    bool finished = false;
    double endTime = 0.0;
    std::unique_lock lock(m_StateLock);
    while (!m_FlgStop) {
        if (!pending && !finished) {
            // Decoding is slow, so the owner's calls must not wait for it; m_Back and m_Streams
            // belong to this thread and need no lock.
            lock.unlock();
            const bool decoded = m_Streams->DecodeNextFrame(m_Back);
            lock.lock();
            if (decoded) {
                ++m_DecodedFrames;
                pending = true;
            } else {
                finished = true;
                // With no frame ever published the end is due at 0, so it is reported even while
                // paused.
                endTime = m_Published.m_Number >= 0 ? m_Published.m_Time + frameDuration : 0.0;
            }
            continue;
        }
        const double due = pending ? m_Back.m_Time : endTime;
        const double position = GetPositionLocked();
        // Tested before m_FlgRunning, so a first frame with time 0 shows while the movie is still
        // paused.
        if (position >= due) {
            if (pending) {
                Publish();
                pending = false;
                continue;
            }
            if (!m_FlgEnd) m_FlgEnd = true;
            m_Signal.wait(lock);
            continue;
        }
        if (!m_FlgRunning) {
            m_Signal.wait(lock);
            continue;
        }
        // Due at 1.04 s and now at 1.00 s, it sleeps 0.04 s; the lower bound keeps a tiny
        // remainder from spinning the loop.
        const double wait = std::min(due - position, m_Clock.GetLongestWait());
        m_Signal.wait_for(lock, std::chrono::duration<double>(std::max(wait, 0.0005)));
    }
}

} // namespace middleware::video
