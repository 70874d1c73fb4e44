// The frame workers: two queues under one lock; a commit (outside the lock, one committer at a
// time, so commits are ordered by the lock) by the committing thread (or, without it, by the
// waiting caller, or else by whichever worker finds the oldest frame done).
#include "encode/frame_pool.h"

#include <algorithm>
#include <new>
#include <system_error>

namespace APE {
namespace {

constexpr uint32_t kShortFrameBlocks = 73728;  // levels 1000 to 3000

}  // namespace

void FrameJob::run(FrameEncoder &enc) {
    status = Status::ok;
    out.clear();
    try {
        enc.add(pcm.get(), blocks);
        enc.finish(out);
    } catch (const std::bad_alloc &) {
        status = Status::noMemory;
    }
}

int FramePool::start(int n, size_t maxJobs, const FrameFormat &f, uint32_t blocksPerFrame, Commit commit,
                     Prepare prepare) {
    m_queue.reserve(maxJobs);
    m_help.reserve(maxJobs);  // a task per frame in flight at most
    m_order.reserve(maxJobs);
    m_idle.reserve(maxJobs);
    m_commit = std::move(commit);
    m_prepare = std::move(prepare);
    m_format = f;
    m_kernels = defaultKernels();
    m_blocksPerFrame = blocksPerFrame;
    for (int i = 0; i < n; ++i) {
        try {
            m_threads.emplace_back([this] { work(); });
        } catch (const std::system_error &) {
            break;
        } catch (const std::bad_alloc &) {
            break;
        }
    }
    if (m_threads.empty()) return 0;
    try {
        m_committer = std::thread([this] { commitLoop(); });
        std::lock_guard<std::mutex> g(m_lock);
        m_hasCommitter = true;
    } catch (const std::system_error &) {
        // the caller and the workers commit
    } catch (const std::bad_alloc &) {
    }
    return workers();
}

FrameJob *FramePool::takeIdle() {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_idle.empty()) return nullptr;
    FrameJob *job = m_idle.back();
    m_idle.pop_back();
    return job;
}

template <class Done>
void FramePool::waitCommitting(std::unique_lock<std::mutex> &g, Done done) {
    while (!done() && m_error == Status::ok) {
        if ((m_holding || !m_hasCommitter) && !m_committing && frontReady()) {
            commitDone(g, true);
            continue;
        }
        m_callerWaiting = true;
        m_changed.wait(g);
        m_callerWaiting = false;
    }
}

void FramePool::waitIdle() {
    std::unique_lock<std::mutex> g(m_lock);
    waitCommitting(g, [this] { return !m_idle.empty(); });
}

void FramePool::submit(FrameJob *job) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        job->done = false;
        job->prepared = false;
        m_queue.push_back(job);
        m_order.push_back(job);
    }
    m_queued.notify_one();
}

void FramePool::waitAll() {
    std::unique_lock<std::mutex> g(m_lock);
    waitCommitting(g, [this] { return m_order.empty(); });
}

void FramePool::holdCommits() {
    std::unique_lock<std::mutex> g(m_lock);
    m_holding = true;
    m_changed.wait(g, [this] { return !m_committing; });
}

Status FramePool::error() {
    if (!m_failed.load(std::memory_order_acquire)) return Status::ok;
    std::lock_guard<std::mutex> g(m_lock);
    return m_error;
}

void FramePool::lastQueued() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_lastQueued = true;
    }
    m_queued.notify_all();
}

void FramePool::dismiss() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_stopping = true;
        m_queue.clear();
    }
    m_queued.notify_all();
    m_ready.notify_all();
}

void FramePool::stop() {
    dismiss();
    for (std::thread &t : m_threads) t.join();
    m_threads.clear();
    if (m_committer.joinable()) m_committer.join();
    std::lock_guard<std::mutex> g(m_lock);
    m_stopping = false;
    m_lastQueued = false;
    m_holding = false;
    m_hasCommitter = false;
    m_order.clear();
}

void FramePool::commitDone(std::unique_lock<std::mutex> &g, bool byCaller) {
    if (m_committing) return;  // the committer will find this frame when it looks again
    m_committing = true;
    while (!m_order.empty() && m_order.front()->done && (byCaller || !callerCommits())) {
        FrameJob *job = m_order.front();
        if (!job->prepared) {
            // Everything before it is committed: it is the next to prepare, unless that runs.
            if (m_preparing) break;  // the preparer wakes the committer when it is done
            prepare(g, job);
        }
        if (m_error == Status::ok && !m_stopping) {
            const bool last = m_lastQueued;
            g.unlock();
            const Status s = job->status != Status::ok ? job->status : m_commit(*job);
            if (last) job->out.release();  // not needed any more
            g.lock();
            if (s != Status::ok && m_error == Status::ok) {
                m_error = s;
                m_failed.store(true, std::memory_order_release);
            }
        }
        // Out of the order only now: an empty order means no commit is running.
        m_order.erase(m_order.begin());
        m_idle.push_back(job);
        if (byCaller) break;
        m_changed.notify_all();  // a caller waiting for a job takes this one while the rest go on
    }
    m_committing = false;
    // The caller may be waiting for the commit that was running, or to take over the rest.
    m_changed.notify_all();
}

FrameJob *FramePool::toPrepare() const {
    if (m_preparing) return nullptr;
    for (FrameJob *job : m_order)
        if (!job->prepared) return job->done ? job : nullptr;
    return nullptr;
}

void FramePool::prepare(std::unique_lock<std::mutex> &g, FrameJob *job) {
    m_preparing = true;
    g.unlock();
    if (job->status == Status::ok) m_prepare(*job);
    g.lock();
    job->prepared = true;
    m_preparing = false;
    // The caller may be waiting to commit it.
    m_changed.notify_all();
}

void FramePool::commitLoop() {
    std::unique_lock<std::mutex> g(m_lock);
    for (;;) {
        m_ready.wait(g, [this] {
            return m_stopping || (!m_holding && !m_committing && frontReady()) || toPrepare() != nullptr;
        });
        if (m_stopping) return;
        if (!m_holding && !m_committing && frontReady())
            commitDone(g, false);
        else
            prepare(g, toPrepare());
    }
}

bool FramePool::idle() const { return m_waiting.load(std::memory_order_relaxed) > 0; }

void FramePool::post(Task &t) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        t.taken = t.done = false;
        m_help.push_back(&t);
    }
    m_queued.notify_one();
}

void FramePool::join(Task &t) {
    std::unique_lock<std::mutex> g(m_lock);
    if (!t.taken) {
        // Nobody came: it runs here.
        m_help.erase(std::find(m_help.begin(), m_help.end(), &t));
        g.unlock();
        t.nn->compressFrom(t.filter, t.at, t.v, t.n);
        return;
    }
    m_helped.wait(g, [&t] { return t.done; });
}

void FramePool::help(std::unique_lock<std::mutex> &g) {
    Task *t = m_help.front();
    m_help.erase(m_help.begin());
    t->taken = true;
    g.unlock();
    t->nn->compressFrom(t->filter, t->at, t->v, t->n);
    g.lock();
    t->done = true;
    m_helped.notify_all();
}

void FramePool::work() {
    std::unique_ptr<FrameEncoder> encoder;  // this worker's, its buffers touched here first
    const auto makeEncoder = [this, &encoder] {
        try {
            encoder.reset(new FrameEncoder(m_format, m_kernels));
            encoder->reserve(m_blocksPerFrame);
            // Shorter cascades run faster as a pair on one core, and their frames are many.
            if (m_format.level >= 4000) encoder->setHelp(this);
        } catch (const std::bad_alloc &) {
            encoder.reset();
        }
    };
    // The short frames' encoders (of a few MB) are made at once, while the caller fills the
    // first frames; the long frames' only for a frame, so that a short file does not cost an
    // encoder of tens of MB per thread.
    if (m_blocksPerFrame <= kShortFrameBlocks) makeEncoder();
    std::unique_lock<std::mutex> g(m_lock);
    for (;;) {
        // Once the last frame is queued and encoded, nothing will come.
        const auto over = [this] { return m_lastQueued && m_queue.empty() && m_encoding == 0; };
        if (m_queue.empty() && m_help.empty() && !m_stopping && !over()) {
            m_waiting.fetch_add(1, std::memory_order_relaxed);
            m_queued.wait(g, [&] { return m_stopping || !m_queue.empty() || !m_help.empty() || over(); });
            m_waiting.fetch_sub(1, std::memory_order_relaxed);
        }
        if (m_stopping || (m_help.empty() && over())) {
            g.unlock();
            return;  // the encoder goes outside the lock
        }
        if (m_queue.empty()) {
            // Frames first: a help task not taken is run by its frame's worker anyway.
            help(g);
            continue;
        }
        FrameJob *job = m_queue.front();
        m_queue.erase(m_queue.begin());
        ++m_encoding;
        g.unlock();
        if (!encoder) makeEncoder();
        if (encoder)
            job->run(*encoder);
        else
            job->status = Status::noMemory;
        g.lock();
        if (m_lastQueued) job->pcm.reset();  // not needed any more
        --m_encoding;
        if (over()) m_queued.notify_all();  // the other workers end too
        job->done = true;
        if (m_hasCommitter) m_ready.notify_one();  // to prepare it (or commit it) in its turn
        if (callerCommits()) {
            if (frontDone()) m_changed.notify_all();  // the caller commits
        } else if (!m_hasCommitter) {
            commitDone(g, false);
        }
    }
}

}  // namespace APE
