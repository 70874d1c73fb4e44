// Worker threads that compress whole frames and hand them, in the order they were queued, to a
// commit function (which places them in the file). A job carries a frame's raw PCM, its own frame
// encoder and its output bytes. Whichever worker finishes the oldest outstanding frame commits it
// and every later one already done, one committer at a time; so the caller's thread only copies
// input into jobs, and the workers never wait for it to write.
#ifndef APE_ENCODE_FRAME_POOL_H
#define APE_ENCODE_FRAME_POOL_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/status.h"
#include "core/byte_buffer.h"
#include "format/frame_codec.h"

namespace APE {

struct FrameJob {
    std::unique_ptr<FrameEncoder> encoder;
    std::vector<uint8_t> pcm;  // the frame's input bytes (a whole number of blocks once queued)
    size_t bytes = 0;          // bytes of pcm filled
    uint32_t blocks = 0;       // blocks of the frame, set when queued
    ByteBuffer out;            // the frame's bytes of S, once encoded
    Status status = Status::ok;
    bool done = false;         // encoded; read and written under the pool's lock only

    // Encodes the frame into out (on whichever thread runs it).
    void run();
};

class FramePool {
public:
    // Places a done frame in the file; a failure stops every later commit.
    using Commit = std::function<Status(FrameJob &)>;

    FramePool() = default;
    ~FramePool() { stop(); }
    FramePool(const FramePool &) = delete;
    FramePool &operator=(const FramePool &) = delete;

    // Room for maxJobs jobs in flight (so that no queueing allocates later), then up to n
    // workers; returns how many run (fewer when the system refuses threads). Throws
    // std::bad_alloc when the room cannot be made.
    int start(int n, size_t maxJobs, Commit commit);
    int workers() const { return static_cast<int>(m_threads.size()); }
    // A job whose frame was committed (its input may be overwritten), or null when none is: the
    // caller then adds one of its own, or waits with waitIdle.
    FrameJob *takeIdle();
    // Blocks until a job is idle or a commit failed.
    void waitIdle();
    // Queues the job; it must stay alive until the pool stops.
    void submit(FrameJob *job);
    // Blocks until every queued frame is committed and no commit runs (or a commit failed).
    void waitAll();
    // The first failure of an encode or a commit (ok while there is none).
    Status error();
    // Finishes the frames being encoded, drops those not started, joins the workers. Idempotent.
    void stop();

private:
    void work();
    // With the lock held (in g): commits the done frames at the front, one committer at a time.
    void commitDone(std::unique_lock<std::mutex> &g);

    std::mutex m_lock;
    std::condition_variable m_queued;   // a job was queued, or the pool stops
    std::condition_variable m_changed;  // a job became idle, the order emptied, or a commit failed
    // First in, first out; at most maxJobs each, reserved at start.
    std::vector<FrameJob *> m_queue;    // to be encoded
    std::vector<FrameJob *> m_order;    // queued and not yet committed, in frame order
    std::vector<FrameJob *> m_idle;
    bool m_committing = false;
    bool m_stopping = false;
    Status m_error = Status::ok;
    std::atomic<bool> m_failed{false};  // m_error is set (read without the lock on every AddData)
    Commit m_commit;
    std::vector<std::thread> m_threads;
};

}  // namespace APE

#endif
