// Every kind of popup (alert, action sheet as a bubble and as a sheet, popover
// with a themed screen inside) in each of the four themes: the text on it must
// read against its background (at least 4.5:1 on the glyphs' pixels).
#include "TestSupport.h"
#include "platform/uikit/UikitTestSupport.h"

#include "platform/device/DeviceProfile.h"
#include "platform/uikit/ActionSheet.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Popover.h"
#include "platform/uikit/ViewHelpers.h"
#include "settings/Theme.h"
#include "ui/BaseViewController.h"
#include "ui/PopupManager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>

using namespace inkora;

namespace {

// A themed screen with a line of text, as the table and list screens in popovers are.
class TextScreen : public BaseViewController {
protected:
    void viewDidLoad() override
    {
        BaseViewController::viewDidLoad();
        auto* l = new QVBoxLayout(view());
        auto* label = new QLabel(QStringLiteral("Brush size follows the zoom"));
        label->setObjectName(QStringLiteral("contrastProbe"));
        l->addWidget(label);
    }
};

// WCAG contrast ratio of two opaque colours.
double contrast(const QColor& a, const QColor& b)
{
    auto lum = [](const QColor& c) {
        auto ch = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
    };
    const double la = lum(a), lb = lum(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Glyphs {
    double ratio = 1; // best contrast of a pixel against the background
    int strong = 0;   // pixels at 3:1 or better
};

// The most frequent colour of the crop is the background; the glyphs are the
// pixels that stand out from it.
Glyphs measure(const QImage& shot, const QRect& r)
{
    const QImage crop = shot.copy(r).convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < crop.height(); ++y)
        for (int x = 0; x < crop.width(); ++x)
            ++counts[crop.pixel(x, y)];
    QRgb bg = 0;
    int best = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > best) {
            best = it.value();
            bg = it.key();
        }
    Glyphs g;
    for (int y = 0; y < crop.height(); ++y)
        for (int x = 0; x < crop.width(); ++x) {
            const double c = contrast(QColor(crop.pixel(x, y)), QColor(bg));
            g.ratio = std::max(g.ratio, c);
            if (c >= 3.0)
                ++g.strong;
        }
    return g;
}

QWidget* visibleNamed(QWidget* root, const char* name)
{
    for (QWidget* w : root->findChildren<QWidget*>(QString::fromLatin1(name)))
        if (w->isVisible())
            return w;
    return nullptr;
}

struct ContrastFixture : ::testing::Test {
    ContrastFixture()
    {
        test::useVirtualClock();
        platform::Application::sharedApplication().becomeActive();
    }
    ~ContrastFixture() override
    {
        pm.dismissPopupsAnimated(false);
        platform::DeviceProfile::resetToDesktop();
        test::runFor(0.5);
    }
    platform::Animation::ImmediateScope immediate;
    PopupManager& pm = PopupManager::sharedInstance();

    // Checks every text widget under `panel` on the window's picture.
    void expectLegible(platform::Window& window, QWidget* panel, const QString& what)
    {
        ASSERT_TRUE(panel && panel->isVisible()) << what.toStdString();
        QApplication::processEvents();
        const QImage shot = window.grab().toImage();
        test::grabAndSave(&window, QStringLiteral("contrast_%1.png").arg(what));
        int checked = 0;
        QList<QWidget*> texts;
        for (QLabel* l : panel->findChildren<QLabel*>())
            if (!l->text().isEmpty() && l->isVisible())
                texts << l;
        for (QAbstractButton* b : panel->findChildren<QAbstractButton*>())
            if (!b->text().isEmpty() && b->isVisible())
                texts << b;
        for (QWidget* w : texts) {
            const QRect r = QRect(w->mapTo(&window, QPoint(0, 0)), w->size()) & shot.rect();
            const Glyphs g = measure(shot, r);
            const QString text = qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text()
                                                          : qobject_cast<QAbstractButton*>(w)->text();
            EXPECT_GE(g.ratio, 4.5) << what.toStdString() << ": \"" << text.toStdString() << '"';
            EXPECT_GE(g.strong, 10) << what.toStdString() << ": \"" << text.toStdString() << "\" has no visible glyphs";
            ++checked;
        }
        EXPECT_GT(checked, 0) << what.toStdString();
    }
};

} // namespace

TEST_F(ContrastFixture, EveryPopupKindReadsInEveryTheme)
{
    for (qint64 theme : {kThemeLinen, kThemeModern, kThemeDark, kThemeLight}) {
        SCOPED_TRACE(theme);
        SetInkoraTheme(theme);
        auto root = platform::ViewController::create<BaseViewController>();
        auto window = test::shownWindow(root);
        QApplication::processEvents();
        const QString t = QString::number(theme);

        // An alert with a title, a message and two buttons.
        auto alert = platform::AlertView::create(QStringLiteral("Drawing"),
                                                 QStringLiteral("The drawing could not be opened."));
        alert->addButtonWithTitle(QStringLiteral("Cancel"));
        alert->addButtonWithTitle(QStringLiteral("OK"));
        alert->setCancelButtonIndex(0);
        alert->show();
        test::runFor(0.3);
        expectLegible(*window, alert->panel(), QStringLiteral("alert_theme%1").arg(t));
        alert->dismissWithClickedButtonIndex(0, false);
        test::runFor(0.3);

        // An action sheet in its bubble, with a caption and a destructive button.
        auto* anchor = new QWidget(root->view());
        anchor->setGeometry(480, 80, 60, 30);
        anchor->show();
        auto sheet = platform::ActionSheet::create(QStringLiteral("Theme"));
        sheet->addButtonWithTitle(QStringLiteral("Dark"));
        sheet->addButtonWithTitle(QStringLiteral("Light"));
        sheet->setDestructiveButtonIndex(sheet->addButtonWithTitle(QStringLiteral("Delete")));
        sheet->setCancelButtonIndex(sheet->addButtonWithTitle(QStringLiteral("Cancel")));
        ASSERT_TRUE(sheet->showFromRect(QRectF(anchor->rect()), anchor, false));
        test::runFor(0.3);
        QWidget* bubble = visibleNamed(window.get(), platform::style::actionSheet);
        expectLegible(*window, bubble, QStringLiteral("actionsheet_theme%1").arg(t));
        sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
        test::runFor(0.3);

        // The same as a sheet from the bottom (the phone's form).
        platform::DeviceProfile phone = platform::DeviceProfile::desktop();
        phone.idiom = platform::DeviceProfile::Idiom::Phone;
        platform::DeviceProfile::setCurrent(phone);
        auto bottom = platform::ActionSheet::create(QStringLiteral("Share"));
        bottom->addButtonWithTitle(QStringLiteral("Save to Pictures"));
        bottom->setCancelButtonIndex(bottom->addButtonWithTitle(QStringLiteral("Cancel")));
        ASSERT_TRUE(bottom->showInView(root->view(), false));
        test::runFor(0.3);
        QWidget* card = visibleNamed(window.get(), platform::style::actionSheet);
        expectLegible(*window, card, QStringLiteral("sheet_theme%1").arg(t));
        bottom->dismissWithClickedButtonIndex(bottom->cancelButtonIndex(), false);
        platform::DeviceProfile::resetToDesktop();
        test::runFor(0.3);

        // A popover with a themed screen in it.
        auto content = platform::ViewController::create<TextScreen>();
        auto popover = pm.showPopoverWithViewController(content, platform::Anchor(anchor), 300, 120, {}, false);
        test::runFor(0.3);
        ASSERT_TRUE(popover && popover->isPopoverVisible());
        expectLegible(*window, content->view(), QStringLiteral("popover_theme%1").arg(t));
        pm.dismissPopupsAnimated(false);
        test::runFor(0.3);
    }
}
