/*
 * Shows one list of the colour store in a paged grid and passes taps on to colorSelectedBlock. For
 * Favorites, a long press remembers the item and opens an action sheet, whose dismissal leads to
 * deleteColor() or moveColorToFront(). Both change the store first and then reload the grid, which
 * reads the same vector. The remembered item is valid from the long press until the sheet's
 * dismissal clears it.
 */
#include "color/VMColorPickerGridViewController.h"

#include "color/VMColorPickerResources.h"
#include "color/VMColorPickerStore.h"

#include <memory>

namespace inkora {

namespace {

// The store's list as the grid holds it: the grid shares the store's own vector
// (no copy), so the store's changes are what it shows.
std::shared_ptr<VMColorPickerGridView::ColorList> storeList(qint64 list)
{
    auto* l = VMColorPickerStore::sharedInstance().colorsForList(list);
    if (!l)
        return std::make_shared<VMColorPickerGridView::ColorList>();
    // Sharing with an empty owner gives a pointer that is not null but owns nothing, so dropping
    // it does not delete the store's vector. The vector must therefore outlive its use by the
    // grid.
    return std::shared_ptr<VMColorPickerGridView::ColorList>(std::shared_ptr<void>(), l);
}

} // namespace

VMColorPickerGridViewController::VMColorPickerGridViewController()
    : m_gridView(new VMColorPickerGridView)
{
}

VMColorPickerGridViewController::~VMColorPickerGridViewController()
{
    if (m_sheet && m_sheet->isVisible())
        m_sheet->setDidDismissBlock({});
    // The grid is made without a parent and gets one in viewDidLoad(); if the view was never
    // loaded, it has to be deleted here.
    if (m_gridView && !m_gridView->parent())
        delete m_gridView;
}

void VMColorPickerGridViewController::setList(qint64 list)
{
    m_list = list;
    m_gridView->setColors(storeList(list));
}

void VMColorPickerGridViewController::viewDidLoad()
{
    VMColorPickerBaseViewController::viewDidLoad();
    m_gridView->setParent(view());
    m_gridView->setGeometry(view()->rect());
    m_gridView->show();
    // Taken here and not in the constructor, where no shared_ptr owns the object yet and
    // weak_from_this() would be empty.
    std::weak_ptr<platform::ViewController> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<VMColorPickerGridViewController>(weak.lock()); };
    m_gridView->colorSelectedBlock = [self](const VMColorPickerColor::Ptr& c) {
        if (auto s = self(); s && s->colorSelectedBlock)
            s->colorSelectedBlock(c, s.get());
    };
    m_gridView->colorLongPressBlock = [self](VMColorPickerColorView* v, int item) {
        // The list is tested at press time, so setList() may be called before or after the view
        // loads.
        if (auto s = self(); s && s->m_list == VMColorPickerStore::Favorites)
            s->handleLongTap(v, item);
    };
}

void VMColorPickerGridViewController::viewDidLayoutSubviews()
{
    if (m_gridView && isViewLoaded())
        m_gridView->setGeometry(view()->rect());
}

void VMColorPickerGridViewController::handleLongTap(VMColorPickerColorView* v, int item)
{
    m_pressed = v;
    m_item = item;
    auto sheet = platform::ActionSheet::create();
    // Item 0 is already in front. Leaving this button out shifts the ones after it, so their
    // indexes are taken from addButtonWithTitle().
    if (item != 0)
        sheet->addButtonWithTitle(VMCPTR(QStringLiteral("MoveToFront")));
    sheet->setDestructiveButtonIndex(sheet->addButtonWithTitle(VMCPTR(QStringLiteral("Delete"))));
    sheet->setCancelButtonIndex(sheet->addButtonWithTitle(VMCPTR(QStringLiteral("Cancel"))));
    std::weak_ptr<platform::ViewController> weak = weak_from_this();
    sheet->setDidDismissBlock([weak](platform::ActionSheet& s, int index) {
        if (auto self = std::static_pointer_cast<VMColorPickerGridViewController>(weak.lock()))
            self->actionSheetDidDismiss(s, index);
    });
    m_sheet = sheet;
    const QRectF from = v ? QRectF(v->mapTo(view(), QPoint(0, 0)), QSizeF(v->size())) : QRectF();
    sheet->showFromRect(from, view(), true);
}

void VMColorPickerGridViewController::actionSheetDidDismiss(platform::ActionSheet& sheet, int index)
{
    // Delete is known by its index, but MoveToFront by its title, as its index is not kept. Cancel
    // and a negative index just clear the state.
    if (index >= 0 && index == sheet.destructiveButtonIndex())
        deleteColor();
    else if (index >= 0 && sheet.buttonTitleAtIndex(index) == VMCPTR(QStringLiteral("MoveToFront")))
        moveColorToFront();
    m_pressed = nullptr;
    m_item = -1;
    m_sheet.reset();
}

void VMColorPickerGridViewController::deleteColor()
{
    const auto& colors = m_gridView->colors();
    if (m_item < 0 || m_item >= int(colors.size()) || !colors[size_t(m_item)])
        return;
    // Copies the pointer, because the store is about to change the vector that `colors` refers to
    // and the colour must stay alive through the call.
    const VMColorPickerColor::Ptr color = colors[size_t(m_item)];
    VMColorPickerStore::sharedInstance().deleteColor(*color, m_list);
    m_gridView->reloadData();
}

void VMColorPickerGridViewController::moveColorToFront()
{
    const auto& colors = m_gridView->colors();
    if (m_item < 0 || m_item >= int(colors.size()) || !colors[size_t(m_item)])
        return;
    const VMColorPickerColor::Ptr color = colors[size_t(m_item)];
    VMColorPickerStore::sharedInstance().upsertColor(color, m_list, true);
    m_gridView->reloadData();
}

} // namespace inkora
