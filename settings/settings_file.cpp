/*
 * Turns a Settings value into a small text file and back. Reading decodes the whole file at once,
 * takes the first three lines by position and matches the later ones by prefix; calendar and oauth
 * lines go on to parsers of their own. Writing builds the same layout in memory and only then
 * replaces the file. The fields of calendar and oauth lines share one percent coding, encodeValue
 * and decodeValue, which keeps the separators out of the values. The word tables serve both
 * directions.
 */
#include "settings/settings_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>

#include <optional>

namespace SettingsFile {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
// The line names carry their '=' because readNamedLine uses them as prefixes and cuts the value
// off at their length; the field names below have none, as the line builders add it.
const QString kSecurityName = QStringLiteral("security=");
const QString kUserName = QStringLiteral("user=");
const QString kTrustName = QStringLiteral("trust=");
const QString kNotificationsName = QStringLiteral("notifications=");
const QString kCalendarName = QStringLiteral("calendar=");
const QString kOAuthName = QStringLiteral("oauth=");
const QString kProviderField = QStringLiteral("provider");
const QString kClientField = QStringLiteral("client");
const QString kAuthorizeField = QStringLiteral("authorize");
const QString kTokenField = QStringLiteral("token");
const QString kScopeField = QStringLiteral("scope");

// A calendar line's fields, "name=value" separated by ';'; a list's items by ','.
constexpr QChar kFieldSeparator = u';';
constexpr QChar kValueSeparator = u'=';
constexpr QChar kItemSeparator = u',';
const QString kSourceField = QStringLiteral("source");
const QString kUserField = QStringLiteral("user");
const QString kCollectionsField = QStringLiteral("collections");
const QString kAlarmsField = QStringLiteral("alarms");
const QString kMinutesField = QStringLiteral("minutes");
const QString kMailField = QStringLiteral("mail");
const QString kTrustField = QStringLiteral("trust");
// A default alarm four weeks ahead is the most that makes sense; more is a typing slip.
constexpr int kMostDefaultMinutes = 4 * 7 * 24 * 60;

// Written by calendarLine and matched by readCalendarLine. An enumerator without a row would get
// no alarms field at all, and the words must be lower case because the reader lower-cases its
// input.
const struct
{
    CalendarSetting::Alarms alarms;
    const char *word;
} kAlarmsWords[] = {
    {CalendarSetting::Alarms::Own, "own"},
    {CalendarSetting::Alarms::None, "none"},
    {CalendarSetting::Alarms::Default, "default"},
};

const struct
{
    MailServer::Security security;
    const char *word;
} kSecurityWords[] = {
    {MailServer::Security::Plain, "plain"},
    {MailServer::Security::StartTls, "starttls"},
    {MailServer::Security::Tls, "tls"},
};

QString securityWord(MailServer::Security security)
{
    for (const auto &w : kSecurityWords) {
        if (w.security == security)
            return QString::fromLatin1(w.word);
    }
    return QString();
}

bool mustEncode(QChar c)
{
    // '%' is here because decodeValue takes each one as the start of an escape; the separators and
    // line ends because the file is split at them before anything is decoded.
    return c == u'%' || c == kFieldSeparator || c == kValueSeparator || c == kItemSeparator
           || c == u'\r' || c == u'\n';
}

// Whether the file's 8-bit encoding gives back exactly this text.
bool survivesFileEncoding(QStringView text)
{
    QStringEncoder encoder(QStringConverter::System);
    const QByteArray bytes = encoder.encode(text);
    QStringDecoder decoder(QStringConverter::System);
    const QString back = decoder.decode(bytes);
    // The comparison catches a codec that puts in a substitute character without reporting an
    // error.
    return !encoder.hasError() && !decoder.hasError() && back == text;
}

// A value as a calendar line holds it: the separators, '%', CR and LF, and any character the
// file's encoding cannot hold, as %XX of their UTF-8 bytes.
QString encodeValue(const QString &value)
{
    // One test of the whole value spares the test of each character when everything fits. When it
    // fails, each character is tried alone, so that just those that do not fit are escaped.
    const bool plainEncodes = survivesFileEncoding(value);
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A surrogate pair is one character.
        const qsizetype length = c.isHighSurrogate() && i + 1 < value.size() ? 2 : 1;
        const QStringView character = QStringView(value).mid(i, length);
        if (mustEncode(c) || (!plainEncodes && !survivesFileEncoding(character))) {
            // The cast keeps bytes from 0x80 up from turning negative where char is signed, and
            // the width of 2 pads small ones: LF becomes %0A, ';' becomes %3B, and é, where it
            // must be escaped, %C3%A9.
            for (const char byte : character.toUtf8())
                out +=
                    u'%' + QStringLiteral("%1").arg(uchar(byte), 2, 16, QLatin1Char('0')).toUpper();
        } else {
            out += character;
        }
        i += length - 1;
    }
    return out;
}

int hexDigit(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    return -1;
}

// The value back from its encoded form; nothing when a '%' is not followed by two hex digits
// or its bytes are not UTF-8.
std::optional<QString> decodeValue(QStringView encoded)
{
    QString out;
    QByteArray bytes;
    // Decodes the escaped bytes gathered so far. They are held back until the run of escapes ends
    // because one character may span several: %C3%A9 is two bytes but one é, and neither byte
    // decodes alone.
    auto flush = [&out, &bytes]() {
        if (bytes.isEmpty())
            return true;
        QStringDecoder utf8(QStringConverter::Utf8);
        out += utf8.decode(bytes);
        bytes.clear();
        return !utf8.hasError();
    };
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        if (encoded.at(i) != u'%') {
            if (!flush())
                return std::nullopt;
            out += encoded.at(i);
            continue;
        }
        // Both digits must lie inside the text: in "%4", i + 2 is 2 and so is the size, so the
        // digits count as -1 and the value is refused.
        const int high = i + 2 < encoded.size() ? hexDigit(encoded.at(i + 1)) : -1;
        const int low = i + 2 < encoded.size() ? hexDigit(encoded.at(i + 2)) : -1;
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes += char(high * 16 + low);
        i += 2;
    }
    if (!flush())
        return std::nullopt;
    return out;
}

QString calendarLine(const CalendarSetting &calendar)
{
    QStringList fields;
    // Takes values already encoded, unlike the add in oauthLine, because the commas that join the
    // collections must stay unescaped.
    auto add = [&fields](const QString &name, const QString &encoded) {
        fields << name + kValueSeparator + encoded;
    };
    add(kSourceField, encodeValue(calendar.source));
    if (!calendar.userName.isEmpty())
        add(kUserField, encodeValue(calendar.userName));
    if (!calendar.collections.isEmpty()) {
        QStringList items;
        // Each name is encoded by itself, so a comma within one survives: "A,B" and "C" become
        // A%2CB,C.
        for (const QString &collection : calendar.collections)
            items << encodeValue(collection);
        add(kCollectionsField, items.join(kItemSeparator));
    }
    for (const auto &w : kAlarmsWords) {
        if (w.alarms == calendar.alarms)
            add(kAlarmsField, QString::fromLatin1(w.word));
    }
    if (calendar.alarms == CalendarSetting::Alarms::Default)
        add(kMinutesField, QString::number(calendar.defaultMinutes));
    add(kMailField, calendar.sendMail ? QStringLiteral("on") : QStringLiteral("off"));
    if (!calendar.trustedCertificate.isEmpty())
        add(kTrustField, encodeValue(calendar.trustedCertificate));
    return kCalendarName + fields.join(kFieldSeparator);
}

// A calendar from its line's value; nothing when the line is malformed: a field without its
// '=', a field given twice, a value that does not decode or is not one of its words, or no
// source. Fields of other names are a newer program's, and ignored.
std::optional<CalendarSetting> readCalendarLine(QStringView value)
{
    CalendarSetting calendar;
    QStringList seen;
    bool hasSource = false;
    // An empty field (a ';' too many, written by hand) says nothing.
    for (const QStringView field : value.split(kFieldSeparator, Qt::SkipEmptyParts)) {
        const qsizetype equals = field.indexOf(kValueSeparator);
        // Refuses a field without '=' (-1) and one with an empty name (0). Only the first '='
        // splits, so a hand-written source=a=b gives the value "a=b".
        if (equals <= 0)
            return std::nullopt;
        const QString name = field.left(equals).trimmed().toString().toLower();
        const QStringView encoded = field.mid(equals + 1);
        // The check uses the lower-cased name and comes before the known-name test, so
        // "User=a;user=b" is refused, and so is an unknown field given twice.
        if (seen.contains(name))
            return std::nullopt;
        seen << name;
        if (name == kCollectionsField) {
            // Split before decoding: A%2CB,C gives "A,B" and "C", where decoding first would give
            // three names.
            for (const QStringView item : encoded.split(kItemSeparator, Qt::SkipEmptyParts)) {
                const std::optional<QString> collection = decodeValue(item);
                if (!collection)
                    return std::nullopt;
                calendar.collections << *collection;
            }
            continue;
        }
        static const QStringList kKnown = {kSourceField,  kUserField, kAlarmsField,
                                           kMinutesField, kMailField, kTrustField};
        // Skipped before its value is decoded, so an unknown field with a stray '%' does not spoil
        // the line.
        if (!kKnown.contains(name))
            continue;
        const std::optional<QString> decoded = decodeValue(encoded);
        if (!decoded)
            return std::nullopt;
        // Used for the fixed words, the number and the certificate; source and user take the
        // decoded text as it is, with its case and spaces.
        const QString word = decoded->trimmed().toLower();
        if (name == kSourceField) {
            calendar.source = *decoded;
            hasSource = !decoded->isEmpty();
        } else if (name == kUserField) {
            calendar.userName = *decoded;
        } else if (name == kAlarmsField) {
            bool known = false;
            for (const auto &w : kAlarmsWords) {
                if (word == QLatin1StringView(w.word)) {
                    calendar.alarms = w.alarms;
                    known = true;
                }
            }
            if (!known)
                return std::nullopt;
        } else if (name == kMinutesField) {
            bool ok = false;
            const int minutes = word.toInt(&ok);
            // The limit, 4 * 7 * 24 * 60 = 40320, is itself allowed, and so is 0. The number is
            // accepted whatever alarms says, since the fields may come in any order.
            if (!ok || minutes < 0 || minutes > kMostDefaultMinutes)
                return std::nullopt;
            calendar.defaultMinutes = minutes;
        } else if (name == kMailField) {
            if (word != QLatin1StringView("on") && word != QLatin1StringView("off"))
                return std::nullopt;
            calendar.sendMail = word == QLatin1StringView("on");
        } else if (name == kTrustField) {
            calendar.trustedCertificate = word;
        }
    }
    if (!hasSource)
        return std::nullopt;
    return calendar;
}

QString oauthLine(const OAuthSetting &oauth)
{
    QStringList fields;
    auto add = [&fields](const QString &name, const QString &value) {
        if (!value.isEmpty())
            fields << name + kValueSeparator + encodeValue(value);
    };
    add(kProviderField, oauth.provider);
    add(kClientField, oauth.clientId);
    add(kAuthorizeField, oauth.authorizeUrl);
    add(kTokenField, oauth.tokenUrl);
    add(kScopeField, oauth.scope);
    return kOAuthName + fields.join(kFieldSeparator);
}

// Nothing when malformed (as a calendar line) or without a provider: then the password signs
// in, as it did before the line was there.
std::optional<OAuthSetting> readOAuthLine(QStringView value)
{
    OAuthSetting oauth;
    QStringList seen;
    for (const QStringView field : value.split(kFieldSeparator, Qt::SkipEmptyParts)) {
        const qsizetype equals = field.indexOf(kValueSeparator);
        if (equals <= 0)
            return std::nullopt;
        const QString name = field.left(equals).trimmed().toString().toLower();
        if (seen.contains(name))
            return std::nullopt;
        seen << name;
        // Decoded before the name is looked at, so a bad escape refuses the line even in a field
        // this reader does not know; readCalendarLine skips such a field first.
        const std::optional<QString> decoded = decodeValue(field.mid(equals + 1));
        if (!decoded)
            return std::nullopt;
        // Only the provider is lower-cased; the other values keep their case.
        if (name == kProviderField)
            oauth.provider = decoded->trimmed().toLower();
        else if (name == kClientField)
            oauth.clientId = decoded->trimmed();
        else if (name == kAuthorizeField)
            oauth.authorizeUrl = decoded->trimmed();
        else if (name == kTokenField)
            oauth.tokenUrl = decoded->trimmed();
        else if (name == kScopeField)
            oauth.scope = decoded->trimmed();
    }
    if (oauth.provider.isEmpty())
        return std::nullopt;
    return oauth;
}

// Matching is exact: the name must open the line in lower case, so " user=x" and "User=x" are
// ignored. A repeated single setting takes the value of the last line accepted, while calendar
// lines add up in file order.
void readNamedLine(const QString &line, Settings &settings)
{
    if (line.startsWith(kSecurityName)) {
        const QString word = line.mid(kSecurityName.size()).trimmed().toLower();
        // An unknown word matches no row and leaves the setting as it was.
        for (const auto &w : kSecurityWords) {
            if (word == QLatin1StringView(w.word))
                settings.security = w.security;
        }
    } else if (line.startsWith(kUserName)) {
        settings.userName = line.mid(kUserName.size());
    } else if (line.startsWith(kTrustName)) {
        settings.trustedCertificate = line.mid(kTrustName.size()).trimmed().toLower();
    } else if (line.startsWith(kNotificationsName)) {
        const QString word = line.mid(kNotificationsName.size()).trimmed().toLower();
        if (word == QLatin1StringView("on") || word == QLatin1StringView("off"))
            settings.notifications = word == QLatin1StringView("on");
    } else if (line.startsWith(kCalendarName)) {
        if (std::optional<CalendarSetting> calendar =
                readCalendarLine(QStringView(line).mid(kCalendarName.size())))
            settings.calendars << *calendar;
    } else if (line.startsWith(kOAuthName)) {
        if (std::optional<OAuthSetting> oauth =
                readOAuthLine(QStringView(line).mid(kOAuthName.size())))
            settings.oauth = *oauth;
    }
}

} // namespace

Probe probeFile(const QString &path)
{
    QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return Probe::Missing;
    return info.size() > 0 ? Probe::HasContent : Probe::Empty;
}

ReadResult read(const QString &path)
{
    ReadResult result;
    if (probeFile(path) == Probe::Missing)
        return result;

    // Set ahead of the work so that each early return below reports Corrupt; only passing all
    // three line checks turns it into Accepted. The settings gathered until then go back with it.
    result.state = ReadResult::State::Corrupt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    const QByteArray bytes = file.readAll();
    // readAll does not report a failure itself but returns what it got, so a read that broke off
    // shows only in the error state.
    if (file.error() != QFileDevice::NoError)
        return result;
    file.close();

    QStringDecoder decoder(QStringConverter::System);
    const QString text = decoder.decode(bytes);

    // One empty line stands for a text of three characters or fewer, an empty file included, so
    // the first check below fails.
    QStringList lines{QString()};
    if (text.size() > 3)
        lines = text.split(QStringLiteral("\r\n"));

    QString *targets[] = {&result.settings.calendarFile, &result.settings.smtpServer,
                          &result.settings.fromAddress};
    for (int i = 0; i < 3; ++i) {
        // A missing line counts as empty and fails. A file whose lines end in LF alone is one long
        // line here, so the check stops at i = 1.
        const QString line = i < lines.size() ? lines.at(i) : QString();
        if (line.size() <= 3)
            return result;
        *targets[i] = line;
    }
    result.state = ReadResult::State::Accepted;
    // The CR LF after the last line leaves an empty piece at the end of the split, which matches
    // no name and is ignored.
    for (qsizetype i = 3; i < lines.size(); ++i)
        readNamedLine(lines.at(i), result.settings);
    return result;
}

Outcome<void> write(const QString &path, const Settings &settings)
{
    QStringEncoder encoder(QStringConverter::System);
    QString text =
        settings.calendarFile + kCrLf + settings.smtpServer + kCrLf + settings.fromAddress + kCrLf;
    if (settings.security)
        text += kSecurityName + securityWord(*settings.security) + kCrLf;
    if (!settings.userName.isEmpty())
        text += kUserName + settings.userName + kCrLf;
    if (!settings.trustedCertificate.isEmpty())
        text += kTrustName + settings.trustedCertificate + kCrLf;
    if (settings.notifications)
        text += kNotificationsName
                + (*settings.notifications ? QStringLiteral("on") : QStringLiteral("off")) + kCrLf;
    for (const CalendarSetting &calendar : settings.calendars)
        text += calendarLine(calendar) + kCrLf;
    if (settings.oauth.isSet())
        text += oauthLine(settings.oauth) + kCrLf;
    const QByteArray bytes = encoder.encode(text);

    QSaveFile file(path);
    // Without this QSaveFile would fall back to writing the target in place where the folder
    // forbids new files, which is exactly what must never happen to the settings.
    file.setDirectWriteFallback(false);
    // Opened without the Text flag, so CR LF goes out as it is; on Windows that flag would make it
    // CR CR LF.
    if (!file.open(QIODevice::WriteOnly))
        return Outcome<void>::failure(file.errorString());
    if (file.write(bytes) != bytes.size()) {
        // Fetched first, because cancelWriting puts a message of its own in place of the
        // failure's.
        const QString reason = file.errorString();
        file.cancelWriting();
        return Outcome<void>::failure(reason);
    }
    if (!file.commit())
        return Outcome<void>::failure(file.errorString());
    return Outcome<void>::success();
}

} // namespace SettingsFile
