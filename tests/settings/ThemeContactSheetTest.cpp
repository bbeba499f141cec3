// Renders a sample screen and every theme image in each of the four themes into
// one contact sheet (screenshots/theme-contact-sheet.png), and the textures,
// masks and colour-picker pictures into a second one.
#include "TestSupport.h"

#include "platform/graphics/ImageIO.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Window.h"
#include "settings/Theme.h"
#include "settings/ThemeAppearance.h"
#include "ui/BaseViewController.h"
#include "base/FreeFunctions.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace inkora;

namespace {

// Reads the image from the theme in force at the time of the call, so SetInkoraTheme has to run
// first. The id must have an image, because the result is dereferenced at once.
QIcon themeIcon(int id)
{
    const platform::ImagePtr image = GetThemeImage(id);
    QPixmap pm = QPixmap::fromImage(image->uprightQImage());
    // Keeps the image's logical size: 60 pixels at scale 2 are laid out as 30 units.
    pm.setDevicePixelRatio(image->scale());
    return QIcon(pm);
}

// A settings-like screen of the screen layer: navigation bar, a list, a slider,
// a switch and a toolbar, all themed by the appearance defaults.
class SampleScreen : public BaseViewController {
public:
    // The number is used only for the label text. Colours and icons come from the current theme,
    // so the caller must have set the same one.
    explicit SampleScreen(qint64 theme) : m_theme(theme) {}

protected:
    void loadView() override
    {
        auto* body = new QWidget;
        auto* inner = new QVBoxLayout(body);
        inner->setContentsMargins(16, 12, 16, 12);
        auto* label = new QLabel(QStringLiteral("Theme %1: %2").arg(m_theme).arg(ThemeFolderName(m_theme)));
        QPalette lp = label->palette();
        lp.setColor(QPalette::WindowText, GetThemeLabelColor()->toQColor());
        label->setPalette(lp);
        inner->addWidget(label);
        auto* list = new QListWidget;
        // chopped(4) cuts a four-character ending such as ".png" off the name, leaving the rest as
        // the row's text.
        for (int id : {60, 51, 61, 28})
            list->addItem(new QListWidgetItem(themeIcon(id), ThemeImageName(id).chopped(4)));
        list->setIconSize(QSize(30, 30));
        // Four rows of 38 plus 4 spare, 156 in all; the 4 rows must follow the number of ids
        // listed above.
        list->setFixedHeight(4 * 38 + 4);
        inner->addWidget(list);
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setValue(60);
        inner->addWidget(slider);
        auto* check = new QCheckBox(QStringLiteral("Show confirmation dialogs"));
        check->setChecked(true);
        inner->addWidget(check);
        inner->addStretch();
        // The layout has made the other widgets children of body, so handing over body hands over
        // the whole tree.
        setView(body);
    }

private:
    qint64 m_theme;
};

QImage sampleScreen(qint64 theme)
{
    // Must come before the screen and its icons are made, since they read the theme while being
    // built. The theme stays set after the return.
    SetInkoraTheme(theme);
    auto screen = platform::ViewController::create<SampleScreen>(theme);
    screen->setTitle(QStringLiteral("Settings"));
    screen->navigationItem().setLeftBarButtonItem(platform::BarButtonItem::withImage(themeIcon(17)));
    screen->navigationItem().setRightBarButtonItem(platform::BarButtonItem::withImage(themeIcon(83)));
    platform::BarButtonItems tools;
    for (int id : {1, 2, 3, 14, 15, 51, 16, 13})
        tools << platform::BarButtonItem::withImage(themeIcon(id));
    screen->setToolbarItems(tools);
    auto nav = platform::ViewController::create<platform::NavigationController>(screen);
    nav->setToolbarHidden(false);
    // Declared after nav and so destroyed before it, while the controllers are still alive.
    platform::Window window;
    window.resize(360, 420);
    window.setRootViewController(nav);
    window.show();
    // Lets work queued by showing the window run before the picture is taken.
    test::runPending();
    QCoreApplication::processEvents();
    const QImage shot = window.grab().toImage();
    window.hide();
    return shot;
}

// Draws the images in id order, left to right and then down. The width must be at least 38, or the
// column count is zero and the row count divides by it.
QImage iconSheet(qint64 theme, int width)
{
    SetInkoraTheme(theme);
    const int cell = 38, columns = width / cell;
    // Rounds up so that a part-filled last row still gets space: at width 360 there are 9 columns,
    // and 100 images would need 12 rows.
    const int rows = (kThemeImageCount + columns - 1) / columns;
    QImage sheet(width, rows * cell + 8, QImage::Format_ARGB32_Premultiplied);
    const ThemeAppearance& look = CurrentThemeAppearance();
    sheet.fill(look.toolbar.barTintColor.toQColor());
    QPainter p(&sheet);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int id = 0; id < kThemeImageCount; ++id) {
        const QImage img = GetThemeImage(id)->uprightQImage();
        QSizeF s = GetThemeImage(id)->size();
        // Only shrinks: 60 x 30 becomes 34 x 17, while smaller images keep their own size.
        if (s.width() > 34 || s.height() > 34)
            s.scale(34, 34, Qt::KeepAspectRatio);
        // Centres the image in its cell. With 9 columns, id 10 falls in column 1, row 1, so a 30 x
        // 30 image lands at x 42, y 46.
        const QRectF r((id % columns) * cell + (cell - s.width()) / 2, 4 + (id / columns) * cell + (cell - s.height()) / 2,
                       s.width(), s.height());
        p.drawImage(r, img);
    }
    return sheet;
}

// Measures first, then paints. The gap follows the last part too, so two parts 100 high with gap 6
// give 212. Narrower parts sit at the left or top edge, with the fill showing beside them.
QImage stack(const std::vector<QImage>& parts, Qt::Orientation o, int gap, const QColor& fill)
{
    int w = 0, h = 0;
    for (const QImage& i : parts) {
        if (o == Qt::Vertical)
            w = std::max(w, i.width()), h += i.height() + gap;
        else
            h = std::max(h, i.height()), w += i.width() + gap;
    }
    // An image with a zero side would be null and could not be painted on, so an empty list gives
    // one pixel.
    QImage out(std::max(1, w), std::max(1, h), QImage::Format_ARGB32_Premultiplied);
    out.fill(fill);
    QPainter p(&out);
    int at = 0;
    for (const QImage& i : parts) {
        p.drawImage(o == Qt::Vertical ? QPoint(0, at) : QPoint(at, 0), i);
        at += (o == Qt::Vertical ? i.height() : i.width()) + gap;
    }
    return out;
}

// Lays out a folder's files by name, without its subfolders. With no matching file the result is
// one blank row.
QImage fileGrid(const QString& folder, const QStringList& filters, int cell, int columns, const QColor& bg)
{
    QStringList files = QDir(folder).entryList(filters, QDir::Files, QDir::Name);
    // Leaves out the scaled variants, so that a picture does not appear once per resolution.
    files.erase(std::remove_if(files.begin(), files.end(), [](const QString& f) { return f.contains("@2x") || f.contains("@3x"); }),
                files.end());
    const int rows = std::max(1, int((files.size() + columns - 1) / columns));
    QImage out(columns * cell, rows * cell, QImage::Format_ARGB32_Premultiplied);
    out.fill(bg);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int k = 0; k < files.size(); ++k) {
        const platform::ImagePtr img = platform::ImageIO::readFile(folder + "/" + files[k]);
        // An unreadable file leaves its cell blank, and the later files keep their places.
        if (!img)
            continue;
        // Fits by pixel size and also enlarges, unlike iconSheet: 16 x 8 in a cell of 48 becomes
        // 44 x 22.
        QSizeF s(img->pixelWidth(), img->pixelHeight());
        s.scale(cell - 4, cell - 4, Qt::KeepAspectRatio);
        p.drawImage(QRectF((k % columns) * cell + (cell - s.width()) / 2, (k / columns) * cell + (cell - s.height()) / 2,
                           s.width(), s.height()),
                    img->uprightQImage());
    }
    return out;
}

} // namespace

TEST(ThemeContactSheet, SampleScreenAndImagesInAllFourThemes)
{
    std::vector<QImage> columns;
    for (qint64 theme = 0; theme < kThemeCount; ++theme) {
        const QImage screen = sampleScreen(theme);
        // Stops here on a null picture, whose width of 0 would break the column arithmetic in
        // iconSheet.
        ASSERT_FALSE(screen.isNull());
        columns.push_back(stack({screen, iconSheet(theme, screen.width())}, Qt::Vertical, 6, QColor(0x808080)));
    }
    const QImage sheet = stack(columns, Qt::Horizontal, 8, QColor(0x808080));
    EXPECT_TRUE(sheet.save(test::screenshotPath("theme-contact-sheet.png")));
    // The dark and light screens differ where the theme says they must: the bars.
    const QImage& dark = columns[2];
    // Columns are stored in theme order, so the index is the theme number.
    const QImage& light = columns[3];
    // The screen is painted at the top left of its column, so this point is near the middle of its
    // top edge, above the bar's contents.
    EXPECT_LT(qGray(dark.pixel(180, 2)), 40);
    EXPECT_GT(qGray(light.pixel(180, 2)), 215);
}

TEST(ThemeContactSheet, TexturesMasksAndPickerPictures)
{
    const QString bundle = ResourceBundlePath();
    const QString resources = QFileInfo(bundle).absolutePath();
    const QImage textures = fileGrid(bundle + "/images/Textures", {"*.png", "*.j2k"}, 48, 19, QColor(0x606060));
    const QImage masks = fileGrid(resources, {"blend_thumbnail_*.png"}, 48, 19, QColor(0x606060));
    // The pattern matches the blend thumbnails as well, so they show up in this grid too.
    const QImage pictures = fileGrid(resources, {"*.png", "*.jpg"}, 48, 19, QColor(0x9a9a9a));
    QStringList pickerFolders = {"default", "dark", "light", "common"};
    std::vector<QImage> picker;
    for (const QString& f : pickerFolders)
        picker.push_back(fileGrid(resources + "/VMColorPicker.bundle/images/" + f, {"*.png"}, 48, 6, QColor(0x9a9a9a)));
    // Loaded whole as a single picture, not divided into cells.
    const QImage atlas = QImage(bundle + "/images/Textures/Thumbnails/Texture_Thumbnails.png");
    ASSERT_FALSE(atlas.isNull());
    const QImage sheet = stack({textures, masks, pictures, stack(picker, Qt::Horizontal, 8, QColor(0x808080)), atlas},
                               Qt::Vertical, 8, QColor(0x808080));
    EXPECT_TRUE(sheet.save(test::screenshotPath("resource-contact-sheet.png")));
}
