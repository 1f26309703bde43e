#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTemporaryDir>

// The certificates of make_test_certificates.sh, made once for the test program in a folder
// of its own: "ca" (which the tests trust), "other-ca", and the server certificates "good",
// "expired", "wronghost", "untrusted" and "selfsigned".
class TestCertificates
{
public:
    static const TestCertificates &instance();

    // Why they could not be made; empty when they were.
    const QString &failure() const { return m_failure; }
    // NAME.pem, NAME.key, …
    QString path(const QString &fileName) const { return m_dir.filePath(fileName); }
    QSslCertificate certificate(const QString &name) const;
    QSslKey key(const QString &name) const;
    // As openssl computed it: SHA-256, lower-case hex without colons.
    QString fingerprint(const QString &name) const;

private:
    TestCertificates();

    QTemporaryDir m_dir;
    QString m_failure;
};
