/*
 * Runs the certificate script once for the whole test program and turns the files it wrote into Qt
 * certificate, key and fingerprint values. The constructor does not throw: it leaves its error
 * text in m_failure, so a test has to look at failure() before it relies on the accessors. Those
 * read their file afresh on each call.
 */
#include "tests/support/test_certificates.h"

#include "tests/support/test_util.h"

#include <QFile>
#include <QProcess>

const TestCertificates &TestCertificates::instance()
{
    // Built on the first call; the temporary folder goes away with this object at program exit.
    static const TestCertificates certificates;
    return certificates;
}

TestCertificates::TestCertificates()
{
    if (!m_dir.isValid()) {
        m_failure = QStringLiteral("no temporary folder");
        return;
    }
    QProcess make;
    make.start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral(BRINDLECAP_TEST_SUPPORT "/make_test_certificates.sh"), m_dir.path()});
    // A fraction of a second of openssl's; the bound is for one that never ends.
    if (!make.waitForFinished(300000) || make.exitStatus() != QProcess::NormalExit
        || make.exitCode() != 0) {
        m_failure = QStringLiteral("making the test certificates failed (is openssl there?): ")
                    + make.errorString() + u' '
                    + QString::fromLocal8Bit(make.readAllStandardError());
    }
}

QSslCertificate TestCertificates::certificate(const QString &name) const
{
    return QSslCertificate(testutil::readAll(path(name + QStringLiteral(".pem"))), QSsl::Pem);
}

QSslKey TestCertificates::key(const QString &name) const
{
    return QSslKey(testutil::readAll(path(name + QStringLiteral(".key"))), QSsl::Ec, QSsl::Pem);
}

QString TestCertificates::fingerprint(const QString &name) const
{
    return QString::fromLatin1(testutil::readAll(path(name + QStringLiteral(".sha256"))).trimmed());
}
