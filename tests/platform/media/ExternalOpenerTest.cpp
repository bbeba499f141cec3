/*
 * Checks which addresses may leave the program and what exactly is started for them.
 * UrlSchemeFilter makes the decision and ExternalOpener acts on it, while a LaunchRecorder
 * collects each program and its arguments for the tests to inspect. The recorder has to exist
 * before openUrl is called.
 */
#include "LaunchRecorder.h"

#include "platform/media/ExternalOpener.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace inkora;
using platform::ExternalOpener;
using platform::UrlSchemeFilter;

TEST(ExternalOpener, WebAddressesGoToTheDesktopOpenerAsOneArgument)
{
    test::LaunchRecorder launches;
    for (const QString& address : {QStringLiteral("https://example.org/a b?q=1;rm"), QStringLiteral("http://example.org/"),
                                   QStringLiteral("mailto:someone@example.org"), QStringLiteral("HTTPS://Example.org/x")}) {
        // Emptied for each address, so the size of 1 checked below belongs to this address alone.
        launches.clear();
        const QUrl url(address);
        EXPECT_TRUE(ExternalOpener::openUrl(url)) << address.toStdString();
        ASSERT_EQ(launches.launched.size(), 1) << address.toStdString();
        EXPECT_EQ(launches.launched[0].first, "xdg-open");
        EXPECT_EQ(launches.launched[0].second, QStringList{url.toString(QUrl::FullyEncoded)});
    }
}

TEST(ExternalOpener, RefusedAddressesStartNothingWhateverTheCallerNames)
{
    test::LaunchRecorder launches;
    // Naming a dangerous scheme as a caller's own does not let it through.
    const UrlSchemeFilter filters[] = {UrlSchemeFilter(),
                                       UrlSchemeFilter::webAnd({"file", "javascript", "data", "vbscript"}),
                                       UrlSchemeFilter::anyAppScheme()};
    // Each filter meets each address twice, once as a bare decision and once through openUrl. The
    // launch list is checked only after both loops, so a single start from any combination fails
    // the test. The two added addresses have an accepted scheme but lack a recipient or a host.
    for (const UrlSchemeFilter& filter : filters)
        for (const QString& address : test::refusedAddresses() + QStringList{"mailto:", "http:/no-host"}) {
            EXPECT_FALSE(filter.allows(QUrl(address))) << address.toStdString();
            EXPECT_FALSE(ExternalOpener::openUrl(QUrl(address), filter)) << address.toStdString();
        }
    EXPECT_TRUE(launches.launched.isEmpty());
}

TEST(ExternalOpener, OtherSchemesOnlyWhereTheCallerNamesThem)
{
    const QUrl app("twitter://user?screen_name=inkora");
    const QUrl own("inkora://pasteboard-image");
    EXPECT_FALSE(UrlSchemeFilter().allows(app));
    EXPECT_FALSE(UrlSchemeFilter().allows(own));
    EXPECT_TRUE(UrlSchemeFilter::webAnd({"twitter"}).allows(app));
    // QUrl lower-cases the scheme it parses, so the name given by the caller has to match
    // regardless of case.
    EXPECT_TRUE(UrlSchemeFilter::webAnd({"Twitter"}).allows(app));
    EXPECT_FALSE(UrlSchemeFilter::webAnd({"twitter"}).allows(own));
    EXPECT_TRUE(UrlSchemeFilter::anyAppScheme().allows(app));
    EXPECT_TRUE(UrlSchemeFilter::anyAppScheme().allows(QUrl("https://example.org/")));

    // Local files: only an absolute file address, and only through their own filter.
    const QUrl file = QUrl::fromLocalFile(QDir::tempPath() + "/picture.png");
    EXPECT_TRUE(UrlSchemeFilter::localFiles().allows(file));
    EXPECT_FALSE(UrlSchemeFilter::localFiles().allows(QUrl("https://example.org/x.png")));
    // A host in a file address points to another machine's share, so it is refused even by the
    // filter for local files.
    EXPECT_FALSE(UrlSchemeFilter::localFiles().allows(QUrl("file://host/share/x.png")));
    EXPECT_FALSE(UrlSchemeFilter().allows(file));
}
