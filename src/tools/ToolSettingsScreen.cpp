/*
 * Keeps a settings table's long-lived controls intact while its rows are rebuilt around them. A
 * build starts with beginRows(), which records the view's width and parks the controls; addRow()
 * then appends rows and their names in step. Later layouts compare the current width with the
 * recorded one and reload when they differ.
 */
#include "tools/ToolSettingsScreen.h"

#include "color/ColorPickerScrollView.h"
#include "platform/uikit/TableView.h"
#include "base/DeviceHardware.h"
#include "ui/ViewExtensions.h"

namespace inkora {

void ToolSettingsScreen::firstDidAppear()
{
    BlocksTableViewController::firstDidAppear();
    for (ColorPickerScrollView* strip : colorStrips())
        if (strip)
            strip->setVc(this);
    // The rows were built before the table had its final width.
    reloadData();
}

void ToolSettingsScreen::didRotate()
{
    BlocksTableViewController::didRotate();
    if (DeviceHardware::isPhone())
        reloadData();
}

void ToolSettingsScreen::viewDidLayoutSubviews()
{
    BlocksTableViewController::viewDidLayoutSubviews();
    QWidget* v = viewIfLoaded();
    // The recorded width is -1 until a first build, so earlier layouts don't trigger a reload.
    if (v && m_rowsWidth >= 0 && v->width() != m_rowsWidth)
        reloadData();
}

QWidget* ToolSettingsScreen::parking()
{
    if (!m_parking) {
        m_parking = new QWidget(view());
        m_parking->hide();
    }
    return m_parking;
}

void ToolSettingsScreen::beginRows(std::initializer_list<QWidget*> controls)
{
    if (QWidget* v = viewIfLoaded())
        m_rowsWidth = v->width();
    if (m_parking)
        for (QWidget* c : controls)
            if (c && c->parentWidget() != m_parking) {
                c->hide();
                // A Qt parent deletes its children, so a control left in an old cell would go when
                // that cell is deleted.
                c->setParent(m_parking);
            }
    m_rowNames.clear();
    m_nextRow = 0;
}

void ToolSettingsScreen::addRow(const QString& name, double height, CellBlock block, SelectBlock onSelect)
{
    addCellWithSelection(std::move(block), std::move(onSelect), 0, m_nextRow++, height);
    m_rowNames << name;
}

BlocksTableViewController::CellBlock ToolSettingsScreen::controlRow(QWidget* control, double height)
{
    // The block may run after the control is gone; the QPointer is then null instead of dangling.
    QPointer<QWidget> c = control;
    return [c, height](TableViewCell* cell, const IndexPath&) { UIViewExtension::placeInTableCell(c, cell, height); };
}

} // namespace inkora
