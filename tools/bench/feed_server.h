#pragma once

namespace bench {

// What the bench passes to itself to become the feed's web server.
inline constexpr const char *kServeFlag = "--serve-feed";

// The web server of the subscription's measurement, run in a child process of its own so that
// its work is not charged to the refreshes being timed: `remote_bench --serve-feed FILE`
// listens on a free loopback port, prints "port N" on its standard output, and then serves
// FILE's bytes at /calendar.ics as text/calendar with an ETag (a hash of the bytes), answering
// 304 to a request whose If-None-Match names it, and 404 to any other path. For each request,
// before its answer goes out, it prints "request STATUS BODY-BYTES", so that by the time the
// client has the answer its parent can count it. It ends when its standard input closes.
int serveFeed(int argc, char **argv);

} // namespace bench
