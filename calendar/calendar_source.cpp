#include "calendar/calendar_source.h"

#include <QFileInfo>
#include <QUrl>

namespace {

bool startsWithScheme(const QString &text, QStringView scheme)
{
    return text.startsWith(scheme, Qt::CaseInsensitive);
}

// A file:// URL's path, its escapes resolved. "localhost" is this machine, as in the URLs
// that file managers hand out; any other host stays in the path, where Windows reads it as a
// share. A URL that names no path is taken as written, so that the reason it cannot be read
// names what the user wrote.
QString localPathOf(const QString &fileUrl)
{
    QUrl url(fileUrl);
    if (url.host().compare(u"localhost", Qt::CaseInsensitive) == 0)
        url.setHost(QString());
    const QString path = url.toLocalFile();
    return path.isEmpty() ? fileUrl : path;
}

} // namespace

CalendarSource CalendarSource::parse(const QString &text)
{
    CalendarSource source;
    source.m_name = text;
    if (startsWithScheme(text, u"http://") || startsWithScheme(text, u"https://")
        || startsWithScheme(text, u"webcal://")) {
        source.m_kind = Kind::Address;
        source.m_location = text;
        return source;
    }
    source.m_location = startsWithScheme(text, u"file:") ? localPathOf(text) : text;
    source.m_kind = !source.m_location.isEmpty() && QFileInfo(source.m_location).isDir()
                        ? Kind::Folder
                        : Kind::File;
    return source;
}
