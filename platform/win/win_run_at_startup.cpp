#include "platform/win/win_run_at_startup.h"

#include "platform/win/win_registry.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

// The registry side's text, its failures' words included, is in the ANSI code page. Qt's
// decoder for that code page drops a final NUL, which is what makes a value whose string is
// empty present: it is decoded without it and put back.
QString fromAnsi(const std::string &text)
{
    const bool endsInNul = !text.empty() && text.back() == '\0';
    QStringDecoder decode(QStringConverter::System);
    QString decoded =
        decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size() - endsInNul)));
    if (endsInNul)
        decoded += QChar(u'\0');
    return decoded;
}

// The registry side says nothing when it did what was asked, and why not otherwise.
Outcome<void> outcomeOf(const std::string &failure)
{
    if (failure.empty())
        return Outcome<void>::success();
    return Outcome<void>::failure(fromAnsi(failure));
}

} // namespace

WinRunAtStartup::WinRunAtStartup() : m_calls(systemRegistry()) {}

WinRunAtStartup::WinRunAtStartup(RegistryCalls &calls) : m_calls(calls) {}

QString WinRunAtStartup::read() const { return fromAnsi(readRunAtStartup(m_calls)); }

Outcome<void> WinRunAtStartup::write(const QString &exePath)
{
    QStringEncoder encode(QStringConverter::System);
    const QByteArray ansi = encode(exePath);
    const std::string path(ansi.constData(), static_cast<size_t>(ansi.size()));
    return outcomeOf(enableRunAtStartup(path, m_calls));
}

Outcome<void> WinRunAtStartup::remove() { return outcomeOf(disableRunAtStartup(m_calls)); }
