#pragma once

// Readable Qt values, and the program's own small value types, in test failure messages.
// Include it, directly or through test_util.h, in every file of a test program that uses
// gtest: a file without it prints these types as raw bytes, and where two files of one program
// disagree the linker keeps one printer for both.
#include "calendar/local_wall_time.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray &b, std::ostream *os) { *os << '"' << b.toStdString() << '"'; }
inline void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << '{';
    for (qsizetype i = 0; i < l.size(); ++i)
        *os << (i ? ", " : "") << '"' << l[i].toStdString() << '"';
    *os << '}';
}

// As its 14 digits, or "(null)".
inline void PrintTo(const LocalWallTime &t, std::ostream *os)
{
    *os << (t.isNull() ? std::string("(null)") : t.toText().toStdString());
}
