/*
 * Shows a list of options as a grid of captioned icons and finishes the screen when one is picked.
 * The grid asks this object for its cells by index, each cell carries its option's tag, and the
 * selection block hands that tag to pick.
 */
#include "shell/OptionGridStandIn.h"

#include "platform/foundation/Strings.h"
#include "settings/Theme.h"
#include "ui/ViewControllerExtensions.h"

#include <QPointer>

namespace inkora {

OptionGridStandIn::OptionGridStandIn(QList<Option> options) : m_options(std::move(options)) {}

void OptionGridStandIn::pick(int tag)
{
    // Stored before the screen finishes, so code that runs on completion can already read
    // picked().
    m_picked = tag;
    doneTapped();
}

void OptionGridStandIn::firstWillAppear()
{
    GridViewController::firstWillAppear();
    ViewControllerExtensions::addCancelButton(*this);
    gridView()->setDelegate(this);
    // The block is kept by the grid view, so it holds the screen weakly.
    QPointer<OptionGridStandIn> self(this);
    gridView()->setSelectedBlock([self](PagingGridViewContentView* cell) {
        if (self && cell)
            self->pick(cell->tag());
    });
}

int OptionGridStandIn::numberOfViewsForPagingGridView(PagingGridView&)
{
    return int(m_options.size());
}

PagingGridViewContentView* OptionGridStandIn::contentViewForPagingGridView(PagingGridView&, int index)
{
    if (index < 0 || index >= m_options.size())
        return nullptr;
    const Option& o = m_options[index];
    return contentViewForImage(GetThemeImage(o.image), platform::localized(o.caption), ViewContentMode::ScaleAspectFit,
                               o.tag);
}

std::shared_ptr<OptionGridStandIn> OptionGridStandIn::imageSourcePicker(bool allowBlank)
{
    // Tags are independent of position: with allowBlank, cells 0, 1 and 2 report 1, 13 and 14;
    // without it the only cell reports 1.
    QList<Option> options{{QStringLiteral("Label_PictureFile"), 31, 1}};
    if (allowBlank) {
        options.append({QStringLiteral("Blank"), 104, 13});
        options.append({QStringLiteral("Transparent"), 108, 14});
    }
    auto picker = platform::ViewController::create<OptionGridStandIn>(options);
    picker->setTitle(platform::localized(QStringLiteral("Label_LoadImage")));
    return picker;
}

} // namespace inkora
