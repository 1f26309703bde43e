#pragma once

#include "tests/support/test_util.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace testutil {

// Starts python3-dbusmock with these arguments and waits until it holds `service` on the
// session bus (the test's private one); fails the test with dbusmock's output when it ends
// first or takes longer than ten seconds.
inline void startDbusMock(QProcess &process, const QStringList &arguments, const QString &service)
{
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("/usr/bin/python3"),
                  QStringList{QStringLiteral("-m"), QStringLiteral("dbusmock")} + arguments);
    ASSERT_TRUE(waitUntil(
        [&] {
            const QDBusConnectionInterface *names = QDBusConnection::sessionBus().interface();
            return process.state() == QProcess::NotRunning
                   || names->isServiceRegistered(service).value();
        },
        10000));
    ASSERT_EQ(process.state(), QProcess::Running)
        << "python3-dbusmock did not start (Debian package python3-dbusmock; "
           "scripts/install-deps.sh --test installs it): "
        << process.readAll().toStdString();
}

} // namespace testutil
