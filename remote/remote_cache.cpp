/*
 * Keeps the last copy of a remote calendar in one file per identity and refuses a file it can't
 * vouch for. RemoteCache::write() puts a header with size and digest before a QDataStream payload,
 * and read() checks these before it decodes a field. Both must handle the fields in the same
 * order, so a change to one needs the same change in the other and a new kVersion. RemoteCopy adds
 * a copy in memory, by which keep() decides whether a write is needed, and turns failures into a
 * stored problem text.
 */
#include "remote/remote_cache.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// The file: the magic, the layout's version, the payload's size and SHA-256, the payload.
// The digest turns a file cut short or changed on disk into a refusal instead of wrong alarms.
constexpr char kMagic[8] = {'B', 'R', 'C', 'R', 'E', 'M', 'O', 'T'};
constexpr quint32 kVersion = 1;
// 52 bytes in all: the digest starts at 20 and the payload at 52.
constexpr int kHeaderSize = 8 + 4 + 8 + 32;
// Far beyond any calendar; a bound so that a stray huge file is refused, not read into memory.
constexpr qint64 kMaxFile = qint64(2) * 1024 * 1024 * 1024;

QByteArray digest(const QByteArray &payload)
{
    return QCryptographicHash::hash(payload, QCryptographicHash::Sha256);
}

} // namespace

// Hashing makes a valid file name of any identity. Only 32 of the 64 hex digits are used; read()
// also compares the identity stored inside.
RemoteCache::RemoteCache(const QString &stateFolder, const QString &identity) : m_identity(identity)
{
    const QByteArray name =
        QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    m_path = QDir(stateFolder)
                 .filePath(QStringLiteral("remote-calendars/") + QString::fromLatin1(name)
                           + QStringLiteral(".cache"));
}

// No file is a success without data, as before the first write; a file that exists but can't be
// used is a failure with its reason.
Outcome<std::optional<RemoteCache::Data>> RemoteCache::read() const
{
    using Result = Outcome<std::optional<Data>>;
    QFile file(m_path);
    if (!file.exists())
        return Result::success(std::nullopt);
    const auto unusable = [this](const QString &why) {
        return Result::failure(QStringLiteral("the saved copy of %1 (%2) is unusable: %3")
                                   .arg(m_identity, QDir::toNativeSeparators(m_path), why));
    };
    if (!file.open(QIODevice::ReadOnly))
        return unusable(file.errorString());
    if (file.size() > kMaxFile)
        return unusable(QStringLiteral("it is too large"));
    const QByteArray bytes = file.readAll();
    if (bytes.size() < kHeaderSize || !bytes.startsWith(QByteArray(kMagic, sizeof kMagic)))
        return unusable(QStringLiteral("it is not a calendar cache"));

    // Takes the 44 bytes after the magic, of which the stream reads the first 12. Plain integers
    // are laid out alike in every stream version, so none is set here.
    QDataStream header(bytes.mid(sizeof kMagic, kHeaderSize - sizeof kMagic));
    quint32 version = 0;
    quint64 size = 0;
    header >> version >> size;
    const QByteArray sum = bytes.mid(kHeaderSize - 32, 32);
    if (version != kVersion)
        return unusable(QStringLiteral("it was written by another version of the program"));
    const QByteArray payload = bytes.mid(kHeaderSize);
    if (quint64(payload.size()) != size || digest(payload) != sum)
        return unusable(QStringLiteral("it is damaged or cut short"));

    QDataStream in(payload);
    // The same version as in write(), so that strings and maps keep their layout when the program
    // runs with a newer Qt.
    in.setVersion(QDataStream::Qt_6_4);
    QString identity;
    qint64 readAtMs = 0;
    Data data;
    quint32 count = 0;
    in >> identity;
    if (identity != m_identity)
        return unusable(QStringLiteral("it belongs to another source"));
    in >> readAtMs >> data.snapshot.generation >> data.etag >> data.lastModified;
    in >> data.values;
    in >> count;
    // Testing the status stops the loop at the first failed read, so that a wrong count can't
    // append empty entries without end.
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QByteArray text;
        QMap<QByteArray, QByteArray> keys;
        in >> text >> keys;
        data.snapshot.texts.append(text);
        data.textKeys.append(keys);
    }
    quint8 hasTextKeys = 0;
    in >> hasTextKeys;
    // Bytes left over mean that the layout does not match, even if each read succeeded.
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return unusable(QStringLiteral("it is damaged"));
    // write() stores an empty map beside each text when there are no keys; the flag restores the
    // empty list.
    if (!hasTextKeys)
        data.textKeys.clear();
    // A negative number stands for a copy without a valid time, and readAt then stays unset.
    if (readAtMs >= 0)
        data.snapshot.readAt = QDateTime::fromMSecsSinceEpoch(readAtMs, Qt::UTC).toLocalTime();
    return Result::success(std::move(data));
}

Outcome<void> RemoteCache::write(const Data &data) const
{
    const auto failed = [this](const QString &why) {
        return Outcome<void>::failure(QStringLiteral("could not save a copy of %1 in %2: %3")
                                          .arg(m_identity, QDir::toNativeSeparators(m_path), why));
    };
    // Keys are matched to texts by position, so there must be one for each text or none at all.
    if (!data.textKeys.isEmpty() && data.textKeys.size() != data.snapshot.texts.size())
        return failed(QStringLiteral("the keys do not match the texts"));

    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_4);
        out << m_identity
            << qint64(data.snapshot.readAt.isValid() ? data.snapshot.readAt.toMSecsSinceEpoch()
                                                     : -1)
            << data.snapshot.generation << data.etag << data.lastModified << data.values;
        out << quint32(data.snapshot.texts.size());
        // value(i) gives an empty map past the end of the list, so the layout is the same with and
        // without keys.
        for (qsizetype i = 0; i < data.snapshot.texts.size(); ++i)
            out << data.snapshot.texts[i] << data.textKeys.value(i);
        out << quint8(data.textKeys.isEmpty() ? 0 : 1);
    }
    QByteArray header;
    {
        QDataStream out(&header, QIODevice::WriteOnly);
        out << kVersion << quint64(payload.size());
    }

    if (!QDir().mkpath(QFileInfo(m_path).path()))
        return failed(QStringLiteral("the folder cannot be made"));
    // QSaveFile writes beside the target and replaces it only in commit(), so a failure leaves the
    // earlier copy whole. An error in one of the writes below makes commit() fail, which is why
    // they aren't checked singly.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return failed(file.errorString());
    file.write(kMagic, sizeof kMagic);
    file.write(header);
    file.write(digest(payload));
    file.write(payload);
    if (!file.commit())
        return failed(file.errorString());
    return Outcome<void>::success();
}

// A file that is not there counts as removed.
Outcome<void> RemoteCache::remove() const
{
    QFile file(m_path);
    if (!file.exists() || file.remove())
        return Outcome<void>::success();
    return Outcome<void>::failure(QStringLiteral("could not remove the saved copy of %1: %2")
                                      .arg(m_identity, file.errorString()));
}

RemoteCopy::RemoteCopy(const QString &stateFolder, const QString &identity)
    : m_cache(stateFolder, identity)
{
}

// Nothing is returned both for a missing file and for an unusable one; only the latter sets
// m_problem.
std::optional<RemoteCache::Data> RemoteCopy::load()
{
    auto cached = m_cache.read();
    if (!cached) {
        m_problem = cached.reason();
        return std::nullopt;
    }
    m_problem.clear();
    m_onDisk = cached.value();
    return m_onDisk;
}

void RemoteCopy::write(const RemoteCache::Data &data)
{
    m_onDisk = data;
    const Outcome<void> written = m_cache.write(data);
    m_problem = written ? QString() : written.reason();
}

// Avoids rewriting the file when only the time of reading has moved on. If the saved copy was read
// 60 seconds earlier, that is within kConfirmationKeptSecs and the rest is equal, nothing is
// written.
void RemoteCopy::keep(const RemoteCache::Data &data)
{
    if (m_onDisk && m_onDisk->snapshot.readAt.isValid()
        && m_onDisk->snapshot.readAt.secsTo(data.snapshot.readAt)
               < RemoteCache::kConfirmationKeptSecs) {
        // The saved time is put into a copy so that the comparison sees only the other
        // differences; the data written below keeps its own time.
        RemoteCache::Data confirmed = data;
        confirmed.snapshot.readAt = m_onDisk->snapshot.readAt;
        if (confirmed == *m_onDisk)
            return;
    }
    write(data);
}
