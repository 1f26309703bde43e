#pragma once

#include "app/calendar_checks.h"
#include "tests/support/test_util.h"

#include <QString>

#include <gtest/gtest.h>
#include <optional>
#include <ostream>

// What the check of one calendar answered: what it says, and the certificate it offers to
// trust (empty for none).
struct CheckAnswer
{
    QString summary;
    QString certificate;
    friend bool operator==(const CheckAnswer &, const CheckAnswer &) = default;
    friend void PrintTo(const CheckAnswer &a, std::ostream *os)
    {
        *os << '"' << a.summary.toStdString() << "\" offering \"" << a.certificate.toStdString()
            << '"';
    }
};

// Checks one calendar and waits up to waitMs for the answer; a check that never answers fails
// the test and reads "(no answer)".
inline CheckAnswer checkCalendar(CalendarChecks &checks, const CalendarSetting &setting,
                                 const std::optional<QString> &password, int waitMs)
{
    std::optional<CheckAnswer> answer;
    checks.check(setting, password, [&answer](const QString &summary, const QString &offered) {
        answer = CheckAnswer{summary, offered};
    });
    EXPECT_TRUE(testutil::waitUntil([&] { return answer.has_value(); }, waitMs));
    return answer.value_or(CheckAnswer{QStringLiteral("(no answer)"), {}});
}
