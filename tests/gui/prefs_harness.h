#pragma once

#include "gui/preferences_window.h"
#include "gui/prefs_ids.h"
#include "notify/smtp_mailer.h"
#include "platform/activity_logger.h"
#include "platform/session_secret_store.h"
#include "settings/settings_controller.h"
#include "tests/support/fakes/fake_alert_opener.h"
#include "tests/support/fakes/fake_clock.h"
#include "tests/support/fakes/fake_file_dialog.h"
#include "tests/support/fakes/fake_message_boxes.h"
#include "tests/support/fakes/fake_run_at_startup.h"
#include "tests/support/fakes/fake_secret_store.h"
#include "tests/support/test_util.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Log lines and the host's reactions in one list, so that tests can check their order.
class EventRecorder final : public ActivityLogger
{
public:
    void writeLog(const QString &text) override { events << QStringLiteral("log: ") + text; }
    QStringList logLines() const
    {
        QStringList out;
        for (const QString &e : events)
            if (e.startsWith(QStringLiteral("log: ")))
                out << e.mid(5);
        return out;
    }
    QStringList events;
};

// Hands the run-at-login calls to whichever store a test has chosen.
class ForwardingRunAtStartup final : public RunAtStartup
{
public:
    explicit ForwardingRunAtStartup(RunAtStartup *const &target) : m_target(target) {}
    QString read() const override { return m_target->read(); }
    Outcome<void> write(const QString &exePath) override { return m_target->write(exePath); }
    Outcome<void> remove() override { return m_target->remove(); }

private:
    RunAtStartup *const &m_target;
};

// Everything a Preferences window needs, in a temporary program folder with the executable
// present. The window itself is made by load(), as the host does it.
class PrefsHarness : public ::testing::Test
{
protected:
    PrefsHarness()
        : folder(tempDir.path()), paths(ProgramPaths::forFolder(folder)), mailer(recorder, clock),
          settings(paths, recorder, runAtStartupProxy, mailer, alerts, secrets)
    {
        testutil::writeAll(paths.exePath, "#!/bin/sh\n");
        mailer.setTimeouts(2000, 2000);
        settings.setOnApplied([this] {
            ++savedCalls;
            calendarFileWhenSaved = settings.settings().calendarFile;
            // What the host does first: reload the calendar, which logs its own line.
            recorder.writeLog(QStringLiteral("reloaded calendar data into memory"));
        });
    }

    ~PrefsHarness() override
    {
        for (const QPointer<PreferencesWindow> &w : windows)
            delete w.data();
    }

    // The same settings start-up would have accepted from a complete settings file.
    void setSavedSettings()
    {
        testutil::writeAll(paths.prefsPath,
                           "/home/me/cal/home.ics\r\nmail.example.com\r\nme@example.com\r\n");
        ASSERT_EQ(settings.load().state, SettingsFile::ReadResult::State::Accepted);
    }

    PreferencesWindow *load()
    {
        PreferencesContext context{
            settings,
            boxes,
            fileDialog,
            [this] { return counters; },
            [this] {
                ++terminateCalls;
                recorder.events << QStringLiteral("terminate");
            },
            [this] { return notificationsAvailable; },
        };
        auto *window = new PreferencesWindow(context);
        windows << window;
        return window;
    }

    // Runs the deletions that unloading asked for.
    static void runDeferredDeletes()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // True when the window has been unloaded (and so deleted).
    static bool isUnloaded(const QPointer<PreferencesWindow> &window)
    {
        runDeferredDeletes();
        return window.isNull();
    }

    template<typename W>
    static W *control(QWidget *window, const char *name)
    {
        W *w = window->findChild<W *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    static QLineEdit *box(QWidget *window, const char *name)
    {
        return control<QLineEdit>(window, name);
    }
    static void press(QWidget *window, const char *name)
    {
        control<QPushButton>(window, name)->click();
    }
    static QCheckBox *runBox(QWidget *window)
    {
        return control<QCheckBox>(window, PrefsIds::runAtStartupBox);
    }

    QTemporaryDir tempDir;
    QString folder;
    ProgramPaths paths;
    EventRecorder recorder;
    FakeMessageBoxes boxes;
    FakeFileDialog fileDialog;
    FakeRunAtStartup fakeRun;
    // The store the controller uses; a test points it at another.
    RunAtStartup *runAtStartup = &fakeRun;
    FakeAlertOpener alerts;
    FakeClock clock;
    ForwardingRunAtStartup runAtStartupProxy{runAtStartup};
    FakeSecretStore secrets;
    SmtpMailer mailer;
    SettingsController settings;
    PreferencesCounters counters;
    bool notificationsAvailable = false;
    int savedCalls = 0;
    QString calendarFileWhenSaved;
    int terminateCalls = 0;
    QList<QPointer<PreferencesWindow>> windows;
};
