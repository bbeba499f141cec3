// The in-view popover with a titled list and the one-line text entry, in the
// light and the dark theme.
#include "TestSupport.h"

#include "platform/uikit/Animation.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Window.h"
#include "settings/Theme.h"
#include "ui/Balloonet.h"
#include "ui/BaseViewController.h"
#include "ui/SingleLineEditViewController.h"

#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace inkora;
using platform::ViewController;

namespace {

// A sketchbook page to point at.
class Page : public QWidget {
protected:
    // The fill is inset by 40 and 30, so a margin of the window's own background stays visible
    // around the page.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRect page = rect().adjusted(40, 30, -40, -30);
        p.fillRect(page, Qt::white);
        p.setPen(QPen(QColor(40, 90, 200), 8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(page.topLeft() + QPoint(60, 200), page.topRight() + QPoint(-80, 60));
        p.setPen(QPen(QColor(230, 120, 40), 5));
        p.drawEllipse(page.center() + QPoint(60, 60), 60, 40);
    }
};

// Hosts the page without margins, so it covers the whole view and the popover has drawn content
// behind it.
class PageScreen : public BaseViewController {
protected:
    void viewDidLoad() override
    {
        auto* col = new QVBoxLayout(view());
        col->setContentsMargins(0, 0, 0, 0);
        col->addWidget(new Page);
    }
};

// Runs each test once per theme. The scope is a member, so animations complete at once for the
// whole test, and the theme is set before the body builds a screen.
struct PopoverScreenshots : ::testing::TestWithParam<qint64> {
    platform::Animation::ImmediateScope immediate;
    void SetUp() override { SetInkoraTheme(GetParam()); }
    // The theme's folder name ends the file name, which keeps the light and the dark picture
    // apart.
    QString name(const char* what) const
    {
        return QStringLiteral("uikit1-%1-%2").arg(QString::fromLatin1(what), ThemeFolderName(GetParam()));
    }
};

} // namespace

TEST_P(PopoverScreenshots, BalloonetWithAList)
{
    auto screen = ViewController::create<PageScreen>();
    screen->setTitle(QStringLiteral("Sketchbook"));
    auto nav = ViewController::create<platform::NavigationController>(screen);
    platform::Window window;
    window.resize(640, 480);
    window.setRootViewController(nav);
    window.show();
    QWidget* parent = screen->view();
    // The point is in the coordinates of the parent view. Preference 1 puts the bubble below the
    // point, where a window of this height has room for four entries.
    Balloonet* b = Balloonet::showPopoverAtPoint(QPointF(parent->width() / 2.0, 60), parent, QStringLiteral("Page 3"),
                                                 QStringList{QStringLiteral("Open"), QStringLiteral("Duplicate"),
                                                             QStringLiteral("Share"), QStringLiteral("Delete")},
                                                 QList<int>{1}, nullptr);
    // Stops before the grab if the bubble went elsewhere, since the picture would then show
    // another layout.
    ASSERT_EQ(b->arrow(), Balloonet::ArrowUp);
    test::grabAndSave(&window, name("balloonet"));
    b->dismiss(false);
}

TEST_P(PopoverScreenshots, OneLineTextEntry)
{
    auto screen = ViewController::create<PageScreen>();
    auto nav = ViewController::create<platform::NavigationController>(screen);
    platform::Window window;
    window.resize(480, 300);
    window.setRootViewController(nav);
    window.show();
    auto entry = ViewController::create<SingleLineEditViewController>();
    entry->setTitle(QStringLiteral("File name"));
    entry->setText(QStringLiteral("Harbour at dusk"));
    entry->setPlaceHolder(QStringLiteral("Name of the upload"));
    entry->setMaxLength(40);
    // Pushed without animation, so the grab below shows the entry screen and not a transition.
    nav->pushViewController(entry, false);
    ASSERT_TRUE(entry->textField());
    test::grabAndSave(&window, name("text-entry"));
}

// The casts match the fixture's qint64 parameter type.
INSTANTIATE_TEST_SUITE_P(LightAndDark, PopoverScreenshots, ::testing::Values(qint64(kThemeLight), qint64(kThemeDark)));

// Stands outside the fixture on purpose: the immediate scope there would end the growth before it
// could be seen halfway.
TEST(PopoverGrowing, HalfwayThroughTheShowItIsScaledAboutTheArrowPoint)
{
    SetInkoraTheme(kThemeLight);
    // Installed before the show, so the animation starts on the clock that runFor moves.
    test::useVirtualClock();
    auto screen = ViewController::create<PageScreen>();
    platform::Window window;
    window.resize(640, 480);
    window.setRootViewController(screen);
    window.show();
    QWidget* parent = screen->view();
    Balloonet* b = Balloonet::showPopoverAtPoint(QPointF(320, 60), parent, QStringList{"Open", "Share"},
                                                 QList<int>{1}, nullptr);
    test::runFor(0.1);
    // A tenth of a second in, the bubble must have clearly grown but not yet reached its full
    // size.
    EXPECT_GT(b->scale(), 0.3);
    EXPECT_LT(b->scale(), 1);
    const QImage half = test::grabAndSave(&window, QStringLiteral("uikit1-balloonet-growing-light"));
    // 0.4 seconds after the show in all, when the growth has settled at full size.
    test::runFor(0.3);
    const QImage full = window.grab().toImage();
    // Far from the arrow the grown bubble covers what the half-grown one did not.
    const QRect box = b->boxFrame().toRect();
    // The box is in the popover's coordinates, which match its parent's, so it is mapped to the
    // window. The arrow is at the top, so at half scale a bottom corner lies only half as far from
    // the point, and this spot, 6 inside the full corner, is still uncovered.
    const QPoint farCorner = parent->mapTo(&window, box.bottomLeft() + QPoint(6, -6));
    EXPECT_NE(half.pixel(farCorner), full.pixel(farCorner));
    b->dismiss(false);
}
