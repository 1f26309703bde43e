#include "calendar/calendar_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

#if !defined(Q_OS_WIN)
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <windows.h>

#include <io.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

using Contents = CalendarFile::Contents;
using Result = Outcome<Contents>;

// A file of no known size (as /proc reports its files) is read in steps of at least this.
constexpr qint64 kMinStepBytes = 64 * 1024;

QString shown(const QString &path)
{
    return path.isEmpty() ? QStringLiteral("\"\"") : QDir::toNativeSeparators(path);
}

Result failure(const QString &verb, const QString &path, const QString &reason)
{
    return Result::failure(QStringLiteral("cannot %1 %2: %3").arg(verb, shown(path), reason));
}

Result readFailure(const QString &path, const QString &reason)
{
    return failure(QStringLiteral("read"), path, reason);
}

Result createFailure(const QString &path, const QString &reason)
{
    return failure(QStringLiteral("create"), path, reason);
}

QString tooLargeReason(qint64 size)
{
    const QLocale c = QLocale::c();
    return QStringLiteral("it is %1 bytes (%2), larger than any calendar (%3 at most)")
        .arg(size)
        .arg(c.formattedDataSize(size, 1), c.formattedDataSize(CalendarFile::kMaxBytes, 0));
}

// The settings file keeps the calendar's path as 8-bit text in the system's encoding, and the
// name handed to the system is that text: a name it cannot hold names no file we could open.
QString unusableNameReason(const QString &path)
{
    if (path.isEmpty())
        return QStringLiteral("the name is empty");
    if (path.contains(QChar(0)))
        return QStringLiteral("the name contains a NUL character");
    if (QFile::decodeName(QFile::encodeName(path)) != path)
        return QStringLiteral("the name cannot be represented in the system's encoding");
    return {};
}

// For speed: a large calendar's buffer is fresh memory that read() faults in page by page, and
// at 4 KiB a page the faults (and unmapping them again) cost more than the copy itself. Where
// transparent huge pages are given on request, the buffer asks for them: a 64 MB file is then
// a few dozen faults instead of sixteen thousand. Only the whole 2 MiB steps inside the buffer
// are advised; a small buffer is left alone. Mere advice: when it is refused, nothing changes.
void adviseHugePages([[maybe_unused]] QByteArray &bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr quintptr kHugePage = 2 * 1024 * 1024;
    const quintptr begin = quintptr(bytes.data());
    const quintptr first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const quintptr last = (begin + quintptr(bytes.size())) & ~(kHugePage - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#endif
}

bool resizeTo(QByteArray &bytes, qint64 size)
{
    if (size > std::numeric_limits<qsizetype>::max())
        return false;
    try {
        bytes.resize(qsizetype(size));
    } catch (const std::bad_alloc &) {
        return false;
    }
    adviseHugePages(bytes);
    return true;
}

// Reads to the end of the file rather than to the size it had when opened, which may change
// meanwhile (and is 0 for files the system makes up as they are read); the room never exceeds
// one byte past the limit, so that a file growing without end costs no more than that.
// readSome(buffer, room) returns the bytes read, 0 at the end, or -1 with a reason.
template<typename ReadSome>
Result readToEnd(const QString &path, qint64 expectedSize, ReadSome readSome)
{
    QByteArray bytes;
    if (!resizeTo(bytes, std::min(expectedSize, CalendarFile::kMaxBytes) + 1))
        return readFailure(path, QStringLiteral("out of memory"));
    qint64 length = 0;
    for (;;) {
        if (length == bytes.size()) {
            if (length > CalendarFile::kMaxBytes) {
                return readFailure(
                    path, QStringLiteral("it grew past %1 while being read, "
                                         "larger than any calendar")
                              .arg(QLocale::c().formattedDataSize(CalendarFile::kMaxBytes, 0)));
            }
            const qint64 next =
                std::min(std::max(2 * length, kMinStepBytes), CalendarFile::kMaxBytes + 1);
            if (!resizeTo(bytes, next))
                return readFailure(path, QStringLiteral("out of memory"));
        }
        QString reason;
        const qint64 got = readSome(bytes.data() + length, bytes.size() - length, reason);
        if (got < 0)
            return readFailure(path, reason);
        if (got == 0)
            break;
        length += got;
    }
    const bool grown = bytes.size() > expectedSize + 1;
    bytes.resize(qsizetype(length));
    if (grown)
        bytes.squeeze();
    return Result::success(Contents{std::move(bytes), false});
}

#if !defined(Q_OS_WIN)

// The program's messages are English whatever the user's locale; strerror would follow
// the locale that QCoreApplication sets.
QString errnoReason(int error)
{
#if defined(__GLIBC__)
    static const locale_t english = newlocale(LC_ALL_MASK, "C", locale_t(0));
    if (english)
        return QString::fromLocal8Bit(strerror_l(error, english));
#endif
    return qt_error_string(error);
}

QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("it is a folder, not a regular file");
    if (S_ISFIFO(mode))
        return QStringLiteral("it is a named pipe (FIFO), not a regular file");
    if (S_ISSOCK(mode))
        return QStringLiteral("it is a socket, not a regular file");
    if (S_ISCHR(mode))
        return QStringLiteral("it is a character device, not a regular file");
    if (S_ISBLK(mode))
        return QStringLiteral("it is a block device, not a regular file");
    return QStringLiteral("not a regular file");
}

class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd); // not retried on EINTR: on Linux the descriptor is gone either way
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

int openRetrying(const char *name, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::open(name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// O_NONBLOCK: opening a FIFO would otherwise wait for a writer, and a device for its line;
// what was opened is then judged by the descriptor itself, so nothing can be swapped in
// between a look at the path and the open.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

CalendarFile::Stamp stampOf(const struct stat &st)
{
    CalendarFile::Stamp stamp;
    stamp.size = st.st_size;
    // A file's time is its own to set: past 2262 its nanoseconds leave 64 bits, and they are
    // taken modulo 2^64 rather than overflowed. Exact wherever they fit.
    stamp.modifiedNs =
        qint64(quint64(st.st_mtim.tv_sec) * 1000000000u + quint64(st.st_mtim.tv_nsec));
    stamp.volume = quint64(st.st_dev);
    stamp.id = quint64(st.st_ino);
    return stamp;
}

Result readOpened(const QString &path, int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return readFailure(path, errnoReason(errno));
    if (!S_ISREG(st.st_mode))
        return readFailure(path, kindOf(st.st_mode));
    if (st.st_size > CalendarFile::kMaxBytes)
        return readFailure(path, tooLargeReason(st.st_size));
    const CalendarFile::Stamp stamp = stampOf(st);
    // Reads of a regular file do not wait anyway; blocking mode keeps a lock held by another
    // program from turning into EAGAIN. The status flags are those it was opened with, so they
    // need not be asked for first: a folder of one-event files is thousands of opens.
    ::fcntl(fd, F_SETFL, kReadFlags & ~O_NONBLOCK);
    Result read = readToEnd(path, st.st_size, [fd](char *buffer, qint64 room, QString &reason) {
        const size_t ask = size_t(std::min<qint64>(room, std::numeric_limits<ssize_t>::max()));
        for (;;) {
            const ssize_t got = ::read(fd, buffer, ask);
            if (got >= 0)
                return qint64(got);
            if (errno != EINTR) {
                reason = errnoReason(errno);
                return qint64(-1);
            }
        }
    });
    if (read)
        read->stamp = stamp;
    return read;
}

// Why an open for reading failed. Some files refuse to open at all for what they are (a
// socket gives ENXIO, a device without its hardware ENXIO or ENODEV); those are named as
// what they are. The path is only looked at here, to word a refusal, never to decide a read.
QString openFailureReason(const QByteArray &name, int error)
{
    struct stat st;
    if (error != ENOENT && ::stat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode))
        return kindOf(st.st_mode);
    return errnoReason(error);
}

bool isDanglingLink(const QByteArray &name)
{
    struct stat st;
    return ::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

#endif

} // namespace

#if !defined(Q_OS_WIN)

Outcome<CalendarFile::Contents> CalendarFile::read(const QString &path, bool createIfMissing)
{
    if (const QString reason = unusableNameReason(path); !reason.isEmpty())
        return readFailure(path, reason);
    const QByteArray name = QFile::encodeName(path);

    const Descriptor file(openRetrying(name.constData(), kReadFlags));
    if (file.fd() >= 0)
        return readOpened(path, file.fd());
    const int openError = errno;
    if (openError != ENOENT)
        return readFailure(path, openFailureReason(name, openError));
    // A link to nowhere is not followed to create its target: whoever placed the link would
    // choose where the file appears.
    if (isDanglingLink(name))
        return readFailure(path, QStringLiteral("it is a symbolic link to a file that does "
                                                "not exist"));
    if (!createIfMissing)
        return readFailure(path, QStringLiteral("no such file"));

    // 0666 less the umask, as any program creating a document.
    const Descriptor created(
        openRetrying(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
    if (created.fd() >= 0)
        return Result::success(Contents{QByteArray(), true});
    const int createError = errno;
    if (createError != EEXIST)
        return createFailure(path, errnoReason(createError));
    // It appeared in the meantime: read like any other.
    const Descriptor appeared(openRetrying(name.constData(), kReadFlags));
    if (appeared.fd() < 0)
        return readFailure(path, openFailureReason(name, errno));
    return readOpened(path, appeared.fd());
}

std::optional<CalendarFile::Stamp> CalendarFile::stamp(const QString &path)
{
    if (!unusableNameReason(path).isEmpty())
        return std::nullopt;
    // Opened rather than looked up by name, as read() does: a file that can no longer be
    // opened (its permissions taken away) has no stamp, and is read to tell why.
    const Descriptor file(openRetrying(QFile::encodeName(path).constData(), kReadFlags));
    struct stat st;
    if (file.fd() < 0 || ::fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode)
        || st.st_size > kMaxBytes)
        return std::nullopt;
    return stampOf(st);
}

#else

namespace {

std::optional<CalendarFile::Stamp> stampOfOpened(const QFile &file)
{
    const HANDLE handle = HANDLE(_get_osfhandle(file.handle()));
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info))
        return std::nullopt;
    CalendarFile::Stamp stamp;
    stamp.size = qint64((quint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    // In 100 ns steps since 1601, which is all the file system keeps; from 1970, so that
    // nanoseconds fit.
    constexpr qint64 kStepsBefore1970 = 116444736000000000;
    const qint64 steps = qint64((quint64(info.ftLastWriteTime.dwHighDateTime) << 32)
                                | info.ftLastWriteTime.dwLowDateTime);
    // Modulo 2^64, as on Linux: a time past 2262 does not overflow.
    stamp.modifiedNs = qint64((quint64(steps) - quint64(kStepsBefore1970)) * 100u);
    stamp.volume = info.dwVolumeSerialNumber;
    stamp.id = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return stamp;
}

} // namespace

// Windows keeps named pipes and devices out of the folders of the file system (they live under
// \\.\), so no path a user picks opens a FIFO that waits for a writer; QFile is enough. Reserved
// names such as NUL or COM1 still open a device, which the handle's type (isSequential) shows.
Outcome<CalendarFile::Contents> CalendarFile::read(const QString &path, bool createIfMissing)
{
    if (const QString reason = unusableNameReason(path); !reason.isEmpty())
        return readFailure(path, reason);

    QFile file(path);
    if (!QFileInfo::exists(path)) {
        if (QFileInfo(path).isSymLink())
            return readFailure(path, QStringLiteral("it is a symbolic link to a file that "
                                                    "does not exist"));
        if (!createIfMissing)
            return readFailure(path, QStringLiteral("no such file"));
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return Result::success(Contents{QByteArray(), true});
        if (!QFileInfo::exists(path))
            return createFailure(path, file.errorString());
    }
    if (QFileInfo(path).isDir())
        return readFailure(path, QStringLiteral("it is a folder, not a regular file"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return readFailure(path, file.errorString());
    if (file.isSequential())
        return readFailure(path, QStringLiteral("it is a device, not a regular file"));
    const qint64 size = file.size();
    if (size > kMaxBytes)
        return readFailure(path, tooLargeReason(size));
    const std::optional<Stamp> stamp = stampOfOpened(file);
    Result read = readToEnd(path, size, [&file](char *buffer, qint64 room, QString &reason) {
        const qint64 got = file.read(buffer, room);
        if (got < 0)
            reason = file.errorString();
        return got;
    });
    if (read)
        read->stamp = stamp;
    return read;
}

std::optional<CalendarFile::Stamp> CalendarFile::stamp(const QString &path)
{
    if (!unusableNameReason(path).isEmpty() || QFileInfo(path).isDir())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || file.isSequential()
        || file.size() > kMaxBytes)
        return std::nullopt;
    return stampOfOpened(file);
}

#endif
