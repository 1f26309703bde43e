// The reads of a conversation handed to the count as they would come off the socket, one by
// one: over a real connection a busy machine may join two writes of the server into one read,
// so how a count depends on where the reads end is only certain here.

#include "notify/relaying_denied_count.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(RelayingDeniedCount, CountsEachReadThatHoldsTheWordsAlsoWhereTheyAreSplit)
{
    const struct
    {
        const char *name;
        std::vector<QByteArray> reads;
        int counted;
    } cases[] = {
        {"one reply", {"550 5.7.1 <you@example.net>: Relaying denied\r\n"}, 1},
        {"words split between reads", {"550 5.7.1 Relaying", " denied\r\n"}, 1},
        {"split inside a word", {"550 5.7.1 Relaying den", "ied\r\n"}, 1},
        {"split before the last letter", {"550 5.7.1 Relaying denie", "d\r\n"}, 1},
        {"split after the first letter", {"550 5.7.1 R", "elaying denied\r\n"}, 1},
        {"split over three reads", {"550 Relay", "ing de", "nied\r\n"}, 1},
        // The end of a read is looked at again with the next one; words it held whole are not
        // counted a second time.
        {"words ending one read", {"550-5.7.1 Relaying denied", "\r\n550 5.7.1 go away\r\n"}, 1},
        {"words ending one read and said again in the next",
         {"550-Relaying denied", "\r\n550 Relaying denied\r\n"},
         2},
        {"two reads that each say it", {"550-Relaying denied\r\n", "550 Relaying denied\r\n"}, 2},
        {"twice in one read", {"550-Relaying denied\r\n550 Relaying denied\r\n"}, 1},
        {"one reply in three reads, the second and third split",
         {"250-Relaying denied\r\n", "250 Relaying", " denied\r\n"},
         2},
        {"the same reply in one read", {"250-Relaying denied\r\n250 Relaying denied\r\n"}, 1},
        {"in two replies",
         {"220 mx; Relaying denied\r\n", "250 ok\r\n", "550 Relaying denied\r\n"},
         2},
        // Only neighbouring reads are joined.
        {"the words apart", {"550 Relaying", " not", " denied\r\n"}, 0},
        {"lower case", {"550 5.7.1 relaying denied\r\n"}, 0},
        {"capital D", {"550 5.7.1 Relaying Denied\r\n"}, 0},
        {"split, another letter case", {"550 5.7.1 Relaying", " Denied\r\n"}, 0},
        {"nothing said", {"250 ok\r\n", "221 bye\r\n"}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RelayingDeniedCount count;
        for (const QByteArray &read : c.reads)
            count.take(read);
        EXPECT_EQ(count.reads(), c.counted);
    }
}

} // namespace
