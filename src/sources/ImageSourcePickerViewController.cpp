/*
 * Decides which picture sources are offered and turns a tapped cell into a source number. The
 * first appearance reads the conditions, itemsFor makes an ordered list of them, and the grid then
 * asks for its cells by index into that list. The source number travels with the cell as its tag,
 * so whoever receives the pick does not depend on grid positions. A process-wide hook can replace
 * the conditions.
 */
#include "sources/ImageSourcePickerViewController.h"

#include "platform/foundation/Strings.h"
#include "platform/uikit/NavigationController.h"
#include "settings/AppConstants.h"
#include "settings/Theme.h"
#include "sources/CameraCaptureView.h"
#include "sources/PictureReader.h"
#include "ui/ViewControllerExtensions.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

namespace inkora {

namespace {
// Kept inside a function so that the hook exists at its first use, whatever the order in which
// static objects are built. An empty hook means the real conditions count.
std::function<ImageSourcePickerViewController::Conditions(bool)>& conditionsOverride()
{
    static std::function<ImageSourcePickerViewController::Conditions(bool)> hook;
    return hook;
}
} // namespace

ImageSourceInfo ImageSourceInfo::infoWithCaption(const QString& caption, qint64 imageNumber, int type)
{
    ImageSourceInfo info;
    info.caption = caption;
    info.imageNumber = imageNumber;
    info.type = type;
    return info;
}

// The result depends on the argument alone. Type numbers belong to the sources and are not
// positions: with the default conditions Dropbox is fifth in the list but still reports 6.
// Captions are keys, translated when the cell is made.
QList<ImageSourceInfo> ImageSourcePickerViewController::itemsFor(const Conditions& c)
{
    QList<ImageSourceInfo> items;
    auto add = [&](const char* caption, qint64 image, int type) {
        items.append(ImageSourceInfo::infoWithCaption(QString::fromLatin1(caption), image, type));
    };
    if (c.documentPicker)
        add("OtherApps", 112, 1);
    if (c.photoLibrary)
        add("Label_PicturesFolder", 88, 2);
    if (c.camera)
        add("Camera", 105, 3);
    add("Backgrounds", 102, 4);
    add("Title_SketchBook", 97, 5);
    add("Dropbox", 90, 6);
    if (!c.siblingProduct)
        add("Instagram", 94, 7);
    add("Facebook", 92, 8);
    add("Flickr", 93, 9);
    if (c.webSearch)
        add("Google", 106, 10);
    if (c.pasteboardImage)
        add("Paste", 107, 12);
    if (c.allowBlank) {
        add("Blank", 104, 13);
        add("Transparent", 108, 14);
    }
    return items;
}

ImageSourcePickerViewController::Conditions ImageSourcePickerViewController::currentConditions(bool allowBlank)
{
    // With a hook set, neither the camera nor the clipboard is asked.
    if (conditionsOverride())
        return conditionsOverride()(allowBlank);
    Conditions c;
    c.camera = CameraCaptureView::cameraAvailable();
    c.siblingProduct = AppConstants::appIsPictavo();
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        c.pasteboardImage = PictureReader::mimeDataHasImage(clipboard->mimeData());
    c.allowBlank = allowBlank;
#ifndef INKORA_HAVE_WEBENGINE
    // The web picture picker needs the page inside the program.
    c.webSearch = false;
#endif
    return c;
}

void ImageSourcePickerViewController::setConditionsOverride(std::function<Conditions(bool allowBlank)> conditions)
{
    conditionsOverride() = std::move(conditions);
}

ImageSourcePickerViewController::ImageSourcePickerViewController()
{
    setObjectName(QStringLiteral("imageSourcePicker"));
}

void ImageSourcePickerViewController::pickSource(int source)
{
    // Stored before either path, so pickedSourceType() is already right inside the block and after
    // the screen ends.
    m_pickedSourceType = source;
    if (m_block) {
        auto block = m_block; // the block may replace itself
        block(*this, source);
        return;
    }
    doneTapped();
}

void ImageSourcePickerViewController::firstWillAppear()
{
    GridViewController::firstWillAppear();
    // setAllowBlank has to be called before this point, as the list is not rebuilt at later
    // appearances.
    m_items = itemsFor(currentConditions(m_allowBlank));
    for (ImageSourceInfo& item : m_items)
        item.image = GetThemeImage(item.imageNumber);
    // The list must be complete by now, because the grid gets its count and cells from this
    // object.
    gridView()->setDelegate(this);
    QPointer<ImageSourcePickerViewController> self(this);
    gridView()->setSelectedBlock([self](PagingGridViewContentView* cell) {
        if (self && cell)
            self->pickSource(cell->tag());
    });
    if (!m_hideCancelButton)
        ViewControllerExtensions::addCancelButton(*this);
}

void ImageSourcePickerViewController::viewWillAppear(bool animated)
{
    GridViewController::viewWillAppear(animated);
    // Done at each appearance, since another screen in the same navigation controller may have
    // shown the toolbar in between.
    if (platform::NavigationController* nav = navigationController())
        nav->setToolbarHidden(true, animated);
}

int ImageSourcePickerViewController::numberOfViewsForPagingGridView(PagingGridView&)
{
    return int(m_items.size());
}

PagingGridViewContentView* ImageSourcePickerViewController::contentViewForPagingGridView(PagingGridView&, int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    const ImageSourceInfo& item = m_items[index];
    // The last argument is the number that the selected block reads back through tag().
    return contentViewForImage(item.image, platform::localized(item.caption), ViewContentMode::ScaleAspectFit,
                               item.type);
}

} // namespace inkora
