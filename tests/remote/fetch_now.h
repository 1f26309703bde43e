#pragma once

#include "remote/http_fetcher.h"
#include "tests/support/test_util.h"

#include <gtest/gtest.h>

// One fetch, waited for; its done must come exactly once.
inline HttpFetcher::Result fetchNow(HttpFetcher &fetcher, const HttpRequest &request)
{
    int calls = 0;
    HttpFetcher::Result result;
    fetcher.fetch(request, [&](HttpFetcher::Result got) {
        ++calls;
        result = std::move(got);
    });
    EXPECT_EQ(calls, 0) << "done ran before fetch returned";
    // Far beyond any exchange of these tests, which keep their limits small.
    EXPECT_TRUE(testutil::waitUntil([&] { return calls > 0; }, 20000));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    return result;
}
