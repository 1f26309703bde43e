/*
 * Checks that RemoteCache keeps a source's calendar texts and their metadata in one file per
 * source and gives back either exactly what was written or nothing. A cache is made from a state
 * folder and an identity, which together decide its path, so a second object with the same pair
 * finds the first one's file. read() has three outcomes that callers must tell apart: a value, ok
 * without a value when there is no file, and a failure with a reason when the file cannot be used.
 */
#include "remote/remote_cache.h"
#include "tests/support/test_util.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <gtest/gtest.h>

namespace {

// Fills every field that the tests compare, so a field lost in writing or reading shows up as an
// inequality.
RemoteCache::Data sample()
{
    RemoteCache::Data data;
    // The length is given because the bytes start with a NUL, at which a plain C string would end:
    // 1 + 1 + 1 + 6 = 9. Texts must survive as raw bytes.
    data.snapshot.texts = {"BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n", QByteArray("\0\xff binary", 9)};
    // The half second shows that milliseconds are kept.
    data.snapshot.readAt = QDateTime(QDate(2026, 5, 4), QTime(3, 2, 1, 500), Qt::UTC);
    data.snapshot.generation = 41;
    data.etag = "W/\"abc\"";
    data.lastModified = "Mon, 04 May 2026 03:02:01 GMT";
    data.values = {{"sync-token", "http://example.org/sync/7"}, {"ctag", "12"}};
    // One list of keys for each text, in the same order; write() refuses any other number except
    // none at all.
    data.textKeys = {{{"href", "/cal/a.ics"}, {"etag", "\"1\""}},
                     {{"href", "/cal/b.ics"}, {"etag", "\"2\""}}};
    return data;
}

TEST(RemoteCache, WhatIsWrittenIsReadBackByANewObject)
{
    QTemporaryDir state;
    const RemoteCache::Data data = sample();
    // The identity is the address, a newline and the user name.
    ASSERT_TRUE(RemoteCache(state.path(), "https://example.org/a.ics\nann").write(data).ok());

    // After a restart: another object, same state folder and identity.
    const RemoteCache again(state.path(), "https://example.org/a.ics\nann");
    const auto read = again.read();
    ASSERT_TRUE(read.ok()) << read.reason().toStdString();
    ASSERT_TRUE(read.value().has_value());
    EXPECT_EQ(*read.value(), data);
    EXPECT_TRUE(again.path().startsWith(state.path()));
    // The file's name tells nothing of the address or the user.
    EXPECT_FALSE(again.path().contains("example")) << again.path().toStdString();
}

TEST(RemoteCache, NoTextKeysAndNeverReadStayThat)
{
    QTemporaryDir state;
    RemoteCache::Data data;
    data.snapshot.texts = {"x"};
    const RemoteCache cache(state.path(), "a");
    ASSERT_TRUE(cache.write(data).ok());
    const auto read = cache.read();
    ASSERT_TRUE(read.ok() && read.value());
    EXPECT_TRUE(read.value()->textKeys.isEmpty());
    EXPECT_FALSE(read.value()->snapshot.readAt.isValid());
    EXPECT_EQ(*read.value(), data);
}

TEST(RemoteCache, NothingWrittenIsNothingCachedWithoutAProblem)
{
    QTemporaryDir state;
    const auto read = RemoteCache(state.path(), "a").read();
    ASSERT_TRUE(read.ok());
    EXPECT_FALSE(read.value().has_value());
}

TEST(RemoteCache, SourcesHaveFilesOfTheirOwn)
{
    QTemporaryDir state;
    // Same address, different users: two accounts on one server may see different calendars, so
    // they must not share a file.
    EXPECT_NE(RemoteCache(state.path(), "a\nann").path(),
              RemoteCache(state.path(), "a\nbob").path());
}

struct Damage
{
    const char *name;
    // Gets the bytes of a good file and the path of another source's good file, and returns what
    // is to be put in the first one's place.
    std::function<QByteArray(const QByteArray &file, const QString &otherSourceFile)> make;
};

class DamagedCache : public ::testing::TestWithParam<Damage>
{};

TEST_P(DamagedCache, ReadsAsNothingCachedWithAReason)
{
    QTemporaryDir state;
    const RemoteCache cache(state.path(), "https://example.org/a.ics\n");
    // Holds the same sample under another identity, so for AnotherSourcesFile the contents are
    // well formed and only the source they belong to is wrong.
    const RemoteCache other(state.path(), "https://example.org/b.ics\n");
    ASSERT_TRUE(cache.write(sample()).ok());
    ASSERT_TRUE(other.write(sample()).ok());
    const QByteArray good = testutil::readAll(cache.path());
    ASSERT_TRUE(testutil::writeAll(cache.path(), GetParam().make(good, other.path())));

    const auto read = cache.read();
    ASSERT_FALSE(read.ok());
    EXPECT_TRUE(read.reason().contains("unusable")) << read.reason().toStdString();
    // The reason names the source by its address, as the file's name does not tell it.
    EXPECT_TRUE(read.reason().contains("a.ics")) << read.reason().toStdString();
    // And a good copy replaces it.
    ASSERT_TRUE(cache.write(sample()).ok());
    const auto again = cache.read();
    ASSERT_TRUE(again.ok() && again.value());
    EXPECT_EQ(*again.value(), sample());
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedCache,
    ::testing::Values(
        Damage{"Empty", [](const QByteArray &, const QString &) { return QByteArray(); }},
        Damage{"CutShort",
               [](const QByteArray &f, const QString &) { return f.left(f.size() - 7); }},
        Damage{"HeaderOnly", [](const QByteArray &f, const QString &) { return f.left(20); }},
        Damage{"OneByteChanged",
               [](const QByteArray &f, const QString &) {
                   // Inside a text: the layout still reads, only the digest tells.
                   QByteArray changed = f;
                   // One letter for another keeps every length as it was, so no length check can
                   // notice the change.
                   changed[changed.indexOf("VCALENDAR")] = 'W';
                   return changed;
               }},
        Damage{"SomethingElse",
               [](const QByteArray &, const QString &) {
                   return QByteArray("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
               }},
        Damage{"NewerLayout",
               [](const QByteArray &f, const QString &) {
                   QByteArray changed = f;
                   changed[11] = char(changed[11] + 1); // the version's low byte
                   return changed;
               }},
        Damage{"AnotherSourcesFile",
               [](const QByteArray &, const QString &other) { return testutil::readAll(other); }}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

TEST(RemoteCache, AWriteThatCannotBeDoneIsReported)
{
    QTemporaryDir scratch;
    // The state folder is a file: nothing can be made in it.
    const QString notAFolder = scratch.filePath("state");
    ASSERT_TRUE(testutil::writeAll(notAFolder, "x"));
    const Outcome<void> written = RemoteCache(notAFolder, "a").write(sample());
    ASSERT_FALSE(written.ok());
    EXPECT_TRUE(written.reason().contains("could not save")) << written.reason().toStdString();
}

TEST(RemoteCache, KeysThatDoNotMatchTheTextsAreRefused)
{
    QTemporaryDir state;
    RemoteCache::Data data = sample();
    // Leaves two texts with one list of keys, so the second text would have none.
    data.textKeys.removeLast();
    const RemoteCache cache(state.path(), "a");
    EXPECT_FALSE(cache.write(data).ok());
    // Refused before anything reaches the disk, so no half-valid file is left to be read later.
    EXPECT_FALSE(QFile::exists(cache.path()));
}

TEST(RemoteCache, RemoveForgetsIt)
{
    QTemporaryDir state;
    const RemoteCache cache(state.path(), "a");
    // Removing what was never written is a success, so callers need not look first.
    EXPECT_TRUE(cache.remove().ok());
    ASSERT_TRUE(cache.write(sample()).ok());
    EXPECT_TRUE(cache.remove().ok());
    const auto read = cache.read();
    ASSERT_TRUE(read.ok());
    EXPECT_FALSE(read.value().has_value());
}

} // namespace
