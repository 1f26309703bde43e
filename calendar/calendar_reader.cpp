#include "calendar_reader.h"

#include "calendar_parallel_reader.h"
#include "line_machine.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

#if defined(Q_OS_UNIX)
#include <sys/mman.h>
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
    result.alarms = CalendarParallelReader::read(QByteArrayView(text.data(), length), keepFrom);
    return result;
}
