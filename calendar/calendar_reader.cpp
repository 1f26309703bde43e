#include "calendar_reader.h"

#include "calendar_parallel_reader.h"
#include "line_machine.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <limits>

#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <latch>
#include <memory>

#if defined(Q_OS_UNIX)
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

// Room for a whole file's text. Taken from the system directly where it can be: from the
// allocator, a block this large would first make it merge the many small blocks the previous
// load's alarms left free, which costs as much as a good part of the load.
class TextBuffer
{
public:
    TextBuffer() = default;
    TextBuffer(const TextBuffer &) = delete;
    TextBuffer &operator=(const TextBuffer &) = delete;
    ~TextBuffer() { release(m_data, m_size); }

    char *data() const { return m_data; }
    qsizetype size() const { return m_size; }
    // Grows to at least n bytes, keeping the first keep; false when there is no memory.
    bool grow(qsizetype n, qsizetype keep)
    {
        char *data = acquire(n);
        if (!data)
            return false;
        if (keep > 0)
            std::memcpy(data, m_data, size_t(keep));
        release(m_data, m_size);
        m_data = data;
        m_size = n;
        return true;
    }

private:
    static char *acquire(qsizetype n)
    {
#if defined(Q_OS_UNIX)
        void *p = mmap(nullptr, size_t(n), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                       -1, 0);
        if (p == MAP_FAILED)
            return nullptr;
        madvise(p, size_t(n), MADV_HUGEPAGE);
        return static_cast<char *>(p);
#else
        return new (std::nothrow) char[size_t(n)];
#endif
    }
    static void release(char *data, qsizetype n)
    {
        if (!data)
            return;
#if defined(Q_OS_UNIX)
        munmap(data, size_t(n));
#else
        Q_UNUSED(n);
        delete[] data;
#endif
    }

    char *m_data = nullptr;
    qsizetype m_size = 0;
};

#if defined(Q_OS_UNIX)
// Below this the copy from the page cache is too short to share out.
constexpr qsizetype kMinParallelReadBytes = 4 * 1024 * 1024;
constexpr qsizetype kMinRangeBytes = 1024 * 1024;

// Copies the first size bytes of the file into data, in ranges read on several threads: the
// copy and the faults on the fresh pages cost as much as a good part of the reading. False
// when any range comes short or fails, or the file has grown past size; the caller then reads
// the file from its start as it stands. The file's position is left where it was.
bool readRanges(int fd, char *data, qsizetype size, int threads)
{
    struct Ranges
    {
        int fd;
        char *data;
        qsizetype size;
        int count;
        std::atomic<int> next{0};
        std::atomic<bool> failed{false};
        std::latch done;

        Ranges(int f, char *d, qsizetype s, int n) : fd(f), data(d), size(s), count(n), done(n) {}

        void readRange(int range)
        {
            qsizetype at = size * range / count;
            const qsizetype to = size * (range + 1) / count;
            while (at < to && !failed.load(std::memory_order_relaxed)) {
                const ssize_t got = ::pread(fd, data + at, size_t(to - at), off_t(at));
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0) {
                    failed.store(true, std::memory_order_relaxed);
                    break;
                }
                at += got;
            }
        }
        // Helpers that the pool starts late find no range left and touch only the counters.
        void work()
        {
            for (int range; (range = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
                readRange(range);
                done.count_down();
            }
        }
    };
    const int count = int(std::min<qsizetype>(threads, size / kMinRangeBytes));
    if (count < 2)
        return false;
    const auto ranges = std::make_shared<Ranges>(fd, data, size, count);
    for (int i = 0; i < count - 1; ++i)
        QThreadPool::globalInstance()->start([ranges] { ranges->work(); });
    ranges->work();
    ranges->done.wait();
    if (ranges->failed.load())
        return false;
    // The text ends where the file does; a file that grew is read the ordinary way.
    char extra;
    for (;;) {
        const ssize_t got = ::pread(fd, &extra, 1, off_t(size));
        if (got < 0 && errno == EINTR)
            continue;
        return got == 0;
    }
}
#endif

} // namespace

AlarmList CalendarReader::readAlarms(QStringView text, const QDateTime &keepFrom)
{
    LineMachine machine(keepFrom);
    const qsizetype rest = machine.feedEndedLines(text);
    // Empty text has no lines; otherwise the text after the last CR LF is one.
    if (!text.isEmpty())
        machine.feedLastLine(text.sliced(rest));
    return machine.takeAlarms();
}

CalendarReader::Result CalendarReader::loadFile(const QString &path, const QDateTime &keepFrom)
{
    Result result;
    if (path.isEmpty()) {
        result.status = Status::EmptyPath;
        return result;
    }
    QFile file(path);
    if (!QFileInfo::exists(path)) {
        // A missing calendar is created empty and holds no alarms. Should the file appear in
        // the meantime, it is read like any other.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return result;
        if (!QFileInfo::exists(path)) {
            result.status = Status::ReadError;
            result.error = QStringLiteral("cannot create %1: %2").arg(path, file.errorString());
            return result;
        }
    }
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        result.status = Status::ReadError;
        result.error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return result;
    }
    // The whole text at once, so that its pieces can be read on several threads. Read to its
    // end rather than to the size it had, which may change meanwhile.
    TextBuffer text;
    qsizetype length = 0;
#if defined(Q_OS_UNIX)
    const qint64 expected = file.size();
    const int threads = QThread::idealThreadCount();
    if (expected >= kMinParallelReadBytes && expected < std::numeric_limits<qsizetype>::max() / 2
        && threads > 1 && file.handle() >= 0 && text.grow(qsizetype(expected) + 1, 0)
        && readRanges(file.handle(), text.data(), qsizetype(expected), threads)) {
        length = qsizetype(expected);
    } else {
        length = 0;
#else
    {
#endif
        for (;;) {
            if (text.size() == length
                && !text.grow(std::max<qsizetype>({file.size() + 1, 2 * length, 64 * 1024}), length)) {
                result.status = Status::ReadError;
                result.error = QStringLiteral("cannot read %1: out of memory").arg(path);
                return result;
            }
            const qint64 got = file.read(text.data() + length, text.size() - length);
            if (got < 0) {
                result.status = Status::ReadError;
                result.error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
                return result;
            }
            if (got == 0)
                break;
            length += got;
        }
    }
    result.alarms = CalendarParallelReader::read(QByteArrayView(text.data(), length), keepFrom);
    return result;
}
