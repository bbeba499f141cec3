/*
 * Fills a strip with swatches from one shared list and turns a stored choice (position, colour or
 * file name) back into a drawing colour. Positions are handed out in list order by addColor and
 * resolved against the same list by getCustomColorAtIndex, so both sides depend on that order.
 * Highlighting the wheel swatch on a visible screen runs highlightView, showColorWheel and, once
 * the picker ends, fullPickerFinished, which passes a picked colour or picture on to be reported
 * through the strip's change block. The last wheel choice stays in m_colorWheelColor and seeds the
 * next opening. The tool button is painted from the same list without needing a strip.
 */
#include "color/ColorPickerScrollView.h"

#include "color/ColorPickerHelper.h"
#include "base/ColorValues.h"
#include "color/VMColorPickerStore.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Paths.h"
#include "settings/Theme.h"
#include "base/FreeFunctions.h"
#include "ui/Helpers.h"
#ifndef INKORA_EXTENSION
#include "base/Analytics.h"
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>

namespace inkora {

namespace {

// Over a dark colour (a black swatch, a dark texture) the tool icon is drawn in
// white: its dark strokes would otherwise vanish into the colour.
bool darkFace(const QColor& face)
{
    // The weights add up to 1, so the sum runs from 0 (black) to 1 (white). Pure blue gives 0.114
    // and counts as dark, pure red gives 0.299 and does not. A face at half opacity or less is not
    // dark, since what lies behind it shows through.
    return face.isValid() && face.alpha() > 128 &&
           0.299 * face.redF() + 0.587 * face.greenF() + 0.114 * face.blueF() < 0.2;
}

QPixmap whiteIcon(const QPixmap& icon)
{
    QPixmap out = icon;
    QPainter p(&out);
    // SourceIn keeps the icon's alpha and replaces its colour, so the shape and its soft edges
    // survive. The rectangle is in device pixels while the painter counts in points: at scale 2 it
    // is twice too large and is simply clipped.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(QRect(QPoint(0, 0), out.size()), Qt::white);
    p.end();
    return out;
}

constexpr qint64 kThemeImageColorWheel = 28;
constexpr double kPatternSide = 128;

double screenScale()
{
    return platform::DeviceProfile::current().screenScale;
}

// The place of an entry in this list is what stored choices refer to, so inserting, removing or
// reordering entries changes the colour of choices already stored. Fourteen entries come first (0
// to 13), then a hundred textures: Alien 1 to 8 take 14 to 21, Brick 1 takes 22, and the last
// Hatch takes 113.
std::vector<CustomColor::Ptr> buildList()
{
    std::vector<CustomColor::Ptr> list;
    list.reserve(ColorPickerScrollView::kColorCount);
    CustomColor::loadThumbnails();
    auto add = [&](const QString& name, std::optional<platform::Color> rgb = std::nullopt, bool transparent = false) {
        list.push_back(CustomColor::initWithFileName(name, rgb, transparent));
    };
    // The nameless entry holds slot 0 for the wheel, so list index and strip position start out
    // equal.
    add(QString());
    add(QStringLiteral("Texture_Transparency.png"), std::nullopt, true);
    add(QStringLiteral("Texture_White.png"), ColorValues::colorWithRGBAHex(0xFFFFFFFFu));
    add(QStringLiteral("Texture_Black.png"), ColorValues::colorWithRGBAHex(0x000000FFu));
    add(QStringLiteral("Texture_Red.png"), platform::Color::redColor());
    add(QStringLiteral("Texture_Green.png"), platform::Color::greenColor());
    add(QStringLiteral("Texture_Blue.png"), platform::Color::blueColor());
    add(QStringLiteral("Texture_Yellow.png"), platform::Color::yellowColor());
    add(QStringLiteral("Texture_Orange.png"), platform::Color::orangeColor());
    // Single-precision constants, as the list has always stored them.
    add(QStringLiteral("Texture_Brown.png"), platform::Color::rgb(double(0.59f), double(0.3f), 0, 1));
    add(QStringLiteral("Texture_Purple.png"), platform::Color::purpleColor());
    add(QStringLiteral("Texture_Gray.png"), platform::Color::grayColor());
    add(QStringLiteral("Texture_Fuchsia.png"), platform::Color::rgb(1, 0, 1, 1));
    add(QStringLiteral("Texture_Maroon.png"), platform::Color::rgb(0.5, 0, 0, 1));
    // The textures, in their stored (not alphabetical) order; the two rocks are apart.
    const struct {
        const char* family;
        int from, to;
    } families[] = {{"Alien", 1, 8},  {"Brick", 1, 1}, {"Chocolate", 1, 1}, {"Cloth", 1, 14}, {"Grass", 1, 3},
                    {"Clouds", 1, 2}, {"Fire", 1, 6},  {"Gold", 1, 1},      {"Glass", 1, 2},  {"Rock", 2, 2},
                    {"Fun", 1, 18},   {"Food", 1, 1},  {"Lace", 1, 3},      {"Marble", 1, 5}, {"Metal", 1, 11},
                    {"Paper", 1, 2},  {"Rock", 1, 1},  {"Sand", 1, 3},      {"Space", 1, 6},  {"Stars", 1, 1},
                    {"Tile", 1, 1},   {"Water", 1, 2}, {"Wood", 1, 5},      {"Hatch", 1, 1},  {"Hatch", 2, 2}};
    for (const auto& f : families)
        for (int n = f.from; n <= f.to; ++n) {
            const bool png = qstrcmp(f.family, "Hatch") == 0 && n == 1;
            add(QStringLiteral("Texture_%1%2%3").arg(QLatin1String(f.family)).arg(n).arg(png ? ".png" : ".j2k"));
        }
    return list;
}

void logAnalytics(const QString& name, const QVariantMap& parameters)
{
#ifndef INKORA_EXTENSION
    Analytics::logEvent(name, parameters);
#else
    (void)name;
    (void)parameters;
#endif
}

// Takes the first direct child in Qt's child order, which changes when a child widget is raised or
// lowered.
QWidget* contentOf(QWidget* cell)
{
    if (!cell)
        return nullptr;
    const QList<QWidget*> kids = cell->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    return kids.isEmpty() ? nullptr : kids.first();
}

} // namespace

const std::vector<CustomColor::Ptr>& ColorPickerScrollView::globalColors()
{
    // Built on the first call and then shared: strips and lookups hold pointers to the same
    // entries, so a change made to one entry shows up everywhere. The wheel therefore gets new
    // entries instead of altering these.
    static const std::vector<CustomColor::Ptr> list = buildList();
    return list;
}

ColorPickerScrollView::ColorPickerScrollView(bool outlineMode, bool transparentOption, bool extendedMode, QWidget* parent)
    : PickerScrollView(QRectF(), kPageWidth, kPageHeight, kPadding, kPadding, parent)
    , m_outlineMode(outlineMode)
    , m_transparentOption(transparentOption)
    , m_extendedMode(extendedMode)
{
    // Must come after the three options are stored, because they decide which swatches are made.
    // They are not looked at again for this, so a different selection needs a new strip.
    fill();
}

ColorPickerScrollView::ColorPickerScrollView(bool outlineMode, QWidget* parent)
    : ColorPickerScrollView(outlineMode, true, true, parent)
{
}

void ColorPickerScrollView::fill()
{
    // An entry without a colour value needs extended mode, one with zero alpha needs the
    // transparent option, and other colours are always shown. Leaving out the textures moves no
    // position, as they come last. Leaving out the transparent entry moves the later ones down by
    // one: Alien 1, list index 14, then sits at position 13.
    for (const CustomColor::Ptr& entry : globalColors()) {
        const auto& rgb = entry->rgbColor();
        if (entry->noColor())
            addColor(nullptr);
        else if (m_extendedMode && !rgb)
            addColor(entry);
        else if (m_transparentOption && rgb && rgb->alpha() == 0)
            addColor(entry);
        else if (rgb && rgb->alpha() != 0)
            addColor(entry);
    }
}

ColorView* ColorPickerScrollView::addColor(const CustomColor::Ptr& color)
{
    auto* view = new ColorView(color, m_index);
    if (color) {
        view->setAtlasRect(m_outlineMode ? color->outlineImageRect() : color->roundedImageRect());
        // Without the atlas there is no sprite to draw, and ColorView paints this colour as a
        // rounded rectangle instead.
        if (!CustomColor::atlasImage())
            view->setPlainColor(color->rgbColor());
    } else {
        // The refused swatch has no parent yet, so it is deleted by hand. Returning before m_index
        // goes up means that it uses no position.
        if (m_colorWheelView) {
            delete view;
            return nullptr;
        }
        m_colorWheelView = view;
        view->setImage(GetThemeImage(kThemeImageColorWheel));
    }
    addPickableView(view);
    ++m_index;
    return view;
}

bool ColorPickerScrollView::highlightView(QWidget* cell, bool force)
{
    auto* content = qobject_cast<ColorView*>(contentOf(cell));
    if (content)
        m_highlightedColor = content->color();
    // The wheel swatch gets an entry built from the last wheel choice before the picker opens, so
    // m_highlightedColor is up to date even if the picker is cancelled. When the strip's
    // controller is not on screen the swatch is just highlighted, without opening a picker.
    if (content && content == m_colorWheelView) {
        content->setColor(getColorWheelColor(m_colorWheelColor));
        m_highlightedColor = content->color();
        platform::ViewController* controller = vc();
        if (controller && controller->isViewLoaded() && controller->view()->window() &&
            controller->view()->isVisible()) {
            // Has to run before the base class call below: showColorWheel reads highlightedView()
            // to remember the swatch to go back to, and that must still be the earlier one.
            showColorWheel(cell);
            force = false;
        }
    }
    return PickerScrollView::highlightView(cell, force);
}

void ColorPickerScrollView::showColorWheel(QWidget* cell)
{
    // The picker starts from the last picture if it can be loaded, otherwise from the last colour,
    // otherwise from black.
    VMColorPickerColor::Ptr start;
    if (!m_colorWheelColor.fileName().isEmpty())
        start = VMColorPickerColor::initWithImage(m_colorWheelColor.imageFromFileName());
    if (!start)
        start = VMColorPickerColor::initWithColor(m_colorWheelColor.rgbColor().value_or(platform::Color::blackColor()));
    // The block may run long after this method returns, when the strip or its cells may have been
    // destroyed. Guarded pointers turn null in that case, so the block then does nothing or skips
    // the missing cell.
    QPointer<ColorPickerScrollView> self(this);
    QPointer<QWidget> previous(highlightedView());
    QPointer<QWidget> wheelCell(cell);
    ColorPickerHelper::sharedInstance().presentColorPickerWithBlock(
        [self, previous, wheelCell](VMColorPickerColor::Ptr picked) {
            if (self)
                self->fullPickerFinished(picked.get(), previous, wheelCell);
        },
        start, m_extendedMode, m_colorWheelView);
}

void ColorPickerScrollView::fullPickerFinished(const VMColorPickerColor* picked, QWidget* previousCell, QWidget* wheelCell)
{
    // A colour wins over a picture. A picked value with neither is handled like a cancel.
    if (picked && picked->rgbColor()) {
        colorWheelColorPicked(picked->rgbColor());
    } else if (picked && picked->image()) {
        // On cancel the earlier swatch is highlighted again, unless it was the wheel itself:
        // highlighting that would open the picker once more.
        handlePickedImage(picked);
    } else if (previousCell && previousCell != wheelCell) {
        QWidget* content = contentOf(previousCell);
        if (content && content != m_colorWheelView)
            highlightView(previousCell);
    }
}

void ColorPickerScrollView::report(QWidget* view)
{
    // Calls a copy of the block, so a handler that installs another block does not destroy the one
    // that is running.
    if (ViewChangedBlock block = viewChanged())
        block(*this, view, doubleTapped());
}

void ColorPickerScrollView::colorWheelColorPicked(const std::optional<platform::Color>& color)
{
    if (!color)
        return;
    // Stores the choice as well as building its entry. Picking red leaves m_colorWheelColor as
    // red, position 0, no file name, which getSelectedColor later resolves through its last branch
    // to a red pattern.
    CustomColor::Ptr entry = getColorWheelColor(SelectedColor(color, 0, QString()));
    // A swatch of its own for the report (owned by the strip, never shown).
    auto* view = new ColorView(entry, 0, this);
    view->hide();
    m_highlightedColor = entry;
    if (m_colorWheelView)
        m_colorWheelView->setColor(entry);
    report(view);
    // Deleted once control is back in the event loop, so the handler can use the swatch during the
    // call but must copy what it wants to keep.
    view->deleteLater();
}

void ColorPickerScrollView::handlePickedImage(const VMColorPickerColor* color)
{
    if (!color)
        return;
    // The new picture is stored under the same file name as the old one, so a texture cached under
    // that name would go on showing the old picture.
    expelCachedTextureWithFileName(m_customColorFileName);
    const QString source = VMColorPickerStore::sharedInstance().fullPathForColor(*color);
    bool copied = false;
    QString error;
    if (!m_customColorFileName.isEmpty() && !source.isEmpty()) {
        const QString target = platform::Paths::join(TexturesDirectory(), QFileInfo(m_customColorFileName).fileName());
        // Copy beside the target first, then move over it: a failed copy leaves
        // the previous picture in place.
        const QString temp = target + QStringLiteral(".part");
        // QFile::copy does not overwrite, so a .part file left from an earlier attempt would make
        // the copy fail.
        QFile::remove(temp);
        QFile in(source);
        // Each step runs only if the one before it succeeded, and error keeps the step that
        // failed. The old target is removed before the rename because QFile::rename does not
        // overwrite either.
        if (!QFile::copy(source, temp))
            error = in.exists() ? QStringLiteral("Could not copy the picture") : QStringLiteral("The picture file is missing");
        else if (QFile::exists(target) && !QFile::remove(target))
            error = QStringLiteral("Could not replace the previous picture");
        else if (!QFile::rename(temp, target))
            error = QStringLiteral("Could not move the picture into place");
        else
            copied = true;
        if (!copied)
            QFile::remove(temp);
    } else {
        error = source.isEmpty() ? QStringLiteral("The picked colour has no picture file")
                                 : QStringLiteral("The strip has no file for picture colours");
    }
    CustomColor::Ptr entry = CustomColor::initWithFileName(QString(), std::nullopt);
    // When the copy failed the reported entry points at the picker's own file, so the handler
    // still receives the picked picture.
    entry->setCustomImageFileName(copied ? m_customColorFileName : source);
    if (!copied)
        logAnalytics(QStringLiteral("Error"), {{QStringLiteral("Type"), QStringLiteral("ColorPickerScrollView")},
                                               {QStringLiteral("Message"), error}});
    auto* view = new ColorView(entry, 0, this);
    view->hide();
    m_highlightedColor = entry;
    // Position 0 does not hide the picture, because getSelectedColor looks at the file name before
    // the position.
    m_colorWheelColor = SelectedColor(std::nullopt, 0, m_customColorFileName);
    report(view);
    view->deleteLater();
}

CustomColor::Ptr ColorPickerScrollView::getColorWheelColor(const SelectedColor& choice)
{
    CustomColor::Ptr entry;
    // The choice's file name only tells that a picture is meant; the entry takes its file from
    // m_customColorFileName.
    if (!choice.fileName().isEmpty()) {
        entry = CustomColor::initWithFileName(QString(), std::nullopt);
        entry->setCustomImageFileName(m_customColorFileName);
    } else {
        entry = CustomColor::initWithColor(choice.rgbColor().value_or(platform::Color::blackColor()));
        // Black was just a value to build the entry with. Clearing both colours keeps "nothing
        // chosen yet" distinct from a black the user picked.
        if (!choice.rgbColor()) {
            entry->setRgbColor(std::nullopt);
            entry->setColor(std::nullopt);
        }
    }
    m_colorWheelColor = choice;
    return entry;
}

// --- class methods ---

CustomColor::Ptr ColorPickerScrollView::getCustomColorAtIndex(qint64 position, bool skipTransparency)
{
    if (position == 0)
        return nullptr;
    // With skipTransparency, position 1 becomes index 2 (white), and position 113 becomes 114,
    // which is limited to 113.
    const auto& list = globalColors();
    // Compared as unsigned numbers: a negative position is a huge one and is
    // limited to the last entry as well.
    quint64 index = quint64(position) + (skipTransparency ? 1u : 0u);
    const quint64 last = quint64(list.size() - 1);
    if (index > last)
        index = last;
    // Logged for every lookup at a non-zero position, including those made by getSelectedColor and
    // updateDrawToolImage, and with the index after the limit.
    logAnalytics(QStringLiteral("ColorSelected"), {{QStringLiteral("Index"), qint64(index)}});
    return list[size_t(index)];
}

platform::Color ColorPickerScrollView::getSelectedColor(SelectedColor& choice, bool skipTransparency, QSizeF* size)
{
    if (size)
        *size = QSizeF(0, 0);
    // A file name comes first, then a built-in entry at a non-zero position, then the choice's own
    // colour.
    if (!choice.fileName().isEmpty()) {
        CustomColor::Ptr entry = CustomColor::initWithFileName(QString(), std::nullopt);
        entry->setCustomImageFileName(choice.fileName());
        const auto c = entry->color();
        if (size)
            if (auto image = entry->fullImage())
                *size = image->size();
        // An unreadable picture draws with the choice's own colour (black when none).
        return c ? *c : getPatternColor(choice.rgbColor().value_or(platform::Color::blackColor()));
    }
    if (CustomColor::Ptr entry = getCustomColorAtIndex(choice.selectedIndex(), skipTransparency)) {
        // Size is filled in for textures alone. A built-in plain colour is also returned as a
        // pattern, but its size stays zero.
        if (!entry->rgbColor() && size)
            if (auto image = entry->fullImage())
                *size = image->size();
        if (auto c = entry->color())
            return *c;
        // No texture file (a broken installation): the nominal colour, else black.
        return getPatternColor(entry->rgbColor().value_or(platform::Color::blackColor()));
    }
    // Written back into the caller's choice, so the black is kept and later reads agree with what
    // was drawn.
    if (!choice.rgbColor())
        choice.setRgbColor(platform::Color::blackColor());
    return getPatternColor(*choice.rgbColor());
}

platform::Color ColorPickerScrollView::getSelectedColor(SelectedColor& choice, bool skipTransparency)
{
    return getSelectedColor(choice, skipTransparency, nullptr);
}

platform::Color ColorPickerScrollView::getSelectedColor(const SelectedColor& choice, bool skipTransparency, QSizeF* size)
{
    // Works on a copy, so the black filled in for an empty choice does not reach the caller.
    SelectedColor copy = choice;
    return getSelectedColor(copy, skipTransparency, size);
}

platform::Color ColorPickerScrollView::getPatternColor(const platform::Color& color)
{
    if (!ColorValues::canProvideRGBComponents(color) || color.alpha() == 0)
        return color;
    const double scale = std::max(1.0, screenScale());
    // At scale 2 this is 256 pixels, which the image below shows as 128 points. Rounding gives
    // whole pixels at fractional scales: 1.1 makes 140.8, so 141.
    const int px = int(std::lround(kPatternSide * scale));
    auto pixels = platform::PixelStorage::allocate(px, px);
    if (!pixels)
        return color;
    {
        QImage target = pixels->qimage();
        target.fill(color.toQColor());
    }
    return platform::Color::pattern(platform::Image::create(pixels, scale));
}

void ColorPickerScrollView::expelCachedTextureWithFileName(const QString& name)
{
    if (name.isEmpty())
        return;
    // A bare name is completed with the textures directory, as textures are cached by path; an
    // absolute name is used as it is.
    const QString key = QFileInfo(name).isAbsolute() ? name : platform::Paths::join(TexturesDirectory(), name);
    CustomColor::expelTexture(key);
}

// Expects the button's custom view to have a holder as its first child, with the icon label
// directly inside it. If either is missing, nothing is changed and the kind is None.
ColorPickerScrollView::ToolButtonLook ColorPickerScrollView::updateDrawToolImage(const platform::ConstImagePtr& icon,
                                                                                 const platform::BarButtonItem::Ptr& button,
                                                                                 const SelectedColor* choice,
                                                                                 bool skipTransparency)
{
    ToolButtonLook look;
    QWidget* custom = button ? button->customView() : nullptr;
    QWidget* holder = contentOf(custom);
    if (!holder)
        return look;
    QLabel* iconView = nullptr;
    // The swatch label from an earlier call has been lowered to the front of the child order, so
    // it has to be skipped by name or it would be taken for the icon.
    for (QLabel* label : holder->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        if (label->objectName() != QLatin1String("swatch")) {
            iconView = label;
            break;
        }
    if (!iconView)
        return look;
    const double scale = std::max(1.0, screenScale());
    {
        // Starts from the given icon on each call, so an icon turned white over an earlier dark
        // face gets its own colours back. A missing icon clears the label.
        QPixmap pixmap;
        if (icon && !icon->isNull() && !icon->size().isEmpty()) {
            const double side = iconView->width() * scale;
            if (auto resized = Helpers::resizeImage(icon, QSizeF(side, side), 0, platform::Color::clearColor())) {
                pixmap = QPixmap::fromImage(resized->qimage().copy());
                pixmap.setDevicePixelRatio(scale);
            }
        }
        iconView->setPixmap(pixmap);
    }

    QImage face;
    if (choice) {
        // A non-zero position settles the matter: if its entry has no thumbnail the kind stays
        // None, and neither file nor colour is tried.
        if (CustomColor::Ptr entry = getCustomColorAtIndex(choice->selectedIndex(), skipTransparency)) {
            if (auto thumb = entry->thumbnailImageRounded()) {
                face = thumb->uprightQImage().copy();
                look.kind = ToolButtonLook::Kind::Thumbnail;
            }
        } else if (!choice->fileName().isEmpty()) {
            if (auto image = choice->imageFromFileNameOfSize(QSizeF(holder->size()))) {
                face = image->uprightQImage().copy();
                look.kind = ToolButtonLook::Kind::Image;
            }
        } else if (choice->rgbColor()) {
            look.kind = ToolButtonLook::Kind::Plain;
            look.plain = choice->rgbColor();
        }
    }
    QLabel* swatch = holder->findChild<QLabel*>(QStringLiteral("swatch"), Qt::FindDirectChildrenOnly);
    if (look.kind == ToolButtonLook::Kind::None) {
        delete swatch;
        return look;
    }
    if (!swatch) {
        // Kept and reused by later calls, which find it by this name. Mouse events pass through it
        // to the widget beneath.
        swatch = new QLabel(holder);
        swatch->setObjectName(QStringLiteral("swatch"));
        swatch->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    swatch->setGeometry(QRect(QPoint(0, 0), holder->size()));
    QPixmap pixmap(holder->size() * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF bounds(QPointF(0, 0), QSizeF(holder->size()));
        if (look.kind == ToolButtonLook::Kind::Thumbnail) {
            // The layer's contents stretched over the holder.
            p.drawImage(bounds, face);
        } else if (look.kind == ToolButtonLook::Kind::Image) {
            // Drawn at its own point size and centred, not stretched. A picture 40 wide in a
            // holder 36 wide starts at -2, so 2 points are cut off on both sides.
            const QSizeF s = QSizeF(face.size()) / std::max(1.0, face.devicePixelRatio());
            p.drawImage(QRectF(QPointF((bounds.width() - s.width()) / 2, (bounds.height() - s.height()) / 2), s), face);
        } else {
            p.fillRect(bounds, look.plain->toQColor());
        }
    }
    swatch->setPixmap(pixmap);
    swatch->show();
    swatch->lower();
    // The face's average colour decides the icon's.
    const QImage average = pixmap.toImage().scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Scaling the painted face down to one pixel averages it, alpha included, so a mostly
    // transparent face leaves the icon as it is. An empty icon is skipped because there is nothing
    // to paint on.
    if (!average.isNull() && darkFace(average.pixelColor(0, 0)) && !iconView->pixmap().isNull())
        iconView->setPixmap(whiteIcon(iconView->pixmap()));
    return look;
}

} // namespace inkora
