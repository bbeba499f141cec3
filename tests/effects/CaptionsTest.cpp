// The captions of the layers menu and of the effect strip, as they are drawn.
#include "PixelProbe.h"
#include "TestSupport.h"

#include "effects/ImageFilterInfo.h"
#include "effects/ImageFilterPickerScrollView.h"
#include "effects/ImageToolsViewController.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Window.h"
#include "settings/Theme.h"
#include "ui/BaseLabel.h"
#include "ui/PagingGridView.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace inkora;

// Each label is grabbed by itself, and bands of rows that stand out from its background are
// counted as lines of text.
TEST(Captions, TheLayersMenuNamesEachToolInReadableType)
{
    platform::Animation::ImmediateScope immediate;
    SetInkoraTheme(0);
    auto menu = platform::ViewController::create<ImageToolsViewController>();
    menu->setTitle(platform::localized(QStringLiteral("Layers")));
    auto nav = platform::ViewController::create<platform::NavigationController>(menu);
    platform::Window window;
    window.resize(320, 276);
    window.setRootViewController(nav);
    window.show();
    test::runPending();
    test::grabAndSave(&window, QStringLiteral("layers-menu"));

    const auto& cells = menu->gridView()->views();
    ASSERT_EQ(cells.size(), 6);
    for (PagingGridViewView* cell : cells) {
        BaseLabel* label = cell->label();
        ASSERT_TRUE(label);
        const QImage shot = label->grab().toImage();
        // Letters cover less area than the space around them, so the commonest colour is the
        // background.
        const QColor paper = test::dominantColor(shot);
        const QList<int> lines = test::inkedRowBands(shot, paper);
        const std::string what = label->text().toStdString();
        // A short name: one or two lines of the grid's ordinary type, no sentence.
        ASSERT_FALSE(lines.isEmpty()) << what;
        EXPECT_LE(lines.size(), 2) << what;
        // A band's height is that of the ink in pixels, not the font size, so this sets a floor
        // for readable letters.
        for (int height : lines)
            EXPECT_GE(height, 9) << what;
        EXPECT_FALSE(label->text().contains(QLatin1Char('?'))) << what;
    }
}

// Lines are compared with words: a one-word caption broken in the middle would give two bands
// where one is allowed. Both strips are checked, and effects without a caption are skipped.
TEST(Captions, EffectCaptionsBreakOnlyBetweenWords)
{
    SetInkoraTheme(0);
    for (bool colorFilter : {false, true}) {
        for (const ImageFilterInfo& info : ImageFilterInfo::filtersForStrip(colorFilter)) {
            ImageFilterPickerView view(info);
            const QString caption = view.captionText();
            if (caption.isEmpty())
                continue;
            const QImage shot = view.grab().toImage();
            // Only the area under the thumbnail is measured; the picture's own colours would
            // otherwise count as ink or be taken for the background.
            const QRect strip(0, int(ImageFilterPickerView::kImageHeight), shot.width(),
                              shot.height() - int(ImageFilterPickerView::kImageHeight));
            const QColor paper = test::dominantColor(shot, strip);
            const QList<int> lines = test::inkedRowBands(shot, paper, strip);
            const int words = int(caption.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size());
            EXPECT_GE(lines.size(), 1) << caption.toStdString();
            // One word allows one line; three words allow min(3, 2) = 2.
            EXPECT_LE(lines.size(), std::min(words, 2)) << caption.toStdString();
            // Nothing is cut at the thumbnail's sides.
            const QRect ink = test::inkBounds(shot, paper, strip);
            // Ink in the first or last column would mean a letter touches the edge and may be cut.
            // An empty result has left() 0 and fails here too.
            EXPECT_GT(ink.left(), 0) << caption.toStdString();
            EXPECT_LT(ink.right(), shot.width() - 1) << caption.toStdString();
        }
    }
}
