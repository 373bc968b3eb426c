#include "readings/Record_Writer.h"
#include "readings/Record_Format.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace readings {

namespace {

int64_t Now_Ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One write for the whole line. A short one is undone, so that the file
// always ends with a complete row.
int Write_Line(int fd, const QByteArray& line, off_t* size)
{
    const char* data = line.constData();
    const ssize_t want = line.size();
    ssize_t n;
    do
        n = ::write(fd, data, size_t(want));
    while (n < 0 && errno == EINTR);
    if (n == want) {
        *size += n;
        return 0;
    }
    if (n < 0)
        return errno;
    // A short write: the rest once more, which says why it stopped.
    ssize_t rest;
    do
        rest = ::write(fd, data + n, size_t(want - n));
    while (rest < 0 && errno == EINTR);
    if (rest == want - n) {
        *size += want;
        return 0;
    }
    const int err = rest < 0 ? errno : ENOSPC;
    // Undone, so the file still ends with a complete row.
    if (::ftruncate(fd, *size) != 0) {
        // The torn row stays; the error that stopped it is still the news.
    }
    return err;
}

} // namespace

struct Record_Writer::State {
    int fd = -1;
    off_t size = 0;
    std::mutex m;
    std::condition_variable wake;
    std::condition_variable finished_cv;
    std::deque<QByteArray> queue;
    bool stop = false;
    bool finished = false;
    bool waiting = false;   // the thread sleeps on `wake`
    std::optional<int> failure;
    int64_t busy_since = 0;
    int64_t rows = 0;
    std::thread thread;

    void Run()
    {
        std::unique_lock lock(m);
        int64_t last_sync = Now_Ms();
        bool dirty = false;
        for (;;) {
            if (!queue.empty()) {
                const QByteArray line = std::move(queue.front());
                queue.pop_front();
                busy_since = Now_Ms();
                lock.unlock();
                const int err = Write_Line(fd, line, &size);
                lock.lock();
                busy_since = 0;
                if (err) {
                    failure = err;
                    break;
                }
                ++rows;
                dirty = true;
                continue;
            }
            const int64_t now = Now_Ms();
            if (dirty && (stop || now >= last_sync + Sync_Spacing_Ms)) {
                busy_since = now;
                lock.unlock();
                const int r = ::fdatasync(fd);
                const int err = errno;
                lock.lock();
                busy_since = 0;
                if (r != 0) {
                    failure = err;
                    break;
                }
                last_sync = Now_Ms();
                dirty = false;
                continue;
            }
            if (stop)
                break;
            waiting = true;
            if (dirty)
                wake.wait_for(lock, std::chrono::milliseconds(last_sync + Sync_Spacing_Ms - now));
            else
                wake.wait(lock);
            waiting = false;
        }
        ::close(fd);
        fd = -1;
        finished = true;
        finished_cv.notify_all();
    }
};

Record_Writer::Record_Writer(std::shared_ptr<State> state) : state_(std::move(state)) {}

Record_Writer::Opened Record_Writer::Open(const QString& path)
{
    Opened out;
    const QByteArray name = QFile::encodeName(path);
    // A device or a pipe is never opened: opening one may already do something.
    struct stat st {};
    if (::stat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        out.refusal = Refusal::Not_Regular;
        return out;
    }
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0) {
        out.refusal = Refusal::System;
        out.err = errno;
        return out;
    }
    auto refuse = [&](Refusal r, int err = 0) {
        ::close(fd);
        Opened refused;
        refused.refusal = r;
        refused.err = err;
        return refused;
    };
    if (::fstat(fd, &st) != 0)
        return refuse(Refusal::System, errno);
    if (!S_ISREG(st.st_mode))
        return refuse(Refusal::Not_Regular);
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    auto state = std::make_shared<State>();
    state->fd = fd;
    state->size = st.st_size;
    const QByteArray header = QByteArray(Record_Header) + '\n';
    if (st.st_size > 0) {
        QByteArray first(header.size(), '\0');
        const ssize_t n = ::pread(fd, first.data(), size_t(first.size()), 0);
        if (n < 0)
            return refuse(Refusal::System, errno);
        if (n != first.size() || first != header)
            return refuse(Refusal::Other_Content);
        out.appending = true;
        // A row cut off by a crash elsewhere must not run into the next one.
        char last = '\n';
        if (::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n')
            state->queue.push_back(QByteArray("\n"));
    } else {
        state->queue.push_back(header);
    }
    // The header and a line end are not rows.
    state->rows = -int64_t(state->queue.size());
    state->thread = std::thread([state] {
        // Named, so that top -H and the benchmark tell it from the window.
        pthread_setname_np(pthread_self(), "kelmora-record");
        state->Run();
    });
    out.writer.reset(new Record_Writer(std::move(state)));
    return out;
}

void Record_Writer::Finish(int64_t wait_ms)
{
    if (!state_->thread.joinable())
        return;
    std::unique_lock lock(state_->m);
    state_->stop = true;
    state_->wake.notify_all();
    const bool done = state_->finished_cv.wait_for(lock, std::chrono::milliseconds(wait_ms),
                                                   [&] { return state_->finished; });
    lock.unlock();
    // A slow or stalled disk keeps its thread; the state it uses lives as long as it.
    if (done)
        state_->thread.join();
    else
        state_->thread.detach();
}

Record_Writer::~Record_Writer() { Finish(0); }

bool Record_Writer::Push(QByteArray line)
{
    std::lock_guard lock(state_->m);
    if (state_->failure || int(state_->queue.size()) >= Queue_Limit)
        return false;
    state_->queue.push_back(std::move(line));
    // A thread still writing finds the row before it sleeps: no wake-up,
    // which is a system call, for it.
    if (state_->waiting)
        state_->wake.notify_one();
    return true;
}

std::optional<int> Record_Writer::Failure() const
{
    std::lock_guard lock(state_->m);
    return state_->failure;
}

int64_t Record_Writer::Busy_Ms() const
{
    std::lock_guard lock(state_->m);
    return state_->busy_since ? Now_Ms() - state_->busy_since : 0;
}

int64_t Record_Writer::Rows_Written() const
{
    std::lock_guard lock(state_->m);
    return std::max<int64_t>(0, state_->rows);
}

} // namespace readings
