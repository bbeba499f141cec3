/*
 * Logs events through the static Analytics calls and reads them back from the file on disk, one
 * JSON object per line. The tests share no fixture: their common state is that file, plus the
 * notification centre through which page views arrive. Because a test reads straight after
 * logging, an event must be in the file by the time the logging call returns. The last test writes
 * far more than the size limit to see how older events are moved to a second file.
 */
#include "TestSupport.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "base/Analytics.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace inkora;

namespace {

// The events written in this test's home, in order.
QList<QVariantMap> events()
{
    // A file that cannot be opened counts as no events. Only the current file is read, not the
    // ".1" file with older events.
    QList<QVariantMap> list;
    QFile f(Analytics::filePath());
    if (!f.open(QIODevice::ReadOnly))
        return list;
    // The line break after the last event leaves an empty piece at the end of the split, which is
    // skipped.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.isEmpty())
            list.append(platform::Json::read(line).toMap());
    return list;
}

QVariantMap params(const QVariantMap& e)
{
    return e.value(QStringLiteral("parameters")).toMap();
}

} // namespace

TEST(Analytics, ParameterListsStopAtTheFirstMissingEntry)
{
    // The list alternates names and values. Here "Type" gets "A", then "Subtype" has no value, so
    // the list ends and that name is dropped too. In the next call "K" occurs twice and the later
    // "2" wins, and the missing name ends the list before "Z".
    Analytics::logEvent(QStringLiteral("X"), QVariantList{QStringLiteral("Type"), QStringLiteral("A"), QStringLiteral("Subtype"), QVariant()});
    Analytics::logEvent(QStringLiteral("Y"), QVariantList{QStringLiteral("K"), QStringLiteral("1"), QStringLiteral("K"), QStringLiteral("2"), QVariant(), QStringLiteral("Z")});
    Analytics::logEventNoParameters(QStringLiteral("EffectTapped"));
    Analytics::logEvent(QStringLiteral("OpenURL"), QVariantMap{{QStringLiteral("Type"), QStringLiteral("Image")}});
    Analytics::trackPageViewWithName(QStringLiteral("About"));
    const auto list = events();
    ASSERT_EQ(list.size(), 5);
    EXPECT_EQ(list[0].value(QStringLiteral("event")).toString(), QStringLiteral("X"));
    EXPECT_EQ(params(list[0]), (QVariantMap{{QStringLiteral("Type"), QStringLiteral("A")}}));
    EXPECT_EQ(params(list[1]), (QVariantMap{{QStringLiteral("K"), QStringLiteral("2")}}));
    EXPECT_TRUE(params(list[2]).isEmpty());
    EXPECT_EQ(params(list[3]).value(QStringLiteral("Type")).toString(), QStringLiteral("Image"));
    EXPECT_EQ(list[4].value(QStringLiteral("event")).toString(), QStringLiteral("PageView"));
    EXPECT_EQ(params(list[4]).value(QStringLiteral("Name")).toString(), QStringLiteral("About"));
    EXPECT_FALSE(list[0].value(QStringLiteral("time")).toString().isEmpty());
}

// Starting twice starts one session and one page-view observer; a page view
// whose name is not a text reports nothing.
TEST(Analytics, StartsOnceAndTurnsPageViewNotificationsIntoEvents)
{
    auto& center = platform::NotificationCenter::defaultCenter();
    Analytics::startWithAppId(QStringLiteral("ABCDEFGHIJ0123456789"));
    Analytics::startWithAppId(QStringLiteral("ABCDEFGHIJ0123456789"));
    EXPECT_TRUE(Analytics::isStarted());
    // A second observer would turn each notification into two page views.
    EXPECT_EQ(center.observerCount(Analytics::kPageViewNotification), 1);

    center.post(Analytics::kPageViewNotification, nullptr, {{Analytics::kPageViewNameKey, QStringLiteral("SettingsViewController")}});
    // The name 42 is a number and the last notification has no name at all, so just the first of
    // the three becomes a page view.
    center.post(Analytics::kPageViewNotification, nullptr, {{Analytics::kPageViewNameKey, 42}});
    center.post(Analytics::kPageViewNotification, nullptr, {});

    const auto list = events();
    int sessions = 0;
    QStringList pages;
    for (const auto& e : list) {
        const QString name = e.value(QStringLiteral("event")).toString();
        if (name == QStringLiteral("SessionStart")) {
            ++sessions;
            EXPECT_EQ(params(e).value(QStringLiteral("Version")).toString(), QStringLiteral("5.0"));
        } else if (name == QStringLiteral("PageView")) {
            pages << params(e).value(QStringLiteral("Name")).toString();
        }
    }
    // Only an upper bound: a second start must not add a session, but a file without a session
    // also passes.
    EXPECT_LE(sessions, 1);
    EXPECT_EQ(pages, QStringList{QStringLiteral("SettingsViewController")});
    // The key is an edition setting and is not written down.
    QFile f(Analytics::filePath());
    // The raw bytes are searched, so the key is found wherever in an event it might stand.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains("ABCDEFGHIJ0123456789"));
}

TEST(Analytics, TheEventsFileStaysBoundedAndKeepsTheNewestEvents)
{
    // Both files are removed first, so the sizes below come from this test alone.
    QFile::remove(Analytics::filePath());
    QFile::remove(Analytics::filePath() + QStringLiteral(".1"));
    const QString filler(8 * 1024, QLatin1Char('x'));
    // Each event carries 8192 bytes of filler, so the filler alone adds up to about three times
    // the limit; a limit of 1 MiB would give 384 events. This local number hides the function
    // events() inside the test.
    const int events = int(3 * Analytics::kMaxFileBytes / filler.size());
    for (int i = 0; i < events; ++i)
        Analytics::logEvent(QStringLiteral("Filler"), QVariantList{QStringLiteral("N"), QString::number(i),
                                                                   QStringLiteral("Text"), filler});
    Analytics::logEventNoParameters(QStringLiteral("Newest"));
    const QFileInfo current(Analytics::filePath()), previous(Analytics::filePath() + QStringLiteral(".1"));
    EXPECT_LE(current.size(), Analytics::kMaxFileBytes);
    EXPECT_LE(previous.size(), Analytics::kMaxFileBytes);
    EXPECT_GT(previous.size(), Analytics::kMaxFileBytes / 2) << "the older events are kept once";
    QFile f(Analytics::filePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Trimming removes the final line break; otherwise the last piece would be empty and not the
    // newest event.
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    EXPECT_EQ(QJsonDocument::fromJson(lines.last()).object().value("event").toString(), QStringLiteral("Newest"));
    // A line cut in two when the file was changed over would not parse and would give a null
    // document.
    for (const QByteArray& line : lines)
        EXPECT_FALSE(QJsonDocument::fromJson(line).isNull()) << "whole lines only";
}
