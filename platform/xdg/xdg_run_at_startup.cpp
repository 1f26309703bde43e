#include "platform/xdg/xdg_run_at_startup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

XdgRunAtStartup::XdgRunAtStartup(QString configHome) : m_configHome(std::move(configHome)) {}

QString XdgRunAtStartup::entryPath() const
{
    QString home = m_configHome;
    if (home.isEmpty())
        home = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Only an absolute XDG_CONFIG_HOME counts; a relative one is to be ignored.
    if (home.isEmpty() || QDir::isRelativePath(home))
        home = QDir::homePath() + QStringLiteral("/.config");
    return home + QStringLiteral("/autostart/brindlecap.desktop");
}

QString XdgRunAtStartup::read() const
{
    const QString path = entryPath();
    QFileInfo info(path);
    if (!info.exists())
        return {};
    QFile file(path);
    QString text;
    if (file.open(QIODevice::ReadOnly))
        text = QString::fromUtf8(file.readAll());
    // The entry exists, so the answer must not be empty even when its file is.
    return text.isEmpty() ? path : text;
}

QString XdgRunAtStartup::execValue(const QString &exePath)
{
    // Inside a quoted Exec argument ", `, $ and \ are escaped with a backslash; then the whole
    // value is a desktop-entry string, in which a backslash is itself written twice and a
    // literal % is written %%.
    QString quoted;
    for (QChar c : exePath) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    QString value;
    for (QChar c : QStringLiteral("\"") + quoted + QStringLiteral("\"")) {
        if (c == u'\\')
            value += QStringLiteral("\\\\");
        else if (c == u'%')
            value += QStringLiteral("%%");
        else if (c == u'\n')
            value += QStringLiteral("\\n");
        else if (c == u'\r')
            value += QStringLiteral("\\r");
        else if (c == u'\t')
            value += QStringLiteral("\\t");
        else
            value += c;
    }
    return value;
}

namespace {

Outcome<void> entryFailure(const char *verb, const QString &path, const QString &why)
{
    return Outcome<void>::failure(QStringLiteral("cannot %1 the autostart entry %2: %3")
                                      .arg(QLatin1StringView(verb), path, why));
}

} // namespace

Outcome<void> XdgRunAtStartup::write(const QString &exePath)
{
    const QString path = entryPath();
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath does not say why; the folder is what the user can look at.
    if (!QDir().mkpath(folder))
        return entryFailure("write", path,
                            QStringLiteral("cannot create the folder %1").arg(folder));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return entryFailure("write", path, file.errorString());
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Brindlecap\n"
                                        "Comment=Calendar alarms as alerts and e-mail\n"
                                        "Exec=%1\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(execValue(exePath));
    file.write(text.toUtf8());
    if (!file.commit())
        return entryFailure("write", path, file.errorString());
    return Outcome<void>::success();
}

Outcome<void> XdgRunAtStartup::remove()
{
    const QString path = entryPath();
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return Outcome<void>::success();
    QFile file(path);
    if (!file.remove())
        return entryFailure("remove", path, file.errorString());
    return Outcome<void>::success();
}
