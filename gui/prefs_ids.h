#pragma once

// The object names of the Preferences window's controls: the designer names the program is
// known by, kept as they stand.
namespace PrefsIds {
inline constexpr char titleLabel[] = "Label1";

inline constexpr char optionsFrame[] = "Frame1";
inline constexpr char calendarFileLabel[] = "Label7";
inline constexpr char browseButton[] = "Command1";
inline constexpr char calendarFileBox[] = "Text1";
inline constexpr char smtpServerLabel[] = "Label8";
inline constexpr char smtpServerBox[] = "Text2";
inline constexpr char fromAddressLabel[] = "Label9";
inline constexpr char fromAddressBox[] = "Text3";
inline constexpr char testRecipientLabel[] = "Label10";
inline constexpr char testRecipientBox[] = "Text4";
inline constexpr char runAtStartupBox[] = "Check1";
// Ours, beside the seed's: the desktop notifications box and the mail server's own settings.
inline constexpr char notificationsBox[] = "Check2";
inline constexpr char mailServerButton[] = "Command5";
inline constexpr char mailServerDialog[] = "MailServer";
inline constexpr char securityChoice[] = "Combo1";
inline constexpr char userNameBox[] = "Text7";
inline constexpr char passwordBox[] = "Text8";
inline constexpr char trustedCertificateLabel[] = "Label16";
inline constexpr char forgetCertificateButton[] = "Command6";
// The sign-in through an OAuth2 provider, in the same dialog.
inline constexpr char signInChoice[] = "Combo2";
inline constexpr char clientIdBox[] = "Text12";
inline constexpr char clientSecretBox[] = "Text13";
inline constexpr char authorizeUrlBox[] = "Text14";
inline constexpr char tokenUrlBox[] = "Text15";
inline constexpr char scopeBox[] = "Text16";
inline constexpr char signInButton[] = "Command13";
inline constexpr char signOutButton[] = "Command14";
inline constexpr char signInStateLabel[] = "Label19";

// The further calendars under the window's own controls, and the dialog that adds one.
inline constexpr char calendarsFrame[] = "Frame3";
inline constexpr char calendarsList[] = "List1";
inline constexpr char addCalendarButton[] = "Command7";
inline constexpr char removeCalendarButton[] = "Command8";
inline constexpr char checkCalendarButton[] = "Command9";
inline constexpr char calendarDialog[] = "Calendar";
inline constexpr char calendarSourceBox[] = "Text9";
inline constexpr char browseCalendarFileButton[] = "Command10";
inline constexpr char browseCalendarFolderButton[] = "Command11";
inline constexpr char calendarKindLabel[] = "Label17";
inline constexpr char calendarUserBox[] = "Text10";
inline constexpr char calendarPasswordBox[] = "Text11";
inline constexpr char findCalendarsButton[] = "Command12";
inline constexpr char foundCalendarsLabel[] = "Label18";
inline constexpr char foundCalendarsList[] = "List2";
inline constexpr char ownAlarmsChoice[] = "Option1";
inline constexpr char noAlarmsChoice[] = "Option2";
inline constexpr char defaultAlarmChoice[] = "Option3";
inline constexpr char defaultAlarmMinutesBox[] = "Spin1";
inline constexpr char calendarSendMailBox[] = "Check3";

inline constexpr char testMailButton[] = "Command4";
inline constexpr char buttonSeparator[] = "Line1";
inline constexpr char cancelButton[] = "Command3";
inline constexpr char saveButton[] = "Command2";

inline constexpr char notesFrame[] = "Frame2";
inline constexpr char testRecipientNote[] = "Label11";
inline constexpr char alertAddressNote[] = "Label12";
inline constexpr char betaNote[] = "Label2";
inline constexpr char reportBugsNote[] = "Label3";
inline constexpr char versionLabel[] = "Label14";

// The counter row below the client area, and the timer that refreshes it.
inline constexpr char reloadCountLabel[] = "Label13";
inline constexpr char reloadCountBox[] = "Text5";
inline constexpr char checkCountLabel[] = "Label15";
inline constexpr char checkCountBox[] = "Text6";
inline constexpr char counterRefreshTimer[] = "Timer1";
} // namespace PrefsIds
