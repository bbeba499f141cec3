/*
 * Offers six layer tools in a grid and turns the chosen cell into an option number. viewDidLoad
 * copies the table into two parallel lists, which the grid reads by index through the delegate
 * methods. A tap passes the cell's caption to updateSelectedOption, which stores the matching
 * number before doneTapped runs.
 */
#include "effects/ImageToolsViewController.h"

#ifndef INKORA_EXTENSION

#include "platform/foundation/Strings.h"
#include "settings/Theme.h"

#include <QPointer>

#include <array>

namespace inkora {

namespace {

// The caption is a localisation key and the image a theme image number. Captions must stay
// distinct once localised, because a choice is traced back to its tool by the displayed text.
struct Tool {
    const char* caption;
    qint64 image;
    quint32 option;
};

// Grid order; the option numbers are those of the toolbar's tool handler.
constexpr std::array<Tool, 6> kTools = {{
    {"Label_InsertForeground", 33, 2},
    {"Label_FlattenToForeground", 34, 3},
    {"Label_FlattenToBackground", 35, 4},
    {"Label_MaskToForeground", 36, 5},
    {"Label_SetBackground", 109, 6},
    {"Layers", 51, 9},
}};

} // namespace

ImageToolsViewController::ImageToolsViewController() = default;

void ImageToolsViewController::viewDidLoad()
{
    GridViewController::viewDidLoad();
    // Emptied first so that loading the view again does not list the tools twice.
    m_captions.clear();
    m_images.clear();
    for (const Tool& t : kTools) {
        m_captions << QString::fromLatin1(t.caption);
        m_images << t.image;
    }
}

void ImageToolsViewController::firstWillAppear()
{
    GridViewController::firstWillAppear();
    gridView()->setDelegate(this);
    ViewControllerExtensions::addCancelButton(*this);
    // The grid view keeps this block, so it holds a guarded pointer to the controller.
    QPointer<ImageToolsViewController> self(this);
    gridView()->setSelectedBlock([self](PagingGridViewContentView* contentView) {
        if (!self || !contentView)
            return;
        self->updateSelectedOption(contentView->caption());
        self->doneTapped();
    });
}

void ImageToolsViewController::updateSelectedOption(const QString& caption)
{
    for (const Tool& t : kTools) {
        // The first match wins; a caption that matches no tool leaves the earlier option in place.
        if (platform::localized(QString::fromLatin1(t.caption)) == caption) {
            m_selectedOption = t.option;
            return;
        }
    }
}

int ImageToolsViewController::numberOfViewsForPagingGridView(PagingGridView&) { return int(m_captions.size()); }

PagingGridViewContentView* ImageToolsViewController::contentViewForPagingGridView(PagingGridView&, int index)
{
    // An index outside the list yields no cell, which also keeps the two lookups below in range.
    if (index < 0 || index >= m_captions.size())
        return nullptr;
    return contentViewForImage(GetThemeImage(m_images[index]), platform::localized(m_captions[index]),
                               ViewContentMode::ScaleAspectFit, index);
}

} // namespace inkora

#endif // INKORA_EXTENSION
