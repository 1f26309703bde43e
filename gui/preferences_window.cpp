#include "gui/preferences_window.h"

#include "calendar/calendar_source.h"
#include "gui/calendar_dialog.h"
#include "gui/mail_server_dialog.h"
#include "gui/prefs_ids.h"
#include "gui/window_placement.h"
#include "platform/file_dialog.h"
#include "platform/message_boxes.h"
#include "settings/settings_controller.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>

namespace {

constexpr int kCounterRefreshMs = 30000;

// The program's own words, kept exactly as they stand.
const QString kWindowTitle = QStringLiteral("Preferences");
const QString kTitleText = QStringLiteral("Brindlecap");
const QString kOptionsTitle = QStringLiteral("Options");
const QString kCalendarFileCaption = QStringLiteral("Calendar File:");
const QString kBrowseCaption = QStringLiteral("Browse");
const QString kSmtpServerCaption = QStringLiteral("SMTP Server:");
const QString kFromAddressCaption = QStringLiteral("From Address:");
const QString kTestRecipientCaption = QStringLiteral("Test Rcpt. Address:");
const QString kRunAtStartupCaption = QStringLiteral("Run At Startup");
const QString kTestMailCaption = QStringLiteral("Test Mail Settings");
const QString kCancelCaption = QStringLiteral("Cancel");
const QString kSaveCaption = QStringLiteral("Save");
const QString kNotesTitle = QStringLiteral("Notes:");
const QString kTestRecipientNote = QStringLiteral("- TEST RCPT ONLY USED FOR TESTING MAIL");
const QString kAlertAddressNote = QStringLiteral("- REAL ALERTS GO TO ALERT ADDRESS IN MOZILLA");
const QString kBetaNote = QStringLiteral("- THIS IS BETA SOFTWARE.");
const QString kReportBugsNote = QStringLiteral("- PLEASE REPORT BUGS!");
// The window's own label, word for word as it has always read; it is not the project's
// version (that is BRINDLECAP_VERSION, which --version prints).
const QString kVersionText = QStringLiteral("Version: 1.0 beta 1.1");
const QString kReloadCountCaption = QStringLiteral("Timer 1:");
const QString kCheckCountCaption = QStringLiteral("Timer 2:");
const QString kCalendarFilter = QStringLiteral("ICS Files (*.ics)");

// Our own words, for what the window has beyond the seed's.
const QString kNotificationsCaption = QStringLiteral("Notifications");
const QString kMailServerCaption = QStringLiteral("Server...");
const QString kPasswordNotSaved = QStringLiteral("The password could not be saved: ");
const QString kCalendarsTitle = QStringLiteral("Further calendars");
const QString kCalendarColumn = QStringLiteral("Calendar");
const QString kKindColumn = QStringLiteral("Kind");
const QString kStateColumn = QStringLiteral("State");
const QString kAddCalendarCaption = QStringLiteral("Add...");
const QString kRemoveCalendarCaption = QStringLiteral("Remove");
const QString kCheckCalendarCaption = QStringLiteral("Check");
const QString kChecking = QStringLiteral("checking...");
const QString kFileKind = QStringLiteral("file");
const QString kFolderKind = QStringLiteral("folder");
const QString kSubscriptionKind = QStringLiteral("subscription");
const QString kCalDavKind = QStringLiteral("CalDAV");

// How much taller than the seed's layout the window is: the further calendars' group below it.
constexpr int kCalendarsHeight = 2640;

enum CalendarColumns
{
    kCalendarColumnIndex,
    kKindColumnIndex,
    kStateColumnIndex
};

// An address with calendars chosen on it is a CalDAV server; any other address is read as
// one calendar, a subscription's .ics or a CalDAV calendar of its own.
QString kindOf(const CalendarSetting &calendar)
{
    switch (CalendarSource::parse(calendar.source).kind()) {
    case CalendarSource::Kind::File:
        return kFileKind;
    case CalendarSource::Kind::Folder:
        return kFolderKind;
    case CalendarSource::Kind::Address:
        break;
    }
    return calendar.collections.isEmpty() ? kSubscriptionKind : kCalDavKind;
}

QString nameOf(const CalendarSetting &calendar)
{
    if (calendar.collections.size() > 1)
        return calendar.source + QStringLiteral(" (%1 calendars)").arg(calendar.collections.size());
    return calendar.source;
}

// A control's place in twips, relative to its container.
struct Twips
{
    int left;
    int top;
    int width;
    int height;
};

} // namespace

struct PreferencesWindow::Private
{
    PreferencesWindow *q;
    PreferencesContext ctx;
    int dpi = 96;

    QLineEdit *calendarFileBox = nullptr;
    QLineEdit *smtpServerBox = nullptr;
    QLineEdit *fromAddressBox = nullptr;
    QLineEdit *testRecipientBox = nullptr;
    QCheckBox *runAtStartupBox = nullptr;
    QCheckBox *notificationsBox = nullptr;
    // What the Notifications box showed when the window loaded.
    bool notificationsAsLoaded = false;
    // The mail server's security, sign-in and trust as the Server... dialog left them, and the
    // password typed there: all saved with Save, the password into the keyring.
    Settings pending = {};
    std::optional<QString> pendingPassword = {};
    QPointer<MailServerDialog> mailServerDialog = {};
    // The further calendars as edited, until Save; the answers of Check, by source.
    CalendarEdits calendarEdits = {};
    QHash<QString, QString> checkAnswers = {};
    QTreeWidget *calendarsList = nullptr;
    QPushButton *removeCalendarButton = nullptr;
    QPushButton *checkCalendarButton = nullptr;
    QPointer<CalendarDialog> calendarDialog = {};
    QLineEdit *reloadCountBox = nullptr;
    QLineEdit *checkCountBox = nullptr;
    QTimer *counterRefresh = nullptr;

    // The termination warning is open; a second close must not start another one.
    bool terminating = false;
    bool unloaded = false;

    int px(int twips) const { return WindowPlacement::twipsToPixels(twips, dpi); }
    QRect rect(Twips t) const { return QRect(px(t.left), px(t.top), px(t.width), px(t.height)); }

    template<typename W>
    W *place(W *widget, const char *name, Twips where)
    {
        widget->setObjectName(QString::fromLatin1(name));
        widget->setGeometry(rect(where));
        return widget;
    }
    QLabel *label(QWidget *parent, const char *name, const QString &caption, Twips where)
    {
        auto *l = place(new QLabel(caption, parent), name, where);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return l;
    }
    QLineEdit *textBox(QWidget *parent, const char *name, Twips where)
    {
        return place(new QLineEdit(parent), name, where);
    }
    QPushButton *button(QWidget *parent, const char *name, const QString &caption, Twips where)
    {
        return place(new QPushButton(caption, parent), name, where);
    }

    void buildControls();
    void load();
    // What Save writes beyond the three boxes, as the settings say it.
    void takeSaved(const Settings &saved);

    void refreshCounters();
    void runAtStartupChanged(bool ticked);
    void showRunAtStartup(const SettingsController::RunAtStartupState &state);
    void browse();
    void save();
    void testMailSettings();
    void editMailServer();
    void buildCalendars();
    void showCalendars(qsizetype selected);
    void showCalendarStates();
    qsizetype selectedCalendar() const;
    void addCalendar();
    void removeCalendar();
    void checkCalendar();
    void checkCalendarAt(qsizetype index);
    void offerTrust(const QString &source, const QString &reason, const QString &fingerprint);
    Settings typedSettings() const;
    bool closeCheck();
    void unload();
};

void PreferencesWindow::Private::buildControls()
{
    q->setWindowTitle(kWindowTitle);
    q->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                      | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    q->setFixedSize(px(4740), px(6225 + kCalendarsHeight));
    // The captions were sized for a small sans-serif face; the toolkit's usual 9 or 10 points
    // clip several of them. Where Arial is missing, its metric twin takes its place.
    QFont controlsFont(QStringLiteral("Arial"));
    controlsFont.setPointSize(8);
    controlsFont.setStyleHint(QFont::SansSerif);
    q->setFont(controlsFont);

    QLabel *title = label(q, PrefsIds::titleLabel, kTitleText, {1320, 0, 1935, 375});
    QFont titleFont(QStringLiteral("Times New Roman"), 18, QFont::Bold);
    titleFont.setStyleHint(QFont::Serif);
    title->setFont(titleFont);

    auto *options =
        place(new QGroupBox(kOptionsTitle, q), PrefsIds::optionsFrame, {120, 480, 4455, 2655});
    label(options, PrefsIds::calendarFileLabel, kCalendarFileCaption, {120, 360, 1575, 255});
    QPushButton *browseButton =
        button(options, PrefsIds::browseButton, kBrowseCaption, {3600, 360, 735, 255});
    calendarFileBox = textBox(options, PrefsIds::calendarFileBox, {120, 600, 4215, 285});
    // The path comes from the saved setting or from Browse, never from typing.
    calendarFileBox->setEnabled(false);
    label(options, PrefsIds::smtpServerLabel, kSmtpServerCaption, {120, 960, 1095, 255});
    smtpServerBox = textBox(options, PrefsIds::smtpServerBox, {120, 1200, 4215, 285});
    label(options, PrefsIds::fromAddressLabel, kFromAddressCaption, {120, 1560, 1335, 255});
    fromAddressBox = textBox(options, PrefsIds::fromAddressBox, {120, 1800, 2055, 285});
    label(options, PrefsIds::testRecipientLabel, kTestRecipientCaption, {2280, 1560, 1935, 255});
    testRecipientBox = textBox(options, PrefsIds::testRecipientBox, {2280, 1800, 2055, 285});
    runAtStartupBox = place(new QCheckBox(kRunAtStartupCaption, options), PrefsIds::runAtStartupBox,
                            {120, 2280, 1455, 255});
    notificationsBox = place(new QCheckBox(kNotificationsCaption, options),
                             PrefsIds::notificationsBox, {1680, 2280, 1455, 255});
    QPushButton *mailServerButton =
        button(options, PrefsIds::mailServerButton, kMailServerCaption, {3360, 2250, 975, 315});
    QObject::connect(mailServerButton, &QPushButton::clicked, q, [this] { editMailServer(); });

    QPushButton *testMailButton =
        button(q, PrefsIds::testMailButton, kTestMailCaption, {240, 3240, 1575, 375});
    auto *separator = new QFrame(q);
    separator->setObjectName(QLatin1StringView(PrefsIds::buttonSeparator));
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Plain);
    separator->setLineWidth(1);
    // A one-pixel line at x = 2040 twips from top 3240 to 3600.
    separator->setGeometry(px(2040), px(3240), 1, px(3600) - px(3240));
    QPushButton *cancelButton =
        button(q, PrefsIds::cancelButton, kCancelCaption, {2280, 3240, 1095, 375});
    QPushButton *saveButton =
        button(q, PrefsIds::saveButton, kSaveCaption, {3480, 3240, 1095, 375});

    auto *notes =
        place(new QGroupBox(kNotesTitle, q), PrefsIds::notesFrame, {120, 3720, 4455, 2415});
    label(notes, PrefsIds::testRecipientNote, kTestRecipientNote, {120, 240, 4455, 255});
    label(notes, PrefsIds::alertAddressNote, kAlertAddressNote, {120, 480, 4215, 255});
    label(notes, PrefsIds::betaNote, kBetaNote, {120, 720, 4215, 255});
    label(notes, PrefsIds::reportBugsNote, kReportBugsNote, {120, 960, 4215, 255});
    label(notes, PrefsIds::versionLabel, kVersionText, {120, 2040, 1695, 255});

    buildCalendars();

    // The counter row sits below the client area, out of sight, where the layout has it: as
    // far below the window's foot as ever.
    const int counterTop = 6360 + kCalendarsHeight;
    label(q, PrefsIds::reloadCountLabel, kReloadCountCaption, {120, counterTop, 615, 255});
    reloadCountBox = textBox(q, PrefsIds::reloadCountBox, {720, counterTop, 495, 285});
    label(q, PrefsIds::checkCountLabel, kCheckCountCaption, {1440, counterTop, 615, 255});
    checkCountBox = textBox(q, PrefsIds::checkCountBox, {2160, counterTop, 615, 285});

    counterRefresh = new QTimer(q);
    counterRefresh->setObjectName(QLatin1StringView(PrefsIds::counterRefreshTimer));

    QObject::connect(browseButton, &QPushButton::clicked, q, [this] { browse(); });
    QObject::connect(saveButton, &QPushButton::clicked, q, [this] { save(); });
    QObject::connect(cancelButton, &QPushButton::clicked, q, [this] { closeCheck(); });
    QObject::connect(testMailButton, &QPushButton::clicked, q, [this] { testMailSettings(); });
    // toggled fires on every change of the value, from a click or from code, and not when
    // the box is set to the value it holds.
    QObject::connect(runAtStartupBox, &QCheckBox::toggled, q,
                     [this](bool ticked) { runAtStartupChanged(ticked); });
    QObject::connect(counterRefresh, &QTimer::timeout, q, [this] { refreshCounters(); });
}

void PreferencesWindow::Private::buildCalendars()
{
    auto *group = place(new QGroupBox(kCalendarsTitle, q), PrefsIds::calendarsFrame,
                        {120, 6240, 4455, kCalendarsHeight - 120});
    calendarsList = place(new QTreeWidget(group), PrefsIds::calendarsList, {120, 300, 4215, 1680});
    calendarsList->setHeaderLabels({kCalendarColumn, kKindColumn, kStateColumn});
    calendarsList->setRootIsDecorated(false);
    calendarsList->setUniformRowHeights(true);
    calendarsList->setSelectionMode(QAbstractItemView::SingleSelection);
    calendarsList->setTextElideMode(Qt::ElideMiddle);
    // The name takes what the kind and a short state leave; what does not fit is elided, and
    // the row's tool tips hold it all.
    calendarsList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QHeaderView *header = calendarsList->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(kCalendarColumnIndex, QHeaderView::Stretch);
    header->setSectionResizeMode(kKindColumnIndex, QHeaderView::Fixed);
    header->setSectionResizeMode(kStateColumnIndex, QHeaderView::Fixed);
    const QFontMetrics metrics = calendarsList->fontMetrics();
    calendarsList->setColumnWidth(kKindColumnIndex,
                                  metrics.horizontalAdvance(kSubscriptionKind) + px(180));
    calendarsList->setColumnWidth(
        kStateColumnIndex, metrics.horizontalAdvance(QStringLiteral("read, 999 alarms")) + px(180));
    QPushButton *add =
        button(group, PrefsIds::addCalendarButton, kAddCalendarCaption, {120, 2070, 1095, 345});
    removeCalendarButton = button(group, PrefsIds::removeCalendarButton, kRemoveCalendarCaption,
                                  {1320, 2070, 1095, 345});
    checkCalendarButton = button(group, PrefsIds::checkCalendarButton, kCheckCalendarCaption,
                                 {3240, 2070, 1095, 345});
    QObject::connect(add, &QPushButton::clicked, q, [this] { addCalendar(); });
    QObject::connect(removeCalendarButton, &QPushButton::clicked, q, [this] { removeCalendar(); });
    QObject::connect(checkCalendarButton, &QPushButton::clicked, q, [this] { checkCalendar(); });
    QObject::connect(calendarsList, &QTreeWidget::itemSelectionChanged, q, [this] {
        const bool chosen = selectedCalendar() >= 0;
        removeCalendarButton->setEnabled(chosen);
        checkCalendarButton->setEnabled(chosen);
    });
}

qsizetype PreferencesWindow::Private::selectedCalendar() const
{
    const QList<QTreeWidgetItem *> chosen = calendarsList->selectedItems();
    return chosen.isEmpty() ? -1 : calendarsList->indexOfTopLevelItem(chosen.first());
}

// One row a calendar, in the order they are kept.
void PreferencesWindow::Private::showCalendars(qsizetype selected)
{
    calendarsList->clear();
    for (const CalendarSetting &calendar : calendarEdits.calendars()) {
        auto *row = new QTreeWidgetItem(calendarsList);
        row->setText(kCalendarColumnIndex, nameOf(calendar));
        row->setToolTip(kCalendarColumnIndex, calendar.source);
        row->setText(kKindColumnIndex, kindOf(calendar));
    }
    showCalendarStates();
    if (selected >= 0 && selected < calendarsList->topLevelItemCount())
        calendarsList->setCurrentItem(calendarsList->topLevelItem(int(selected)));
    const bool chosen = selectedCalendar() >= 0;
    removeCalendarButton->setEnabled(chosen);
    checkCalendarButton->setEnabled(chosen);
}

// What Check last answered for a calendar, otherwise its state in the running program.
void PreferencesWindow::Private::showCalendarStates()
{
    const QList<CalendarSetting> &calendars = calendarEdits.calendars();
    for (int i = 0; i < calendarsList->topLevelItemCount() && i < calendars.size(); ++i) {
        const CalendarSetting &calendar = calendars.at(i);
        const auto answer = checkAnswers.constFind(calendar.source);
        const QString state =
            answer != checkAnswers.cend() ? *answer : ctx.settings.calendarState(calendar);
        calendarsList->topLevelItem(i)->setText(kStateColumnIndex, state);
        calendarsList->topLevelItem(i)->setToolTip(kStateColumnIndex, state);
    }
}

void PreferencesWindow::Private::addCalendar()
{
    if (calendarDialog) {
        calendarDialog->raise();
        calendarDialog->activateWindow();
        return;
    }
    calendarDialog = new CalendarDialog(
        q, ctx.settings, ctx.fileDialog, ctx.boxes,
        [this](const CalendarSetting &calendar, const std::optional<QString> &password) {
            const Outcome<void> added = calendarEdits.add(calendar, password);
            if (added) {
                checkAnswers.remove(calendar.source);
                showCalendars(calendarEdits.calendars().size() - 1);
            }
            return added;
        });
    calendarDialog->setAttribute(Qt::WA_DeleteOnClose);
    // open(), not exec(): no nested event loop.
    calendarDialog->open();
}

void PreferencesWindow::Private::removeCalendar()
{
    const qsizetype index = selectedCalendar();
    if (index < 0)
        return;
    checkAnswers.remove(calendarEdits.calendars().at(index).source);
    calendarEdits.remove(index);
    showCalendars(std::min(index, calendarEdits.calendars().size() - 1));
}

void PreferencesWindow::Private::checkCalendar()
{
    const qsizetype index = selectedCalendar();
    if (index >= 0)
        checkCalendarAt(index);
}

void PreferencesWindow::Private::checkCalendarAt(qsizetype index)
{
    const CalendarSetting calendar = calendarEdits.calendars().at(index);
    checkAnswers.insert(calendar.source, kChecking);
    showCalendarStates();
    QPointer<PreferencesWindow> self(q);
    ctx.settings.checkCalendar(
        calendar, calendarEdits.typedPassword(calendar),
        [self, source = calendar.source](const QString &summary, const QString &certificate) {
            if (!self || self->d->unloaded)
                return;
            self->d->checkAnswers.insert(source, summary);
            self->d->showCalendarStates();
            if (!certificate.isEmpty())
                self->d->offerTrust(source, summary, certificate);
        });
}

// As for the mail server: trusted by its fingerprint, kept with the calendar once saved, and
// the calendar read again with it.
void PreferencesWindow::Private::offerTrust(const QString &source, const QString &reason,
                                            const QString &fingerprint)
{
    QPointer<PreferencesWindow> self(q);
    ctx.boxes.ask(SettingsController::calendarTrustQuestion(reason, fingerprint),
                  [self, source, fingerprint](bool yes) {
                      if (!yes || !self || self->d->unloaded)
                          return;
                      Private &d = *self->d;
                      const QList<CalendarSetting> &calendars = d.calendarEdits.calendars();
                      for (qsizetype i = 0; i < calendars.size(); ++i) {
                          if (calendars.at(i).source != source)
                              continue;
                          CalendarSetting trusted = calendars.at(i);
                          trusted.trustedCertificate = fingerprint;
                          if (d.calendarEdits.replace(i, trusted))
                              d.checkCalendarAt(i);
                          return;
                      }
                  });
}

void PreferencesWindow::Private::load()
{
    const Settings &saved = ctx.settings.settings();
    calendarFileBox->setText(saved.calendarFile);
    smtpServerBox->setText(saved.smtpServer);
    fromAddressBox->setText(saved.fromAddress);
    testRecipientBox->setText(QString());

    counterRefresh->start(kCounterRefreshMs);
    refreshCounters();

    takeSaved(saved);
    showRunAtStartup(ctx.settings.mirrorRunAtStartup());
}

void PreferencesWindow::Private::takeSaved(const Settings &saved)
{
    pending = saved;
    pendingPassword.reset();
    notificationsAsLoaded = saved.notifications.value_or(
        ctx.notificationsAvailable ? ctx.notificationsAvailable() : false);
    notificationsBox->setChecked(notificationsAsLoaded);

    calendarEdits = CalendarEdits(saved.calendars);
    checkAnswers.clear();
    showCalendars(-1);
}

void PreferencesWindow::Private::refreshCounters()
{
    const PreferencesCounters counters = ctx.counters ? ctx.counters() : PreferencesCounters{};
    reloadCountBox->setText(QString::number(counters.reloadCount));
    checkCountBox->setText(QString::number(counters.checkCount));
    // The calendars are read in the background; their states change while the window is open.
    if (calendarsList)
        showCalendarStates();
}

void PreferencesWindow::Private::runAtStartupChanged(bool ticked)
{
    showRunAtStartup(ctx.settings.setRunAtStartup(ticked));
}

// The box shows what the entry really is after the change; that correction is not a click
// and must not write or remove anything.
void PreferencesWindow::Private::showRunAtStartup(
    const SettingsController::RunAtStartupState &state)
{
    {
        const QSignalBlocker blocker(runAtStartupBox);
        runAtStartupBox->setChecked(state.ticked);
    }
    if (state.message)
        ctx.boxes.show(MessageBoxes::Icon::None, *state.message);
}

void PreferencesWindow::Private::browse()
{
    QPointer<PreferencesWindow> self(q);
    SettingsController &settings = ctx.settings;
    ctx.fileDialog.chooseFile(q, settings.lastBrowsedFile(), kCalendarFilter,
                              [self, &settings](std::optional<QString> chosen) {
                                  if (!self || !chosen)
                                      return;
                                  self->d->calendarFileBox->setText(*chosen);
                                  settings.setLastBrowsedFile(*chosen);
                              });
}

Settings PreferencesWindow::Private::typedSettings() const
{
    Settings typed = pending;
    typed.calendarFile = calendarFileBox->text();
    typed.smtpServer = smtpServerBox->text();
    typed.fromAddress = fromAddressBox->text();
    // Said only once the user has changed it, so that a desktop that gains a notification
    // service later still gets the default.
    if (pending.notifications || notificationsBox->isChecked() != notificationsAsLoaded)
        typed.notifications = notificationsBox->isChecked();
    return typed;
}

void PreferencesWindow::Private::save()
{
    QPointer<PreferencesWindow> self(q);
    const Settings candidate = typedSettings();
    MessageBoxes &keyringBoxes = ctx.boxes;
    const Outcome<void> saved = ctx.settings.save(
        candidate, calendarEdits, [&keyringBoxes](bool failed, const QString &notice) {
            keyringBoxes.show(
                failed ? MessageBoxes::Icon::Warning : MessageBoxes::Icon::Information, notice);
        });
    if (!saved) {
        ctx.boxes.show(MessageBoxes::Icon::Warning, saved.reason());
        return;
    }
    if (pendingPassword && !candidate.userName.isEmpty()) {
        MessageBoxes &boxes = ctx.boxes;
        ctx.settings.savePassword(
            candidate, *pendingPassword, [&boxes](const Outcome<SecretStore::Saved> &kept) {
                if (!kept)
                    boxes.show(MessageBoxes::Icon::Warning, kPasswordNotSaved + kept.reason());
                else if (kept->keptForSessionOnly())
                    boxes.show(MessageBoxes::Icon::Information, kept->sessionOnlyNotice);
            });
    }
    // Applying the settings may have ended the window's life.
    if (self)
        closeCheck();
}

void PreferencesWindow::Private::testMailSettings()
{
    QPointer<PreferencesWindow> self(q);
    const Outcome<void> started = ctx.settings.sendTestMail(
        typedSettings(), pendingPassword, testRecipientBox->text(),
        [self](const MailDelivery &result) {
            // Offered only while the window is there to keep the answer until Save.
            if (!self || self->d->unloaded || result.untrustedCertificate.isEmpty())
                return;
            const QString fingerprint = result.untrustedCertificate;
            self->d->ctx.boxes.ask(SettingsController::trustQuestion(result),
                                   [self, fingerprint](bool yes) {
                                       if (yes && self)
                                           self->d->pending.trustedCertificate = fingerprint;
                                   });
        });
    if (!started)
        ctx.boxes.show(MessageBoxes::Icon::Warning, started.reason());
}

void PreferencesWindow::Private::editMailServer()
{
    if (!mailServerDialog) {
        mailServerDialog = new MailServerDialog(q);
        mailServerDialog->setSignIn(&ctx.settings);
        QObject::connect(mailServerDialog, &QDialog::accepted, q, [this] {
            pending = mailServerDialog->applyTo(pending);
            if (const std::optional<QString> typed = mailServerDialog->typedPassword())
                pendingPassword = typed;
        });
    }
    // With the server typed in the window: a sign-in is kept for that server's account.
    mailServerDialog->setValues(typedSettings(), pendingPassword);
    // open(), not exec(): no nested event loop.
    mailServerDialog->open();
}

// Returns true when the window is unloaded now, false when the program is being ended.
bool PreferencesWindow::Private::closeCheck()
{
    if (unloaded)
        return true;
    if (terminating)
        return false;
    if (!ctx.settings.closeEndsProgram()) {
        unload();
        return true;
    }

    terminating = true;
    QPointer<PreferencesWindow> self(q);
    ctx.boxes.show(MessageBoxes::Icon::Warning, SettingsController::endingWarning(), [self] {
        // Gone or unloaded already: the program has ended while the warning was open.
        if (!self || self->d->unloaded)
            return;
        Private *d = self->d.get();
        d->terminating = false;
        // Saved meanwhile after all: nothing is missing any more.
        if (!d->ctx.settings.closeEndsProgram()) {
            d->unload();
            return;
        }
        d->ctx.settings.noteEndingIncomplete();
        const std::function<void()> terminate = d->ctx.onTerminate;
        d->unload();
        if (terminate)
            terminate();
    });
    return false;
}

void PreferencesWindow::Private::unload()
{
    if (unloaded)
        return;
    unloaded = true;
    counterRefresh->stop();
    q->hide();
    q->deleteLater();
}

PreferencesWindow::PreferencesWindow(PreferencesContext context, QWidget *parent)
    : QWidget(parent), d(new Private{this, std::move(context)})
{
    d->dpi = logicalDpiX();
    d->buildControls();
    d->load();
}

PreferencesWindow::~PreferencesWindow() = default;

void PreferencesWindow::setCalendarFileBox(const QString &text)
{
    d->calendarFileBox->setText(text);
}

void PreferencesWindow::setSmtpServerBox(const QString &text) { d->smtpServerBox->setText(text); }

void PreferencesWindow::setFromAddressBox(const QString &text) { d->fromAddressBox->setText(text); }

void PreferencesWindow::takeSettingsRead(const Settings &read) { d->takeSaved(read); }

void PreferencesWindow::setRunAtStartupChecked(bool checked)
{
    d->runAtStartupBox->setChecked(checked);
}

bool PreferencesWindow::isRunAtStartupChecked() const { return d->runAtStartupBox->isChecked(); }

bool PreferencesWindow::requestUnload() { return d->closeCheck(); }

void PreferencesWindow::forceUnload() { d->unload(); }

bool PreferencesWindow::isUnloaded() const { return d->unloaded; }

void PreferencesWindow::closeEvent(QCloseEvent *event)
{
    // The close check hides the window itself when it lets it go; otherwise the window
    // stays until the warning has been answered.
    if (d->closeCheck())
        event->accept();
    else
        event->ignore();
}

void PreferencesWindow::showEvent(QShowEvent *event)
{
    if (!event->spontaneous())
        WindowPlacement::centreOnScreen(this);
    // Loaded hidden at start-up, it shows how the calendars stand now, not then.
    d->showCalendarStates();
    QWidget::showEvent(event);
}
