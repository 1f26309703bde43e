/*
 * Reads a duration in one pass from left to right, with i marking how far the text has been used
 * up. The helpers move i only when they match, so a failed try for one unit leaves the digits for
 * the next.
 */
#include "calendar/duration.h"

#include <utility>

std::optional<Duration> Duration::read(std::string_view text)
{
    size_t i = 0;
    const auto take = [&](char c) {
        if (i < text.size() && text[i] == c) {
            ++i;
            return true;
        }
        return false;
    };
    // Up to nine digits followed by the unit; nothing is taken when they are not there.
    const auto amount = [&](char unit, qint64 *out) {
        size_t j = i;
        qint64 value = 0;
        // A tenth digit is left standing where the unit should be, so the amount is refused; nine
        // digits times 3600 stay well within 64 bits.
        while (j < text.size() && j - i < 9 && text[j] >= '0' && text[j] <= '9')
            value = value * 10 + (text[j++] - '0');
        if (j == i || j == text.size() || text[j] != unit)
            return false;
        i = j + 1;
        *out = value;
        return true;
    };

    const qint64 sign = take('-') ? -1 : 1;
    if (sign > 0)
        take('+');
    if (!take('P'))
        return std::nullopt;
    Duration d;
    qint64 n = 0;
    if (amount('W', &n)) {
        d.days = 7 * n;
    } else {
        const bool hasDays = amount('D', &n);
        if (hasDays)
            d.days = n;
        if (take('T')) {
            bool any = false;
            for (const auto &[unit, secs] : {std::pair{'H', 3600}, {'M', 60}, {'S', 1}}) {
                if (amount(unit, &n)) {
                    d.secs += n * secs;
                    any = true;
                }
            }
            if (!any)
                return std::nullopt;
        } else if (!hasDays) {
            return std::nullopt;
        }
    }
    // Also catches units out of order: PT5M3H leaves 3H unread.
    if (i != text.size())
        return std::nullopt;
    // The sign covers both parts: -P1DT2H gives -1 day and -7200 seconds.
    d.days *= sign;
    d.secs *= sign;
    return d;
}
