#pragma once
// What the tool settings screens share: their controls wait in a hidden parking
// view while the table makes its cells anew; the rows are built again whenever the
// view's width changes (and on a phone's rotation), so the controls always span the
// screen; the colour strips learn their presenting screen once it is shown; rows
// carry names for tests and for the screens' own lookups.
#include "base/SelectedColor.h"
#include "platform/graphics/Color.h"
#include "ui/BlocksTableViewController.h"

#include <QPointer>
#include <QStringList>

#include <initializer_list>

namespace inkora {

class ColorPickerScrollView;

// The stroke style the brush-like settings screens edit: colour, width, opacity.
class BrushStyleProperties {
public:
    const SelectedColor& selectedColor() const { return m_selectedColor; }
    void setSelectedColor(const SelectedColor& c) { m_selectedColor = c; }
    const platform::Color& brushColor() const { return m_brushColor; }
    void setBrushColor(const platform::Color& c) { m_brushColor = c; }
    double brushWidth() const { return m_brushWidth; }
    void setBrushWidth(double v) { m_brushWidth = v; }
    double brushOpacity() const { return m_brushOpacity; }
    void setBrushOpacity(double v) { m_brushOpacity = v; }

protected:
    SelectedColor m_selectedColor;
    platform::Color m_brushColor = platform::Color::blackColor();
    double m_brushWidth = 10;
    double m_brushOpacity = 1;
};

class ToolSettingsScreen : public BlocksTableViewController {
    Q_OBJECT
public:
    using BlocksTableViewController::BlocksTableViewController;

    // The names of the rows in order, as last built.
    QStringList rowNames() const { return m_rowNames; }
    void firstDidAppear() override;

protected:
    void didRotate() override;
    void viewDidLayoutSubviews() override;

    // The hidden view the controls live in between two builds of the rows.
    QWidget* parking();
    // Starts a build of the rows: remembers the width they are built for, parks the
    // controls and forgets the old row names.
    void beginRows(std::initializer_list<QWidget*> controls);
    // Adds the next row of section 0.
    void addRow(const QString& name, double height, CellBlock block, SelectBlock onSelect = SelectBlock());
    // A row block placing the control into its cell at the given height.
    static CellBlock controlRow(QWidget* control, double height);
    // The screen's colour strips (presented from this screen once it is shown).
    virtual QList<ColorPickerScrollView*> colorStrips() const { return {}; }

private:
    QPointer<QWidget> m_parking;
    QStringList m_rowNames;
    int m_nextRow = 0;
    int m_rowsWidth = -1;
};

} // namespace inkora
