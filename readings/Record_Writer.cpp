/*
 * Starts the writer process and passes it frames through a pipe without blocking on it. Open
 * checks the file, sets up two pipes and a shared page, and spawns the program with its ends of
 * them. Push frames a row and Send puts it into the pipe, or into the backlog when the pipe is
 * full, which Pump empties later. The writer reports back through the shared page, which Failure,
 * Lost, Busy_Ms and Rows_Written read. Finish closes the pipes and reaps the process, or leaves it
 * in a process-wide list that Reap_Finished goes through.
 */
#include "readings/Record_Writer.h"
#include "readings/Record_Format.h"
#include "readings/writer/Record_Channel.h"

#include "platform/files/Fd.h"
#include "platform/files/Own_Programs.h"
#include "platform/text/Errno_Reason.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace readings {

namespace {

// Monotonic, so setting the system clock moves no deadline. Busy_Ms subtracts the writer's stamp
// from this, so the stamp must come from the same clock.
int64_t Now_Ms()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

using platform::files::Fd;

// A writer left to end on its own: reaped once it has.
struct Ending {
    pid_t pid;
    Fd exit;   // its pidfd, where the kernel has them
};
// One list for the process, with no lock: Finish and Reap_Finished must be called from one thread.
std::vector<Ending>& Ending_Writers()
{
    static std::vector<Ending> writers;
    return writers;
}

// Whether `pid` has ended (and is reaped now); waits at most `wait_ms`.
bool Reap(pid_t pid, int exit_fd, int64_t wait_ms)
{
    const int64_t deadline = Now_Ms() + wait_ms;
    for (;;) {
        int status = 0;
        const pid_t w = ::waitpid(pid, &status, WNOHANG);
        // ECHILD means there is no such child left to wait for, which counts as ended; otherwise
        // the entry would stay in the list for good.
        if (w == pid || (w < 0 && errno == ECHILD))
            return true;
        if (w < 0 && errno == EINTR)
            continue;
        const int64_t left = deadline - Now_Ms();
        if (left <= 0)
            return false;
        // A pidfd turns readable when its process ends, so poll wakes at once; without one, the
        // process is looked at every 5 ms. Either way the next waitpid decides.
        if (exit_fd >= 0) {
            pollfd p { exit_fd, POLLIN, 0 };
            (void)::poll(&p, 1, int(left));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(left, 5)));
        }
    }
}

} // namespace

// Belongs to one writer process. The page stays mapped until this is destroyed, so the row count
// and the error can still be read after the process has ended.
struct Record_Writer::State {
    pid_t pid = -1;
    Fd exit;           // the writer's pidfd, or -1
    Fd rows;           // the pipe's end the rows go into
    Fd end;            // closed when no rows follow
    Record_State* shared = nullptr;
    QByteArray backlog;
    bool finished = false;

    ~State()
    {
        if (shared)
            ::munmap(shared, sizeof(Record_State));
    }
};

Record_Writer::Record_Writer(std::unique_ptr<State> state) : state_(std::move(state)) {}

Record_Writer::Opened Record_Writer::Open(const QString& path)
{
    Opened out;
    auto refuse = [](Refusal r, int err = 0) {
        Opened refused;
        refused.refusal = r;
        refused.err = err;
        return refused;
    };
    // Looked for before the file is touched: when the program is not found, no empty file is left
    // behind.
    const auto program = platform::files::Find_Own_Program(KELMORA_RECORD_WRITER_NAME);
    if (program.path.empty()) {
        Opened refused = refuse(Refusal::No_Writer);
        refused.where = program.no_self ? QString()
                                        : platform::text::Readable_Path(QByteArray::fromStdString(program.beside)) + QStringLiteral(" 或 ")
                + platform::text::Readable_Path(QByteArray::fromStdString(program.installed));
        return refused;
    }

    const QByteArray name = QFile::encodeName(path);
    // A device or a pipe is never opened: opening one may already do something.
    struct stat st {};
    if (::stat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode))
        return refuse(Refusal::Not_Regular);
    // O_NONBLOCK keeps the open from hanging if a pipe has taken the path's place since stat; it
    // is cleared once the file is known to be regular. O_APPEND puts each write at the file's
    // current end.
    Fd file(::open(name.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644));
    if (file.fd < 0)
        return refuse(Refusal::System, errno);
    // Asked again of the open file: the path may have changed since stat, and a file just created
    // had no size to read before.
    if (::fstat(file.fd, &st) != 0)
        return refuse(Refusal::System, errno);
    if (!S_ISREG(st.st_mode))
        return refuse(Refusal::Not_Regular);
    (void)::fcntl(file.fd, F_SETFL, ::fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);

    QByteArray first_frame;
    const QByteArray header = QByteArray(Record_Header) + '\n';
    if (st.st_size > 0) {
        QByteArray first(header.size(), '\0');
        const ssize_t n = ::pread(file.fd, first.data(), size_t(first.size()), 0);
        if (n < 0)
            return refuse(Refusal::System, errno);
        // A file shorter than the header reads short and is refused as well, even if what it holds
        // matches so far.
        if (n != first.size() || first != header)
            return refuse(Refusal::Other_Content);
        out.appending = true;
        // A row cut off by a crash elsewhere must not run into the next one.
        char last = '\n';
        // If this read fails, `last` keeps its line end and no extra one is sent.
        if (::pread(file.fd, &last, 1, st.st_size - 1) == 1 && last != '\n')
            first_frame = QByteArray("\n");
    } else {
        first_frame = header;
    }

    auto state = std::make_unique<State>();
    // A new memfd grown by ftruncate reads as zeros, so the failure, the busy stamp and the row
    // count all start at 0. The mapping outlives the descriptor.
    Fd shared(int(::syscall(SYS_memfd_create, "kelmora-record", unsigned(MFD_CLOEXEC))));
    if (shared.fd < 0 || ::ftruncate(shared.fd, sizeof(Record_State)) != 0)
        return refuse(Refusal::System, errno);
    void* page = ::mmap(nullptr, sizeof(Record_State), PROT_READ | PROT_WRITE, MAP_SHARED, shared.fd, 0);
    if (page == MAP_FAILED)
        return refuse(Refusal::System, errno);
    state->shared = static_cast<Record_State*>(page);

    // O_CLOEXEC matters for the writing ends: a copy left open in any child would keep the reader
    // from ever seeing the end of the pipe.
    int rows_pipe[2], end_pipe[2];
    if (::pipe2(rows_pipe, O_CLOEXEC) != 0)
        return refuse(Refusal::System, errno);
    Fd rows_read(rows_pipe[0]);
    state->rows.Reset(rows_pipe[1]);
    if (::pipe2(end_pipe, O_CLOEXEC) != 0)
        return refuse(Refusal::System, errno);
    Fd end_read(end_pipe[0]);
    state->end.Reset(end_pipe[1]);
    // About ten thousand rows, where the system allows that much: a disk
    // that pauses for a while holds nothing up.
    (void)::fcntl(state->rows.fd, F_SETPIPE_SZ, 1 << 20);
    (void)::fcntl(state->rows.fd, F_SETFL, O_NONBLOCK);

    // Its own group: a Ctrl+C or a hang-up for the window's group leaves it
    // to write what it was given.
    const int spawned = platform::files::Spawn_Own_Program(program.path, { program.path },
        { { file.fd, Record_File_Fd }, { rows_read.fd, Record_Rows_Fd }, { end_read.fd, Record_End_Fd },
          { shared.fd, Record_State_Fd } }, &state->pid);
    // The error is the return value here, not errno.
    if (spawned != 0)
        return refuse(Refusal::System, spawned);
    // Where the call does not exist this holds -1, and Reap and Lost take their other way.
    state->exit.Reset(int(::syscall(SYS_pidfd_open, state->pid, 0)));

    std::unique_ptr<Record_Writer> writer(new Record_Writer(std::move(state)));
    // Not a row: the header, or the line end after a torn one.
    if (!first_frame.isEmpty())
        (void)writer->Send_Frame(0, first_frame);
    out.writer = std::move(writer);
    return out;
}

bool Record_Writer::Send(const char* data, qsizetype size)
{
    State& s = *state_;
    if (s.rows.fd < 0)
        return false;
    // Bytes must leave in order: while older ones wait, a new frame goes behind them, never
    // straight into the pipe.
    if (!s.backlog.isEmpty()) {
        // Checked before anything is appended, so a refused frame leaves no part behind. With
        // 1,048,000 bytes waiting, a frame of 500 fits under 1,048,576 and one of 600 does not.
        if (s.backlog.size() + size > Backlog_Limit)
            return false;
        s.backlog.append(data, size);
        Pump();
        return s.rows.fd >= 0;
    }
    const qsizetype done = Into_Pipe(data, size);
    if (done < 0)
        return false;
    // Part of the frame may be in the pipe already. The rest has to follow it, or the writer would
    // take the next frame's bytes for this one's.
    if (done < size)
        s.backlog.append(data + done, size - done);
    return true;
}

qsizetype Record_Writer::Into_Pipe(const char* data, qsizetype size)
{
    State& s = *state_;
    qsizetype done = 0;
    while (done < size && s.rows.fd >= 0) {
        // EPIPE is returned only while SIGPIPE is ignored or blocked; by default the signal ends
        // this process.
        const ssize_t n = ::write(s.rows.fd, data + done, size_t(size - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return done;
        // EPIPE: the writer has ended.
        s.rows.Reset();
    }
    return s.rows.fd >= 0 ? done : -1;
}

void Record_Writer::Pump()
{
    State& s = *state_;
    if (s.backlog.isEmpty())
        return;
    const qsizetype done = Into_Pipe(s.backlog.constData(), s.backlog.size());
    if (done > 0)
        s.backlog.remove(0, done);
    // Gives back the memory that a long pause of the disk made the backlog grow to.
    if (s.backlog.isEmpty() && s.backlog.capacity() > 65536)
        s.backlog.squeeze();
}

bool Record_Writer::Push(const QByteArray& line)
{
    // The pipe may still take bytes after a write to the file has failed, so the reported error is
    // looked at first.
    if (Failure())
        return false;
    return Send_Frame(RECORD_FRAME_ROW, line);
}

bool Record_Writer::Send_Frame(uint32_t kind, const QByteArray& line)
{
    // The length shares the word with the kind, so it must stay clear of the bits of
    // RECORD_FRAME_ROW. A line of 100 bytes travels as 104.
    const uint32_t word = kind | uint32_t(line.size());
    // One write for the frame: a row of up to a pipe's atomic size never
    // reaches the writer in parts.
    char small[4096];
    if (line.size() + 4 <= qsizetype(sizeof small)) {
        std::memcpy(small, &word, 4);
        std::memcpy(small + 4, line.constData(), size_t(line.size()));
        return Send(small, line.size() + 4);
    }
    QByteArray frame(reinterpret_cast<const char*>(&word), 4);
    frame += line;
    return Send(frame.constData(), frame.size());
}

// One deadline covers both emptying the backlog and waiting for the process. A second call returns
// at once, which lets the destructor call this after an explicit Finish.
void Record_Writer::Finish(int64_t wait_ms)
{
    State& s = *state_;
    if (s.finished)
        return;
    s.finished = true;
    // What waits in the backlog still goes, as long as the writer takes it.
    const int64_t deadline = Now_Ms() + wait_ms;
    Pump();
    while (!s.backlog.isEmpty() && s.rows.fd >= 0 && Now_Ms() < deadline) {
        // If the writer goes meanwhile, poll returns with an error state, the Pump below closes
        // the pipe, and the loop ends.
        pollfd p { s.rows.fd, POLLOUT, 0 };
        (void)::poll(&p, 1, int(std::max<int64_t>(1, deadline - Now_Ms())));
        Pump();
    }
    // Closed before Reap: the writer learns from this that no rows follow, and waiting first would
    // use up the time for nothing.
    s.rows.Reset();
    s.end.Reset();
    if (s.pid > 0 && !Reap(s.pid, s.exit.fd, std::max<int64_t>(0, deadline - Now_Ms())))
        Ending_Writers().push_back({ s.pid, std::move(s.exit) });
    // The process is now reaped or in the list, so its number must not be used from here again.
    s.pid = -1;
}

Record_Writer::~Record_Writer() { Finish(0); }

std::optional<int> Record_Writer::Failure() const
{
    const int err = __atomic_load_n(&state_->shared->failure, __ATOMIC_ACQUIRE);
    return err ? std::optional(err) : std::nullopt;
}

bool Record_Writer::Lost() const
{
    const State& s = *state_;
    // A writer that reported an error or marked its own end is not lost, even though its process
    // is gone.
    if (Failure() || __atomic_load_n(&s.shared->ended, __ATOMIC_ACQUIRE))
        return false;
    if (s.exit.fd >= 0) {
        pollfd p { s.exit.fd, POLLIN, 0 };
        // Only looks, with no wait, and reaps nothing: the exit status stays for Finish.
        return ::poll(&p, 1, 0) > 0;
    }
    // Without a pidfd: the pipe's far end is gone.
    return s.rows.fd < 0 && !s.finished;
}

int64_t Record_Writer::Busy_Ms() const
{
    const int64_t since = __atomic_load_n(&state_->shared->busy_since_ms, __ATOMIC_ACQUIRE);
    // A stamp of 0 means nothing is under way. A stamp of 10,000 read at 16,200 gives 6,200 ms.
    return since ? std::max<int64_t>(0, Now_Ms() - since) : 0;
}

int64_t Record_Writer::Rows_Written() const { return __atomic_load_n(&state_->shared->rows, __ATOMIC_ACQUIRE); }

int Record_Writer::Process_Id() const { return state_->pid; }

bool Record_Writer::Reap_Finished(int64_t wait_ms)
{
    auto& writers = Ending_Writers();
    // The wait is shared by the whole list: of 2000 ms, a first writer that takes 1500 leaves 500
    // for the next. Once it is used up, the others are still looked at once.
    const int64_t deadline = Now_Ms() + wait_ms;
    for (auto it = writers.begin(); it != writers.end();) {
        if (Reap(it->pid, it->exit.fd, std::max<int64_t>(0, deadline - Now_Ms())))
            it = writers.erase(it);
        else
            ++it;
    }
    return !writers.empty();
}

} // namespace readings
