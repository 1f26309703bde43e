#pragma once

#include <QString>

// Where a calendar lives: a local file, a local folder of calendar files (one event a file, as
// sync tools keep them), or an address on the web. Addresses are recognised, so that a
// setting or a command line can name one today, but not read yet.
class CalendarSource
{
public:
    enum class Kind
    {
        File,
        Folder,
        Address
    };

    // What a user wrote: a path, a file:// URL, or an http://, https:// or webcal:// address
    // (the schemes in any case). A path that names an existing folder, or a link to one, is a
    // folder; any other path is a file, which may not exist yet.
    static CalendarSource parse(const QString &text);

    Kind kind() const { return m_kind; }
    bool isLocal() const { return m_kind != Kind::Address; }
    // As the user wrote it: how alarms and messages name the source.
    const QString &name() const { return m_name; }
    // The path of a file or folder (a file:// URL's own path); an address as written.
    const QString &location() const { return m_location; }

    friend bool operator==(const CalendarSource &, const CalendarSource &) = default;

private:
    Kind m_kind = Kind::File;
    QString m_name;
    QString m_location;
};
