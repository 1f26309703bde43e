/*
 * Builds the form that describes one further calendar and passes the result to a callback. An edit
 * of the source runs sourceChanged, which classifies the text, drops the calendars found so far
 * and has showSignIn reveal or hide the sign-in rows. findCalendars asks the settings controller
 * for the server's calendars and fills a list to tick; if a failed answer carries a certificate,
 * offerTrust asks about it and may start the search again. accept gathers the fields and closes
 * the dialog only if the callback agrees. Answers come through callbacks that hold a QPointer,
 * since the dialog may be gone by then.
 */
#include "gui/calendar_dialog.h"

#include "calendar/calendar_source.h"
#include "gui/prefs_ids.h"
#include "platform/file_dialog.h"
#include "platform/message_boxes.h"
#include "settings/settings_controller.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString kTitle = QStringLiteral("Add a calendar");
const QString kSourceCaption = QStringLiteral("&Calendar:");
const QString kSourceHint = QStringLiteral("a file, a folder or an https:// or webcal:// address");
const QString kBrowseFile = QStringLiteral("&File...");
const QString kBrowseFolder = QStringLiteral("F&older...");
const QString kKindNone = QStringLiteral("Type a path or an address, or browse for one.");
const QString kKindFile = QStringLiteral("A calendar file.");
const QString kKindFolder =
    QStringLiteral("A folder: every .ics file in it and in its folders is read.");
const QString kKindAddress =
    QStringLiteral("An address: a calendar to subscribe to, a CalDAV calendar or a CalDAV server.");
const QString kPasswordHint = QStringLiteral("kept in the system keyring");
const QString kFind = QStringLiteral("Fi&nd calendars");
const QString kFinding = QStringLiteral("Looking for calendars...");
const QString kFoundNone = QStringLiteral("The server lists no calendars for this user.");
const QString kFoundSome = QStringLiteral("Tick the calendars to read:");
const QString kChooseOne = QStringLiteral("Tick at least one of the calendars found.");
const QString kOwnAlarms = QStringLiteral("Its &own alarms");
const QString kNoAlarms = QStringLiteral("No &alarms");
const QString kDefaultAlarm = QStringLiteral("A &default alarm");
const QString kDefaultAlarmAfter = QStringLiteral("minutes before events without one");
const QString kSendMail = QStringLiteral("Send &mail for its mail alarms");
const QString kFilter = QStringLiteral("ICS Files (*.ics)");

// The most the file accepts, four weeks.
constexpr int kMostMinutes = 4 * 7 * 24 * 60;

} // namespace

CalendarDialog::CalendarDialog(QWidget *parent, SettingsController &settings,
                               FileDialog &fileDialog, MessageBoxes &boxes, Accept onAccept)
    : QDialog(parent), m_settings(settings), m_fileDialog(fileDialog), m_boxes(boxes),
      m_onAccept(std::move(onAccept))
{
    setObjectName(QLatin1StringView(PrefsIds::calendarDialog));
    setWindowTitle(kTitle);
    auto name = [](QWidget *w, const char *id) {
        w->setObjectName(QLatin1StringView(id));
        return w;
    };

    auto *form = new QFormLayout;
    m_source = new QLineEdit(this);
    name(m_source, PrefsIds::calendarSourceBox);
    m_source->setPlaceholderText(kSourceHint);
    auto *browseFile = new QPushButton(kBrowseFile, this);
    name(browseFile, PrefsIds::browseCalendarFileButton);
    auto *browseFolder = new QPushButton(kBrowseFolder, this);
    name(browseFolder, PrefsIds::browseCalendarFolderButton);
    auto *sourceRow = new QHBoxLayout;
    sourceRow->addWidget(m_source, 1);
    sourceRow->addWidget(browseFile);
    sourceRow->addWidget(browseFolder);
    // A row of a layout gets no buddy from the form: the caption's shortcut is set here.
    auto *sourceCaption = new QLabel(kSourceCaption, this);
    sourceCaption->setBuddy(m_source);
    form->addRow(sourceCaption, sourceRow);
    m_kind = new QLabel(kKindNone, this);
    name(m_kind, PrefsIds::calendarKindLabel);
    m_kind->setWordWrap(true);
    form->addRow(QString(), m_kind);

    // The sign-in and the server's calendars, for an address only.
    m_form = form;
    // showSignIn finds the sign-in rows by counting from here. Two rows exist so far (source and
    // kind), so this is 2: user name, password and Find become rows 2 to 4 and the list row 5. A
    // row added among them must be matched in showSignIn.
    m_firstSignInRow = form->rowCount();
    QFormLayout *signInForm = form;
    m_userName = new QLineEdit(this);
    name(m_userName, PrefsIds::calendarUserBox);
    signInForm->addRow(QStringLiteral("&User name:"), m_userName);
    m_password = new QLineEdit(this);
    name(m_password, PrefsIds::calendarPasswordBox);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(kPasswordHint);
    signInForm->addRow(QStringLiteral("&Password:"), m_password);
    m_find = new QPushButton(kFind, this);
    name(m_find, PrefsIds::findCalendarsButton);
    m_found = new QLabel(this);
    name(m_found, PrefsIds::foundCalendarsLabel);
    m_found->setWordWrap(true);
    auto *findRow = new QHBoxLayout;
    findRow->addWidget(m_find);
    findRow->addWidget(m_found, 1);
    signInForm->addRow(QString(), findRow);
    m_foundList = new QListWidget(this);
    name(m_foundList, PrefsIds::foundCalendarsList);
    m_foundList->setMaximumHeight(120);
    signInForm->addRow(QString(), m_foundList);

    m_alarms = new QButtonGroup(this);
    auto *own = new QRadioButton(kOwnAlarms, this);
    name(own, PrefsIds::ownAlarmsChoice);
    auto *none = new QRadioButton(kNoAlarms, this);
    name(none, PrefsIds::noAlarmsChoice);
    auto *byDefault = new QRadioButton(kDefaultAlarm, this);
    name(byDefault, PrefsIds::defaultAlarmChoice);
    // The button ids are the enum's own values, so calendar() can cast checkedId() straight back.
    // One button must be checked from the start, because checkedId() is -1 when none is.
    m_alarms->addButton(own, int(CalendarSetting::Alarms::Own));
    m_alarms->addButton(none, int(CalendarSetting::Alarms::None));
    m_alarms->addButton(byDefault, int(CalendarSetting::Alarms::Default));
    own->setChecked(true);
    m_minutes = new QSpinBox(this);
    name(m_minutes, PrefsIds::defaultAlarmMinutesBox);
    // The upper bound is 4 * 7 * 24 * 60 = 40320 minutes; a value outside the range is clamped by
    // the spin box.
    m_minutes->setRange(0, kMostMinutes);
    m_minutes->setValue(CalendarSetting{}.defaultMinutes);
    // Matches the choice of own alarms made above; the toggled connection below enables the box
    // when the default alarm is chosen.
    m_minutes->setEnabled(false);
    auto *defaultRow = new QHBoxLayout;
    defaultRow->addWidget(byDefault);
    defaultRow->addWidget(m_minutes);
    defaultRow->addWidget(new QLabel(kDefaultAlarmAfter, this), 1);
    auto *alarms = new QVBoxLayout;
    alarms->addWidget(own);
    alarms->addWidget(none);
    alarms->addLayout(defaultRow);
    form->addRow(QStringLiteral("Alarms:"), alarms);
    m_sendMail = new QCheckBox(kSendMail, this);
    name(m_sendMail, PrefsIds::calendarSendMailBox);
    m_sendMail->setChecked(true);
    form->addRow(QString(), m_sendMail);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &CalendarDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // textChanged rather than textEdited, so that a path filled in by browse() is classified just
    // like a typed one.
    connect(m_source, &QLineEdit::textChanged, this, [this] { sourceChanged(); });
    // The calendars found belong to the server and user they were found for.
    connect(m_userName, &QLineEdit::textEdited, this, [this] { sourceChanged(); });
    connect(browseFile, &QPushButton::clicked, this, [this] { browse(false); });
    connect(browseFolder, &QPushButton::clicked, this, [this] { browse(true); });
    connect(m_find, &QPushButton::clicked, this, [this] { findCalendars(); });
    connect(byDefault, &QRadioButton::toggled, m_minutes, &QSpinBox::setEnabled);
    // No signal has fired yet, so the first state is set by hand. With an empty source this hides
    // the sign-in rows, and it has to come before sizeHint() so that the height is taken without
    // them.
    sourceChanged();
    resize(560, sizeHint().height());
}

bool CalendarDialog::isAddress() const
{
    const QString text = m_source->text().trimmed();
    return !text.isEmpty() && CalendarSource::parse(text).kind() == CalendarSource::Kind::Address;
}

void CalendarDialog::sourceChanged()
{
    // Makes the answer to a search still under way stale: if search 3 is running, an edit moves
    // the counter to 4 and the answer carrying 3 is dropped. The label must be cleared here too,
    // because that dropped answer will never replace the text saying that calendars are being
    // looked for.
    ++m_search;
    m_foundList->clear();
    m_found->clear();
    const QString text = m_source->text().trimmed();
    if (text.isEmpty()) {
        m_kind->setText(kKindNone);
    } else {
        switch (CalendarSource::parse(text).kind()) {
        case CalendarSource::Kind::File:
            m_kind->setText(kKindFile);
            break;
        case CalendarSource::Kind::Folder:
            m_kind->setText(kKindFolder);
            break;
        case CalendarSource::Kind::Address:
            m_kind->setText(kKindAddress);
            break;
        }
    }
    showSignIn();
}

void CalendarDialog::showSignIn()
{
    const bool address = isAddress();
    // isVisibleTo(this) tells whether a widget would show if the dialog did, so it works before
    // the dialog is opened. The user name stands for the first three rows, which change together.
    const bool wasShown = m_userName->isVisibleTo(this);
    const bool listWasShown = m_foundList->isVisibleTo(this);
    for (int row = m_firstSignInRow; row < m_firstSignInRow + 3; ++row)
        m_form->setRowVisible(row, address);
    m_form->setRowVisible(m_firstSignInRow + 3, address && m_foundList->count() > 0);
    // Resizes only when a row has appeared or gone, so that ordinary typing does not undo a size
    // the user gave the window.
    if (isVisible()
        && (wasShown != m_userName->isVisibleTo(this)
            || listWasShown != m_foundList->isVisibleTo(this)))
        adjustSize();
}

void CalendarDialog::browse(bool folder)
{
    // Without a path the field stays as it was. Setting the text fires textChanged, so the new
    // source is classified and the old list dropped without a call here.
    QPointer<CalendarDialog> self(this);
    auto chosen = [self](std::optional<QString> path) {
        if (self && path)
            self->m_source->setText(*path);
    };
    if (folder)
        m_fileDialog.chooseFolder(this, m_source->text().trimmed(), chosen);
    else
        m_fileDialog.chooseFile(this, m_source->text().trimmed(), kFilter, chosen);
}

void CalendarDialog::findCalendars()
{
    // Each search takes a new number, so pressing Find twice leaves only the second answer to be
    // shown.
    const int search = ++m_search;
    m_foundList->clear();
    showSignIn();
    m_found->setText(kFinding);
    QPointer<CalendarDialog> self(this);
    // The text is kept as it was when the search began; offerTrust compares it with the field
    // later.
    const QString server = m_source->text().trimmed();
    m_settings.discoverCalendars(
        server, m_userName->text().trimmed(), m_password->text(), trustedFor(server),
        [self, search, server](const Outcome<QList<DiscoveredCalendar>> &found,
                               const QString &certificate) {
            if (!self || self->m_search != search)
                return;
            if (!found) {
                self->m_found->setText(found.reason());
                if (!certificate.isEmpty())
                    self->offerTrust(server, found.reason(), certificate);
                return;
            }
            // An empty list is still a success and gets its own message; the list row then stays
            // hidden because showSignIn looks at the count.
            self->m_found->setText(found->isEmpty() ? kFoundNone : kFoundSome);
            for (const DiscoveredCalendar &calendar : found.value()) {
                const QString shown =
                    calendar.displayName.isEmpty()
                        ? calendar.address
                        : calendar.displayName + QStringLiteral(" \u2014 ") + calendar.address;
                auto *item = new QListWidgetItem(shown, self->m_foundList);
                // The visible text may begin with the display name, so the bare address is stored
                // apart for calendar() to read back.
                item->setData(Qt::UserRole, calendar.address);
                item->setToolTip(calendar.address);
                // Without the selectable flag a row can only be ticked. All start ticked, so
                // confirming without a change takes every calendar found.
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
                item->setCheckState(Qt::Checked);
            }
            self->showSignIn();
        });
}

// As for the mail server: trusted by its fingerprint, for the server it was offered by, and
// the calendars looked for again with it.
void CalendarDialog::offerTrust(const QString &server, const QString &reason,
                                const QString &fingerprint)
{
    QPointer<CalendarDialog> self(this);
    m_boxes.ask(SettingsController::calendarTrustQuestion(reason, fingerprint),
                [self, server, fingerprint](bool yes) {
                    if (!yes || !self)
                        return;
                    // Only one host is remembered: trusting a certificate for a second host
                    // replaces the first. The host is lower-cased here and in trustedFor, so the
                    // case in which it was typed does not matter.
                    self->m_trusted = {QUrl(server).host().toLower(), fingerprint};
                    // The question may be answered after the source was edited. The trust is still
                    // recorded, but a new search would then go to an address the user was not
                    // asked about.
                    if (self->m_source->text().trimmed() == server)
                        self->findCalendars();
                });
}

QString CalendarDialog::trustedFor(const QString &address) const
{
    // Only hosts are compared, so addresses that differ in path or port share the trust. The test
    // for an empty host keeps a source without one from matching m_trusted, whose host is empty
    // until something is trusted.
    const QString host = QUrl(address).host().toLower();
    return !host.isEmpty() && host == m_trusted.first ? m_trusted.second : QString();
}

CalendarSetting CalendarDialog::calendar() const
{
    CalendarSetting calendar;
    calendar.source = m_source->text().trimmed();
    // For a file or folder the user name, certificate and collections keep their defaults, even if
    // something was typed in the sign-in rows before they were hidden. For an address the
    // collections are empty when no search has filled the list.
    if (isAddress()) {
        calendar.userName = m_userName->text().trimmed();
        calendar.trustedCertificate = trustedFor(calendar.source);
        for (int i = 0; i < m_foundList->count(); ++i) {
            const QListWidgetItem *item = m_foundList->item(i);
            if (item->checkState() == Qt::Checked)
                calendar.collections << item->data(Qt::UserRole).toString();
        }
    }
    calendar.alarms = CalendarSetting::Alarms(m_alarms->checkedId());
    // Kept only with the default alarm, as the file keeps it.
    if (calendar.alarms == CalendarSetting::Alarms::Default)
        calendar.defaultMinutes = m_minutes->value();
    calendar.sendMail = m_sendMail->isChecked();
    return calendar;
}

std::optional<QString> CalendarDialog::typedPassword() const
{
    // The password is returned exactly as typed, unlike the user name, since spaces may belong to
    // it.
    if (!isAddress() || m_password->text().isEmpty())
        return std::nullopt;
    return m_password->text();
}

void CalendarDialog::accept()
{
    const CalendarSetting chosen = calendar();
    // Refuses only when calendars were found and none is ticked. An address for which Find was not
    // used has an empty list and passes.
    if (m_foundList->count() > 0 && chosen.collections.isEmpty()) {
        m_boxes.show(MessageBoxes::Icon::Warning, kChooseOne);
        return;
    }
    // Without a callback the calendar counts as accepted. On a refusal the function returns before
    // QDialog::accept(), so the fields stay as they are for the user to correct.
    const Outcome<void> taken =
        m_onAccept ? m_onAccept(chosen, typedPassword()) : Outcome<void>::success();
    if (!taken) {
        m_boxes.show(MessageBoxes::Icon::Warning, taken.reason());
        return;
    }
    QDialog::accept();
}
