#pragma once

#include "base/outcome.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;

// A real CalDAV server from Debian's packages, started on a loopback port with its storage in
// a temporary folder, and stopped (killed if need be) when this goes, so that a failing test
// leaves no server behind. The calendars it serves are made through its own protocol
// (MKCALENDAR, PUT, DELETE), as any client would.
class DavServer
{
public:
    enum class Kind
    {
        Radicale, // TLS with the test certificates' "good", htpasswd sign-in
        Xandikos  // plain http, no sign-in
    };

    explicit DavServer(Kind kind);
    ~DavServer();
    DavServer(const DavServer &) = delete;
    DavServer &operator=(const DavServer &) = delete;

    // The server's program; empty when it is not installed.
    static QString program(Kind kind);

    // Starts it and waits until its port answers.
    Outcome<void> start();
    void stop();

    Kind kind() const { return m_kind; }
    // https://127.0.0.1:PORT/ or http://...
    QUrl root() const { return m_root; }
    // The account the server accepts (Radicale); empty for Xandikos.
    QString userName() const;
    QString password() const;
    // The SHA-256 of the certificate it presents, lower-case hex (Radicale).
    QString certificateFingerprint() const { return m_fingerprint; }
    // Where the user's calendars live: /user/ on Radicale, /user/calendars/ on Xandikos.
    QString homePath() const;

    // Through the server's protocol, as the account above. path is absolute ("/user/work/").
    // components: what it may hold ("VEVENT", "VTODO", ...).
    Outcome<void> makeCalendar(const QString &path, const QString &displayName,
                               const QStringList &components = {QStringLiteral("VEVENT"),
                                                                QStringLiteral("VTODO")});
    // Returns the ETag the server gave, if any.
    Outcome<QByteArray> put(const QString &path, const QByteArray &icalendar);
    Outcome<void> remove(const QString &path);

private:
    struct Answer
    {
        int status = 0;
        QByteArray etag;
        QString error;
    };
    Answer send(const QByteArray &verb, const QString &path, const QByteArray &body,
                const QByteArray &contentType);
    Outcome<void> writeRadicaleFiles(quint16 port);

    Kind m_kind;
    QTemporaryDir m_dir;
    QProcess m_process;
    QUrl m_root;
    QString m_fingerprint;
    std::unique_ptr<QNetworkAccessManager> m_network;
};
