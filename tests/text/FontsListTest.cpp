/*
 * Tests the list of font files in a remote folder against an in-memory data source that answers
 * inside the call. Each test fills a FakeFolder, passes it with a FontHelper to show(), and
 * examines the table or the empty view once the window has settled. A tapped row leads to a
 * download into the helper's folder and then to the picked callback, with either the local path or
 * an error.
 */
#include "TestSupport.h"

#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Window.h"
#include "ui/BaseLabel.h"
#include "text/FontHelper.h"
#include "text/FontsTableViewController.h"

#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace inkora;
using platform::ViewController;

namespace {

// Gives an empty array when the font is not installed, so the tests depending on it then fail at
// their font checks.
QByteArray monoBytes()
{
    QFile f(QStringLiteral("/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A remote folder held in memory: listing and downloads answer at once.
class FakeFolder : public RemoteFilesDataSource {
public:
    // Returned for whatever path is asked; the path itself is only recorded in listedPath.
    QList<UserFile> files;
    QMap<QString, QByteArray> bodies; // remote path → bytes
    QString listedPath;
    // One entry for each download request, so its size tells whether a refused file ever reached
    // the data source.
    QStringList downloadedTo;
    void getFilesMetadata(FilesBlock block, const QString& path) override
    {
        listedPath = path;
        block(std::nullopt, files);
    }
    // The caller chooses the target through file.localPath. A remote path without an entry in
    // bodies produces an empty file, and the callback reports no error. The result is null because
    // the work is finished before the call returns, leaving no request to track.
    std::shared_ptr<ServiceRequest> downloadUserFile(const UserFile& file, PathBlock block, ProgressBlock) override
    {
        downloadedTo << file.localPath;
        QFile out(file.localPath);
        if (out.open(QIODevice::WriteOnly))
            out.write(bodies.value(file.remotePath));
        out.close();
        block(std::nullopt, file.localPath);
        return nullptr;
    }
    void downloadThumbnailForUserFile(const UserFile&, PathBlock) override {}
};

// The name is joined without any check, so "../escape.ttf" becomes "/fonts/../escape.ttf". The
// local path stays unset, as choosing it is the list's task.
UserFile remote(const QString& name)
{
    UserFile f;
    f.fileName = name;
    f.remotePath = QStringLiteral("/fonts/") + name;
    return f;
}

// Members are destroyed from last to first: the window, then the navigation controller, then the
// list.
struct Shown {
    std::shared_ptr<FontsTableViewController> list;
    std::shared_ptr<platform::NavigationController> nav;
    std::unique_ptr<platform::Window> window;
};

// The list keeps a plain pointer to fonts, so the caller's FontHelper must outlive the returned
// value. Both tests declare it first for that reason.
Shown show(const std::shared_ptr<FakeFolder>& folder, FontHelper& fonts)
{
    Shown s;
    s.list = ViewController::create<FontsTableViewController>();
    s.list->setFilesDataSource(folder);
    s.list->setFontHelper(&fonts);
    s.list->setEmptyInstructions(QStringLiteral("Put font files into /Apps/Inkora/fonts"));
    s.nav = ViewController::create<platform::NavigationController>(s.list);
    s.window = std::make_unique<platform::Window>();
    s.window->resize(320, 480);
    s.window->setRootViewController(s.nav);
    s.window->show();
    test::runFor(0.5);
    return s;
}

TEST(FontsList, AnEmptyFolderShowsTheInstructions)
{
    QTemporaryDir dir;
    FontHelper fonts(dir.filePath(QStringLiteral("fonts")), QString());
    auto folder = std::make_shared<FakeFolder>();
    Shown s = show(folder, fonts);
    EXPECT_EQ(folder->listedPath, QStringLiteral("/fonts"));
    EXPECT_TRUE(s.list->emptyViewShowing());
    EXPECT_EQ(s.list->emptyView()->text(), QStringLiteral("Put font files into /Apps/Inkora/fonts"));
    // An empty folder means no section at all, not one section with zero rows.
    EXPECT_EQ(s.list->tableView()->numberOfSections(), 0);
}

TEST(FontsList, FilesAreListedKnownOnesInTheirFontAndATapDownloadsIntoTheFontsFolder)
{
    QTemporaryDir dir;
    const QString fontsDir = dir.filePath(QStringLiteral("fonts"));
    QDir().mkpath(fontsDir);
    QFile known(QDir(fontsDir).filePath(QStringLiteral("known.ttf")));
    ASSERT_TRUE(known.open(QIODevice::WriteOnly));
    known.write(monoBytes());
    // Closing writes out the buffered bytes, so the helper created next finds a complete font
    // file.
    known.close();
    FontHelper fonts(fontsDir, QString());
    auto folder = std::make_shared<FakeFolder>();
    // Only new.ttf gets a body: known.ttf is never tapped, and the third must be refused before
    // any download.
    folder->files = {remote(QStringLiteral("known.ttf")), remote(QStringLiteral("new.ttf")),
                     remote(QStringLiteral("../escape.ttf"))};
    folder->bodies[QStringLiteral("/fonts/new.ttf")] = monoBytes();
    Shown s = show(folder, fonts);
    EXPECT_FALSE(s.list->emptyViewShowing());
    ASSERT_EQ(s.list->tableView()->numberOfRowsInSection(0), 3);
    TableViewCell* first = s.list->tableView()->cellForRowAtIndexPath(IndexPath{0, 0});
    ASSERT_NE(first, nullptr);
    QLabel* label = first->contentView()->findChild<QLabel*>(QStringLiteral("fontFileLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("known.ttf"));
    // QFontInfo describes the font actually used for drawing, so a silent substitution would show
    // up here.
    EXPECT_EQ(QFontInfo(label->font()).family(), QStringLiteral("Liberation Mono"));

    std::vector<QString> picked;
    s.list->setFontPicked([&picked](const platform::OptionalError& error, const QString& path) {
        picked.push_back(error ? QStringLiteral("error") : path);
    });
    s.list->tableView()->tapRowAtIndexPath(IndexPath{0, 1});
    test::runFor(0.5);
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0], QDir(fontsDir).filePath(QStringLiteral("new.ttf")));
    // The file arrived after the helper was created, so the folder has to be read again before its
    // font name can be found.
    fonts.refreshFonts();
    EXPECT_EQ(fonts.fontNameForFileName(QStringLiteral("new.ttf")), QStringLiteral("LiberationMono"));

    // A name that is not one plain file name is refused: nothing is written.
    s.list->tableView()->tapRowAtIndexPath(IndexPath{0, 2});
    test::runFor(0.5);
    ASSERT_EQ(picked.size(), 2u);
    EXPECT_EQ(picked[1], QStringLiteral("error"));
    EXPECT_EQ(folder->downloadedTo.size(), 1);
    // Joined to the fonts folder, "../escape.ttf" would land one level up, directly in the
    // temporary folder.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("escape.ttf"))));
    // The callback refers to picked, which is destroyed before the list because it was declared
    // later.
    s.list->setFontPicked({});
}

} // namespace
