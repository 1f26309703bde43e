// brindlecap-alarms: prints the alarms that Brindlecap keeps from a calendar file, one a line
// as Summary¤Member¤Address¤AlarmTime, exactly as the program reads them.
//
//     brindlecap-alarms CALENDAR.ics [--now yyyymmddhhmmss]
//
// --now sets the present moment (local time); without it the present is now. Unlike the
// program, the helper never creates a missing calendar file.

#include "calendar_reader.h"

#include <QDateTime>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace {

constexpr int kUsageError = 2;
constexpr int kReadError = 1;

int fail(int code, const QString &message)
{
    std::fprintf(stderr, "brindlecap-alarms: %s\n", message.toLocal8Bit().constData());
    if (code == kUsageError)
        std::fputs("usage: brindlecap-alarms CALENDAR.ics [--now yyyymmddhhmmss]\n", stderr);
    return code;
}

// Exactly 14 digits naming a local date and time.
QDateTime readNow(const QString &text)
{
    if (text.size() != 14)
        return {};
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return {};
    }
    const QDate date(text.first(4).toInt(), text.sliced(4, 2).toInt(), text.sliced(6, 2).toInt());
    const QTime time(text.sliced(8, 2).toInt(), text.sliced(10, 2).toInt(),
                     text.sliced(12, 2).toInt());
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

} // namespace

int main(int argc, char **argv)
{
    QString path;
    QDateTime now;
    bool havePath = false;
    bool haveNow = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == u"--now") {
            if (haveNow)
                return fail(kUsageError, QStringLiteral("--now given twice"));
            if (i + 1 == argc)
                return fail(kUsageError, QStringLiteral("--now needs a time, yyyymmddhhmmss"));
            const QString value = QString::fromLocal8Bit(argv[++i]);
            now = readNow(value);
            if (!now.isValid())
                return fail(kUsageError,
                            QStringLiteral("--now %1: not a local time as yyyymmddhhmmss").arg(value));
            haveNow = true;
        } else if (arg == u"-h" || arg == u"--help") {
            std::fputs("usage: brindlecap-alarms CALENDAR.ics [--now yyyymmddhhmmss]\n", stdout);
            return 0;
        } else if (arg.startsWith(u'-') && arg.size() > 1) {
            return fail(kUsageError, QStringLiteral("unknown option %1").arg(arg));
        } else if (havePath) {
            return fail(kUsageError, QStringLiteral("one calendar file only"));
        } else {
            path = arg;
            havePath = true;
        }
    }
    if (!havePath || path.isEmpty())
        return fail(kUsageError, QStringLiteral("no calendar file given"));
    if (!haveNow)
        now = QDateTime::currentDateTime();

    // The program creates a missing calendar; this helper only looks.
    if (!QFileInfo::exists(path))
        return fail(kReadError, QStringLiteral("%1: no such file").arg(path));
    const CalendarReader::Result result = CalendarReader::loadFile(path, now);
    if (result.status != CalendarReader::Status::Loaded)
        return fail(kReadError, result.error);

    QByteArray out;
    for (const AlarmEntry &entry : result.alarms) {
        out += entry.toText().toUtf8();
        out += '\n';
    }
    if (std::fwrite(out.constData(), 1, size_t(out.size()), stdout) != size_t(out.size())
        || std::fflush(stdout) != 0)
        return fail(kReadError, QStringLiteral("cannot write the alarm list"));
    return 0;
}
