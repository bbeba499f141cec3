/*
 * Fills a grid with the ways to start a drawing and records the one the user picks.
 * firstWillAppear builds m_items before it becomes the grid's delegate, so the count and view
 * callbacks read a filled list. A tap runs the selected block, which stores the tapped view's tag
 * in m_pickedOption and then calls doneTapped. The toolbar note is built in the same pass and
 * sized from its own font.
 */
#include "canvas/NewDrawingOptionsViewController.h"

#ifndef INKORA_EXTENSION

#include "platform/foundation/Strings.h"
#include "platform/uikit/Bars.h"
#include "platform/uikit/NavigationController.h"
#include "settings/Theme.h"
#include "ui/Helpers.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLabel>

#include "ui/BaseLabel.h"
#include <QPointer>

#include <cmath>

namespace inkora {

namespace {

// The note in the toolbar. A bar lays its row out by the items' natural sizes, and
// its flexible spaces take whatever is left: the note asks for the width of its text
// on one line and gives way (wrapping onto its second line) when the bar is narrower.
class ToolbarNote : public BaseLabel {
public:
    QSize sizeHint() const override
    {
        const QSizeF line = sizeThatFits(QSizeF(0, 0));
        // The text width is rounded up with 2 to spare, so 100.3 asks for 103. The height is the
        // maximum height, which therefore has to be set before the bar lays the note out.
        return {int(std::ceil(line.width())) + 2, maximumHeight()};
    }
    QSize minimumSizeHint() const override { return {40, maximumHeight()}; }
};

} // namespace

std::shared_ptr<NewDrawingOptionInfo> NewDrawingOptionInfo::infoWithCaption(const QString& caption,
                                                                            const platform::ImagePtr& image, int type)
{
    auto info = std::make_shared<NewDrawingOptionInfo>();
    info->caption = caption;
    info->image = image;
    info->type = type;
    return info;
}

void NewDrawingOptionsViewController::viewDidLoad()
{
    GridViewController::viewDidLoad();
    if (platform::NavigationController* nav = navigationController())
        nav->setToolbarHidden(false);
    setTitle(platform::localized(QStringLiteral("New")));
}

void NewDrawingOptionsViewController::addItems()
{
    using Info = NewDrawingOptionInfo;
    m_items = {
        Info::infoWithCaption(QStringLiteral("Label_DrawOnAPhoto"), GetThemeImage(32), Info::DrawOnAPhoto),
        Info::infoWithCaption(QStringLiteral("Label_EditAPhoto"), GetThemeImage(31), Info::EditAPhoto),
        Info::infoWithCaption(QStringLiteral("Text_StartOver_Blank"), GetThemeImage(37), Info::Blank),
        Info::infoWithCaption(QStringLiteral("Label_LoadFromSketchbook"), GetThemeImage(60), Info::Sketchbook),
    };
    // Previous goes last, so the indexes of the other four options stay the same with or without
    // it.
    if (m_allowPrevious)
        m_items.append(Info::infoWithCaption(QStringLiteral("Label_Previous"), GetThemeImage(89), Info::Previous));
}

void NewDrawingOptionsViewController::firstWillAppear()
{
    GridViewController::firstWillAppear();
    addItems();
    gridView()->setDelegate(this);
    // The grid keeps the block, so it holds a QPointer, which turns null once the controller is
    // destroyed, instead of a bare this.
    QPointer<NewDrawingOptionsViewController> self(this);
    gridView()->setSelectedBlock([self](PagingGridViewContentView* contentView) {
        if (!self || !contentView)
            return;
        // Stored before doneTapped, so that whatever runs on done can already read the choice. The
        // starting value 0 equals EditAPhoto, so the number alone does not show that a choice was
        // made.
        self->m_pickedOption = contentView->tag();
        self->doneTapped();
    });
    ViewControllerExtensions::addCancelButton(*this);

    // The note in the toolbar: the drawing tools work on the foreground only.
    platform::NavigationController* nav = navigationController();
    if (nav)
        nav->setToolbarHidden(false);
    auto* note = new ToolbarNote;
    note->setText(platform::localized(QStringLiteral("Text_DrawToolsForegroundOnly")));
    note->setNumberOfLines(2); // at most two lines at this size
    note->setTextAlignment(int(TextAlignment::Center));
    note->setFont(GetThemeFontOfSize(14));
    // Measured from the note's font, hence after setFont: a line spacing of 17 gives 38.
    note->setMaximumHeight(int(2 * QFontMetricsF(note->font()).lineSpacing() + 4));
    note->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    if (nav && nav->toolbar())
        note->setGeometry(nav->toolbar()->rect().adjusted(6, 2, -6, -2));
    setToolbarItems({Helpers::flexSpace(), platform::BarButtonItem::withCustomView(note), Helpers::flexSpace()});
}

int NewDrawingOptionsViewController::numberOfViewsForPagingGridView(PagingGridView&)
{
    return int(m_items.size());
}

PagingGridViewContentView* NewDrawingOptionsViewController::contentViewForPagingGridView(PagingGridView&, int index)
{
    // An index outside the list yields no view rather than a read past its end.
    if (index < 0 || index >= m_items.size())
        return nullptr;
    const NewDrawingOptionInfoPtr& item = m_items[index];
    return contentViewForImage(item->image, platform::localized(item->caption), ViewContentMode::ScaleAspectFit,
                               item->type);
}

} // namespace inkora

#endif // INKORA_EXTENSION
