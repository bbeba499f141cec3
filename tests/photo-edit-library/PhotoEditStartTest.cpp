// The photo-editing program's start in this process: a photo that cannot be read
// gets its message without an editor window ever showing behind it; a good one
// opens the window.
#include "TestSupport.h"
#include "extensions/PhotoFixtures.h"

#include "extensions/PhotoEditProgram.h"
#include "platform/uikit/Window.h"

#include <QApplication>
#include <QDir>
#include <QEvent>

#include <gtest/gtest.h>

using namespace inkora;

#ifndef INKORA_EXTENSION
#error "built against the photo-editing program's library"
#endif

namespace {

// Counts the program windows that were shown.
struct ShownWindows : QObject {
    int count = 0;
    ShownWindows() { qApp->installEventFilter(this); }
    ~ShownWindows() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<platform::Window*>(watched))
            ++count;
        return false;
    }
};

} // namespace

TEST(PhotoEditStart, AnUnreadablePhotoShowsNoEmptyWindowAndAGoodOneShowsTheEditor)
{
    const QByteArray jpeg = test::jpegWithOrientation(test::markedPicture(64, 48), 0);
    const QString cut = QDir(test::home()).filePath(QStringLiteral("cut.jpg"));
    const QString good = QDir(test::home()).filePath(QStringLiteral("good.jpg"));
    ASSERT_TRUE(test::writeBytes(cut, jpeg.left(jpeg.size() / 2)));
    ASSERT_TRUE(test::writeBytes(good, jpeg));
    {
        ShownWindows shown;
        PhotoEditProgram::Options options;
        options.photo = cut;
        PhotoEditProgram program(options);
        EXPECT_EQ(program.start(), std::optional<int>(PhotoEditProgram::Failed));
        test::runFor(0.2);
        EXPECT_EQ(shown.count, 0);
    }
    {
        ShownWindows shown;
        PhotoEditProgram::Options options;
        options.photo = good;
        PhotoEditProgram program(options);
        EXPECT_EQ(program.start(), std::nullopt);
        EXPECT_EQ(shown.count, 1);
        ASSERT_TRUE(program.window());
        EXPECT_TRUE(program.window()->isVisible());
        program.window()->hide();
    }
}
