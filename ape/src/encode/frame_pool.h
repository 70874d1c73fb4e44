// Worker threads that compress whole frames and hand them, in the order they were queued, to a
// commit function (which places them in the file). A job carries a frame's raw PCM and its
// output bytes; each worker has a frame encoder of its own. Done frames are committed in order,
// one committer at a time, by a thread of the pool's own that does nothing else: the file's MD5
// and writes run beside the encoding, never on the caller's thread nor on an encoding worker,
// so that the caller only copies its input and the workers only encode. Should the system
// refuse that thread, done frames are committed by the caller's thread while it waits for a job
// (it has nothing else to do then), otherwise by whichever worker finishes the oldest
// outstanding frame. A worker with no frame to encode helps one being encoded: it runs one
// channel's NN cascade of a pair while the frame's worker runs the other's (the long filters
// only, levels from 4000), so that the last frames of a file, fewer than the workers, still
// keep them busy.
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
#include "core/md5.h"
#include "format/frame_codec.h"

namespace APE {

struct FrameJob {
    std::unique_ptr<uint8_t[]> pcm;  // the frame's input bytes (a whole number of blocks once queued)
    size_t bytes = 0;          // bytes of pcm filled
    uint32_t blocks = 0;       // blocks of the frame, set when queued
    ByteBuffer out;            // the frame's bytes of S, once encoded
    Status status = Status::ok;
    bool done = false;         // encoded; read and written under the pool's lock only
    bool prepared = false;     // prepared for its commit (below); under the pool's lock only
    // Set by the preparation (in frame order, before the commit): out's bytes of S as the file
    // holds them, without moving them: the group that the tail of S before it completes (when it
    // had one), then out[groupsAt, groupsAt + groupsBytes) with each group reversed in place;
    // the 0-3 bytes of S after them; and the file's MD5 once they are written.
    uint8_t first[4] = {};
    bool hasFirst = false;
    size_t groupsAt = 0, groupsBytes = 0;
    uint8_t tail[4] = {};
    size_t tailBytes = 0;
    MD5 md5;

    // Encodes the frame into out with enc (on whichever thread runs it; every frame starts
    // afresh, so any encoder of the format gives the same bytes).
    void run(FrameEncoder &enc);
};

class FramePool final : private CascadeHelp {
public:
    // Places a done, prepared frame in the file; a failure stops every later commit.
    using Commit = std::function<Status(FrameJob &)>;
    // Readies a done frame for its commit without touching the file (the MD5 above all), in
    // frame order, one at a time: so that it can run while the caller holds the commits.
    using Prepare = std::function<void(FrameJob &)>;

    FramePool() = default;
    ~FramePool() { stop(); }
    FramePool(const FramePool &) = delete;
    FramePool &operator=(const FramePool &) = delete;

    // Room for maxJobs jobs in flight (so that no queueing allocates later), then up to n
    // workers, each with an encoder of format f for frames of up to blocksPerFrame blocks (made
    // on the worker: as it starts for frames of up to 73728 blocks, else at its first frame),
    // and the committing thread; returns how many workers
    // run (fewer when the system refuses threads). Throws std::bad_alloc when the room cannot
    // be made.
    int start(int n, size_t maxJobs, const FrameFormat &f, uint32_t blocksPerFrame, Commit commit,
              Prepare prepare);
    int workers() const { return static_cast<int>(m_threads.size()); }
    // A job whose frame was committed (its input may be overwritten), or null when none is: the
    // caller then adds one of its own, or waits with waitIdle.
    FrameJob *takeIdle();
    // Blocks until a job is idle or a commit failed; commits the done frames meanwhile.
    void waitIdle();
    // Queues the job; it must stay alive until the pool stops.
    void submit(FrameJob *job);
    // Blocks until every queued frame is committed and no commit runs (or a commit failed);
    // commits the done frames meanwhile.
    void waitAll();
    // From now on only the caller commits (in waitIdle and waitAll); returns once no other
    // thread's commit runs, so that the caller may use what commits use (the committing thread
    // goes on preparing the frames as they are done). Until stop.
    void holdCommits();
    // No frame will be queued any more: from now on a job's input is freed once its frame is
    // encoded and its output once committed, and the workers end (their encoders freed) once
    // every queued frame is encoded, while the last ones are committed. Until stop.
    void lastQueued();
    // The first failure of an encode or a commit (ok while there is none).
    Status error();
    // Lets the workers end once their frames are encoded, without waiting for them (stop joins
    // them); for when no frame will be queued any more.
    void dismiss();
    // Finishes the frames being encoded, drops those not started, joins the workers. Idempotent.
    void stop();

private:
    // CascadeHelp, for the workers' encoders.
    bool idle() const override;
    void post(Task &t) override;
    void join(Task &t) override;
    // With the lock held (in g): runs the oldest help task outside the lock.
    void help(std::unique_lock<std::mutex> &g);

    void work();
    // The committing thread: prepares the done frames and commits them at the front as they
    // come, until stop.
    void commitLoop();
    // With the lock held: the oldest frame not prepared, when it is done and no preparation runs.
    FrameJob *toPrepare() const;
    // With the lock held (in g): prepares job (toPrepare's) outside the lock.
    void prepare(std::unique_lock<std::mutex> &g, FrameJob *job);
    // With the lock held (in g): commits the done frames at the front, one committer at a time.
    // A worker stops when the caller waits (and leaves the rest to it); the caller stops after
    // one frame, so that the job it waits for is free at once.
    void commitDone(std::unique_lock<std::mutex> &g, bool byCaller);
    bool callerCommits() const { return m_holding || (m_callerWaiting && !m_hasCommitter); }
    bool frontDone() const { return !m_order.empty() && m_order.front()->done; }
    // The oldest frame can be committed now, or prepared first by whoever commits it.
    bool frontReady() const { return frontDone() && (m_order.front()->prepared || !m_preparing); }
    // With the lock held: the caller waits until done() holds, committing done frames meanwhile.
    template <class Done>
    void waitCommitting(std::unique_lock<std::mutex> &g, Done done);

    std::mutex m_lock;
    std::condition_variable m_queued;   // a job was queued, or the pool stops
    std::condition_variable m_changed;  // a job became idle, the order emptied, or a commit failed
    std::condition_variable m_ready;    // the oldest frame is done, commits may go on, or the pool stops
    // First in, first out; at most maxJobs each, reserved at start.
    std::vector<FrameJob *> m_queue;    // to be encoded
    std::vector<FrameJob *> m_order;    // queued and not yet committed, in frame order
    std::vector<FrameJob *> m_idle;
    std::vector<Task *> m_help;         // cascades offered and not yet taken
    std::condition_variable m_helped;   // a help task ran
    std::atomic<int> m_waiting{0};      // workers waiting for work (written under the lock)
    bool m_committing = false;
    bool m_preparing = false;
    bool m_callerWaiting = false;       // the caller is blocked in waitIdle or waitAll
    bool m_holding = false;             // only the caller commits
    bool m_stopping = false;
    bool m_lastQueued = false;          // lastQueued was called
    int m_encoding = 0;                 // frames being encoded
    bool m_hasCommitter = false;        // the committing thread runs
    Status m_error = Status::ok;
    std::atomic<bool> m_failed{false};  // m_error is set (read without the lock on every AddData)
    Commit m_commit;
    Prepare m_prepare;
    FrameFormat m_format;
    KernelSet m_kernels{};
    uint32_t m_blocksPerFrame = 0;
    std::vector<std::thread> m_threads;
    std::thread m_committer;            // not joinable when the system refused it (or after stop)
};

}  // namespace APE

#endif
