/*
 * Keeps one process-wide set of appearance values and turns such a set into what Qt and the
 * platform bars understand. Storing and applying are separate steps: SetCurrentThemeAppearance
 * only replaces the stored set, and ApplyThemeAppearanceToApplication works from the set passed to
 * it, not from the stored one. Applying goes from palette to style sheet to popup colours, then to
 * the defaults that new bars and base screens copy. Open bars pick those defaults up through
 * RestyleBarsUnder, so it has to run after the apply. A negative theme number means no theme, and
 * then applying changes nothing.
 */
#include "settings/ThemeAppearance.h"

#include "platform/foundation/Paths.h"
#include "platform/uikit/Bars.h"
#include "platform/uikit/ViewHelpers.h"
#include "settings/Theme.h"
#include "settings/AppearanceProxies.h"

#include <QApplication>
#include <QBrush>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPalette>

namespace inkora {

namespace {

ThemeAppearance& current()
{
    // Built on first use and kept until the program ends. CurrentThemeAppearance hands out a
    // reference to this same object, so a caller that holds on to it sees the values change with
    // the next theme; copy it to keep the old ones.
    static ThemeAppearance look;
    return look;
}

QString css(const platform::Color& c)
{
    // The alpha is written as a fraction with three decimals and a dot in every locale: opaque
    // black gives "rgba(0, 0, 0, 1.000)".
    const QColor q = c.toQColor();
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(q.red())
        .arg(q.green())
        .arg(q.blue())
        .arg(QString::number(q.alphaF(), 'f', 3));
}

// A style sheet url() of a file path (quotes kept out of the way).
QString url(const QString& path)
{
    QString p = path;
    p.replace(QLatin1Char('"'), QStringLiteral("%22"));
    return QStringLiteral("url(\"%1\")").arg(p);
}

// A switch's picture (a check box stands in for a switch on the desktop): a pill with
// a white knob, on the left in the theme's frame colour when off, on the right over
// the platform's green when on. Drawn at twice the size shown, kept in the caches.
QString switchImage(bool on, const QColor& frame)
{
    const QColor green(76, 217, 100);
    // The frame colour is part of the name, so each colour has its own file: an opaque mid grey
    // gives "switch-off-ff808080.png". A file found under that name is returned without drawing,
    // so a change to the drawing below needs a new name to show up where the old picture is
    // already cached.
    const QString name = QStringLiteral("switch-%1-%2.png")
                             .arg(on ? QStringLiteral("on") : QStringLiteral("off"))
                             .arg(frame.name(QColor::HexArgb).mid(1));
    const QString folder = QDir(platform::Paths::caches()).filePath(QStringLiteral("ui"));
    const QString path = QDir(folder).filePath(name);
    if (QFileInfo::exists(path))
        return path;
    // Saving an image does not create folders, so the folder has to exist first.
    QDir().mkpath(folder);
    constexpr int w = 80, h = 48, inset = 4;
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with undefined pixels; without the fill the corners around the pill
    // would show them.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The pill is inset by 2 because its outline is 4 wide and centred on the edge: half of it
    // reaches out to the image border and is not cut off.
    const QRectF pill(2, 2, w - 4, h - 4);
    p.setPen(QPen(on ? green : frame, 4));
    QColor track = frame;
    // Only the fill of the off state is made translucent; the outline keeps the frame colour as
    // given.
    track.setAlphaF(0.35f);
    p.setBrush(on ? green : track);
    p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    // The pill is 76 by 44, so the knob is 44 - 8 = 36 across. Its left edge is at 2 + 4 = 6 when
    // off and at 78 - 4 - 36 = 38 when on.
    const double d = pill.height() - 2 * inset;
    const QRectF knob(on ? pill.right() - inset - d : pill.left() + inset, pill.top() + inset, d, d);
    p.setPen(QPen(QColor(0, 0, 0, 60), 1.5));
    p.setBrush(Qt::white);
    p.drawEllipse(knob);
    p.end();
    image.save(path, "PNG");
    return path;
}

// Gives a tiled brush when the screen background is a pattern with a readable image, otherwise the
// plain fallback colour.
QBrush backgroundBrush(const ThemeAppearance& look, const QColor& fallback)
{
    if (look.screenBackgroundColor && look.screenBackgroundColor->isPattern()) {
        const auto& image = look.screenBackgroundColor->patternImage();
        if (image && !image->isNull()) {
            QImage tile = image->uprightQImage().copy();
            // Without the ratio the tile would be painted one image pixel per logical unit; at
            // scale 2 a tile 100 pixels wide has to cover 50 units.
            tile.setDevicePixelRatio(image->scale());
            return QBrush(tile);
        }
    }
    return QBrush(fallback);
}

QImage qimageOf(const platform::ImagePtr& image)
{
    return image && !image->isNull() ? image->uprightQImage() : QImage();
}

// Title font and title colour are not part of ThemeBarLook, so the navigation bar's caller adds
// them afterwards.
platform::BarAppearance barAppearance(const ThemeBarLook& bar)
{
    platform::BarAppearance a;
    a.barTintColor = bar.barTintColor.toQColor();
    a.backgroundColor = bar.backgroundColor.toQColor();
    a.backgroundImage = qimageOf(bar.backgroundImage);
    a.tintColor = bar.tintColor.toQColor();
    a.shadowImage = qimageOf(bar.shadowImage);
    return a;
}

} // namespace

const ThemeAppearance& CurrentThemeAppearance()
{
    return current();
}

void SetCurrentThemeAppearance(const ThemeAppearance& look)
{
    current() = look;
}

QString ThemeStyleSheet(const ThemeAppearance& look)
{
    if (look.theme < 0)
        return {};
    const ThemeBarLook& nav = look.navigationBar;
    const ThemeBarLook& tool = look.toolbar;
    QString s;
    // Bars: the platform layer names its bar widgets so that they can be addressed.
    s += QStringLiteral("#inkoraNavigationBar { background-color: %1; color: %2; }\n")
             .arg(css(nav.backgroundColor), css(nav.tintColor));
    // The fonts must be sized in pixels: QFont::pixelSize() returns -1 for a font sized in points,
    // and that number would end up in the sheet.
    s += QStringLiteral("#inkoraNavigationBar QLabel { color: %1; font-size: %2px; }\n")
             .arg(css(look.navigationTitleColor))
             .arg(look.navigationTitleFont.pixelSize());
    s += QStringLiteral("#inkoraToolbar { background-color: %1; color: %2; }\n")
             .arg(css(tool.backgroundColor), css(tool.tintColor));
    s += QStringLiteral("#inkoraNavigationBar QToolButton, #inkoraToolbar QToolButton { color: %1; font-size: %2px; "
                        "background: transparent; border: none; }\n")
             .arg(css(tool.tintColor))
             .arg(look.barButtonFont.pixelSize());
    s += QStringLiteral("QToolBar { background-color: %1; color: %2; border: none; }\n")
             .arg(css(tool.backgroundColor), css(tool.tintColor));
    // Tables: single-line separators in the theme's grey.
    s += QStringLiteral("QAbstractItemView { gridline-color: %1; background-color: %2; color: %3; "
                        "selection-background-color: %4; }\n")
             .arg(css(look.tableSeparatorColor), css(look.tableCellBackgroundColor), css(look.tableCellTintColor),
                  css(look.pageIndicatorTintColor));
    // The grid colour above only acts on table views; the bottom border draws the separator in
    // lists and trees too.
    s += QStringLiteral("QAbstractItemView::item { border-bottom: 1px solid %1; }\n").arg(css(look.tableSeparatorColor));
    // Switches (check boxes stand in for them on the desktop): the theme's tint
    // for the frame, the platform's green when on.
    s += QStringLiteral("QCheckBox { color: %1; }\n"
                        "QCheckBox::indicator { width: 40px; height: 24px; border: none; image: %2; }\n"
                        "QCheckBox::indicator:checked { image: %3; }\n")
             .arg(css(look.outlineLabelTextColor), url(switchImage(false, look.switchTintColor.toQColor())),
                  url(switchImage(true, look.switchTintColor.toQColor())));
    // Sliders: the theme's track and thumb images, or the platform's look.
    if (look.slider && !look.slider->minimumTrackFile.isEmpty() && !look.slider->maximumTrackFile.isEmpty() &&
        !look.slider->thumbFile.isEmpty()) {
        const ThemeSliderLook& sl = *look.slider;
        // The sizes come from the images, with 9 for the track and 23 by 23 for the thumb when an
        // image is not loaded. The lower limits keep a tiny image from giving a groove or handle
        // too small to use.
        const int h = std::max(2, int(sl.maximumTrack ? sl.maximumTrack->size().height() : 9));
        const int tw = std::max(8, int(sl.thumb ? sl.thumb->size().width() : 23));
        const int th = std::max(8, int(sl.thumb ? sl.thumb->size().height() : 23));
        // The left cap of the filled track serves for both ends of both tracks. In border-image
        // the caps are cut off left and right and drawn unstretched, while the middle stretches
        // with the slider.
        const int caps = int(sl.minimumTrackCaps.left());
        s += QStringLiteral("QSlider:horizontal { min-height: %1px; }\n").arg(th);
        s += QStringLiteral("QSlider::groove:horizontal { height: %1px; border: none; }\n").arg(h);
        s += QStringLiteral("QSlider::sub-page:horizontal { border-image: %1 0 %2 0 %2 stretch stretch; "
                            "border-width: 0 %2px 0 %2px; }\n")
                 .arg(url(sl.minimumTrackFile))
                 .arg(caps);
        s += QStringLiteral("QSlider::add-page:horizontal { border-image: %1 0 %2 0 %2 stretch stretch; "
                            "border-width: 0 %2px 0 %2px; }\n")
                 .arg(url(sl.maximumTrackFile))
                 .arg(caps);
        // The negative margin lets the handle stand out over the groove. With a thumb 23 high and
        // a groove of 9 it is -(14) / 2 = -7, and 9 + 7 + 7 gives the full 23 again.
        s += QStringLiteral("QSlider::handle:horizontal { image: %1; width: %2px; height: %3px; margin: %4px 0; }\n")
                 .arg(url(sl.thumbFile))
                 .arg(tw)
                 .arg(th)
                 .arg(-(th - h) / 2);
    }
    return s;
}

void ApplyThemeAppearanceToApplication(const ThemeAppearance& look)
{
    // The cast also gives null for an application object without widgets, so console programs and
    // tests without a QApplication leave here.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || look.theme < 0)
        return;
    // The light theme is recognised by its white bar tint, not by its number; a look with another
    // bar tint gets the black fallbacks below.
    const bool light = look.navigationBar.barTintColor == platform::Color::whiteColor();
    const QColor bar = look.navigationBar.barTintColor.toQColor();
    const QColor item = look.navigationBar.tintColor.toQColor();
    const QColor text = look.outlineLabelTextColor.toQColor();

    // Starting from the present palette keeps the roles not set here. Each role is set for the
    // active, inactive and disabled groups alike.
    QPalette p = app->palette();
    p.setBrush(QPalette::Window, backgroundBrush(look, light ? Qt::white : Qt::black));
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, look.tableCellBackgroundColor.toQColor());
    p.setColor(QPalette::AlternateBase, look.tableCellBackgroundColor.toQColor());
    p.setColor(QPalette::Text, look.tableCellTintColor.toQColor());
    p.setColor(QPalette::Button, bar);
    p.setColor(QPalette::ButtonText, item);
    p.setColor(QPalette::Highlight, look.pageIndicatorTintColor.toQColor());
    p.setColor(QPalette::HighlightedText, item);
    p.setColor(QPalette::ToolTipBase, bar);
    p.setColor(QPalette::ToolTipText, item);
    p.setColor(QPalette::PlaceholderText, QColor(128, 128, 128));
    p.setColor(QPalette::Mid, look.tableSeparatorColor.toQColor());
    app->setPalette(p);
    platform::style::setStyleSheet(ThemeStyleSheet(look));
    // Alerts, action sheets and popovers: the theme's popup colour with the
    // label colour on it (black on white in the light theme, white on black else).
    const std::optional<platform::Color> popup = GetThemePopupBackgroundColor();
    // The popup colour is read from the theme colours in use, not from the look, so those must be
    // in place before this call. Without them an opaque white or black stands in.
    platform::style::setPopupColors(popup ? popup->toQColor() : (light ? QColor(Qt::white) : QColor(Qt::black)), text);

    // Bars made from now on copy these; open ones take them again when their
    // screens restyle on the theme notification (updateFromAppearanceProxy).
    platform::Toolbar::appearance() = barAppearance(look.toolbar);
    platform::BarAppearance nav = barAppearance(look.navigationBar);
    nav.titleFont = look.navigationTitleFont;
    nav.titleColor = look.navigationTitleColor.toQColor();
    platform::NavigationBar::appearance() = nav;

    // Base screens created afterwards take the theme's background.
    appearanceProxies().screenBackground = backgroundBrush(look, light ? Qt::white : Qt::black);
}

void RestyleBarsUnder(QWidget* root)
{
    if (!root)
        return;
    // findChildren searches all levels below the root but leaves out the root itself, so a root
    // that is a bar is added by hand.
    QList<platform::NavigationBar*> navigationBars = root->findChildren<platform::NavigationBar*>();
    if (auto* self = qobject_cast<platform::NavigationBar*>(root))
        navigationBars << self;
    for (platform::NavigationBar* bar : navigationBars)
        bar->updateFromAppearanceProxy();
    QList<platform::Toolbar*> toolbars = root->findChildren<platform::Toolbar*>();
    if (auto* self = qobject_cast<platform::Toolbar*>(root))
        toolbars << self;
    for (platform::Toolbar* bar : toolbars)
        bar->updateFromAppearanceProxy();
}

} // namespace inkora
