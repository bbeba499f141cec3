#pragma once
// The Recent or Favorites screen: one list of the colour store in a paged grid.
// A tap picks the store's own colour; on Favorites a long press opens a menu to
// move the colour to the front or delete it.
#include "color/VMColorPickerGridView.h"
#include "color/VMColorPickerViewController.h"
#include "platform/uikit/ActionSheet.h"

#include <QPointer>

namespace inkora {

class VMColorPickerGridViewController : public VMColorPickerBaseViewController {
    Q_OBJECT
public:
    VMColorPickerGridViewController();
    ~VMColorPickerGridViewController() override;

    VMColorPickerGridView* gridView() const { return m_gridView; }
    qint64 list() const { return m_list; }
    // Takes the store's list at once and gives it to the grid.
    void setList(qint64 list);

    void handleLongTap(VMColorPickerColorView* view, int item);
    void deleteColor();
    void moveColorToFront();
    void actionSheetDidDismiss(platform::ActionSheet& sheet, int buttonIndex);
    // The menu while it is open (nullptr otherwise).
    platform::ActionSheet* actionSheet() const { return m_sheet.get(); }
    int colorViewIndexPath() const { return m_item; }

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    QPointer<VMColorPickerGridView> m_gridView;
    qint64 m_list = 0;
    QPointer<VMColorPickerColorView> m_pressed;
    int m_item = -1;
    platform::ActionSheet::Ptr m_sheet;
};

} // namespace inkora
