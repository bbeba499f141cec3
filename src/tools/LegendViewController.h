/*
 * Declares the table screen in which a legend is edited, and holds the state of that edit between
 * its callbacks. The table has two sections, settings first and keys second, and the row rules
 * defined inline here let only the keys be edited or moved. Title, column count and colours live
 * in members that the getters expose, while a picked colour is routed by the stored picker mode. A
 * caller sets the table mode and the save block through plain setters and reads the result back
 * through the getters.
 */
#pragma once
// The legend and table editor: the settings (title, preview, columns, colours) and
// the keys (a colour and a caption each), a store of saved entries for its mode, and
// on Done the picture (finalView) the caller places on the drawing.
#include "platform/uikit/BarButtonItem.h"
#include "tools/LegendEntryStore.h"
#include "tools/LegendUIView.h"
#include "ui/BaseTableViewController.h"

#include <QJsonObject>
#include <QLineEdit>
#include <QList>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace inkora {

class LegendTableViewCell;
class LegendPickerViewController;
class ScrollViewController;

// Cells, labels, swatches and the final view are held through QPointer and the picker through
// weak_ptr, so each can disappear while the editor lives. Test them before use; plain values such
// as the name, colours and column count need no such check.
class LegendViewController : public BaseTableViewController {
    Q_OBJECT
public:
    using SaveJSONBlock = std::function<void(LegendViewController& editor)>;
    // The section numbers are also the table's display order, and the edit and move rules below
    // compare against them.
    static constexpr int kSettingsSection = 0;
    static constexpr int kKeysSection = 1;
    static constexpr int kStaticRows = 6;

    LegendViewController();
    ~LegendViewController() override;

    bool tableMode() const { return m_tableMode; }
    // Changes the flag alone: no entry is loaded and no row rebuilt by this call.
    void setTableMode(bool on) { m_tableMode = on; }
    SaveJSONBlock saveJSONBlock() const { return m_saveJSONBlock; }
    // The block receives the editor itself, so it can read whatever it needs through the getters.
    // It starts empty, and calling an empty std::function throws, so test it before the call.
    void setSaveJSONBlock(SaveJSONBlock block) { m_saveJSONBlock = std::move(block); }
    // A reference to the member, not a snapshot: it follows later changes and ends with the
    // editor. Copy it to keep it.
    const QList<QJsonObject>& allItems() const { return m_allItems; }

    // The keys being edited, in order.
    QList<LegendTableViewCell*> rows() const;
    // These are plain pointers, which don't turn null when a cell is destroyed, unlike the guarded
    // ones in the member list. Fetch them again rather than keep them.
    QList<TableViewCell*> staticCells() const;
    QString name() const { return m_name; }
    QLineEdit* titleTextField();
    int columnCount() const { return m_columnCount; }
    void setColumnCount(int count);
    // Background and border may be unset, which differs from a transparent colour; the text colour
    // has a value from the start, black.
    std::optional<platform::Color> backgroundColor() const { return m_backgroundColor; }
    std::optional<platform::Color> borderColor() const { return m_borderColor; }
    platform::Color textColor() const { return m_textColor; }
    // 0 background, 1 border, 2 text: which colour the open picker sets.
    int colorPickerMode() const { return m_colorPickerMode; }
    TableViewCell* columnsCell() const { return m_columnsCell; }
    // Null until a view has been made, and null again once that view is destroyed.
    LegendUIView* finalView() const { return m_finalView; }

    void initializeFromJSON(const QString& json);
    QString getJSON() const;
    void reloadFromItems();
    // Stores the editor's entry under `name` (the editor's name when none is given).
    void replaceCurrentItem(const std::optional<QString>& name = std::nullopt);
    void reset();
    LegendTableViewCell* addNewCell();
    // The editor's state as an entry and as a picture spec.
    LegendEntry currentEntry() const;
    void createFinalView();
    void showPreview();

    // --- actions ---
    void addTapped();
    void editTapped();
    void clearTapped();
    void saveTapped();
    void loadTapped();
    void doneTapped() override;
    void cancelTapped() override;
    void keyboardDoneTapped();
    void keyboardCancelTapped();
    void showColumnCountSheet();
    void showColorPickerForIndexPath(const IndexPath& indexPath, const platform::Color& color, int mode);
    // What a picked colour does for the current mode (nothing without an RGB colour).
    void colorPicked(const std::optional<platform::Color>& color);

    platform::BarButtonItems bottomToolbarItems() const { return m_toolbarItems; }
    // Holding the result doesn't keep the picker open; lock it and test for null.
    std::weak_ptr<LegendPickerViewController> picker() const { return m_picker; }

    // --- table ---
    int numberOfSectionsInTableView(TableView&) override { return 2; }
    int numberOfRowsInSection(TableView&, int section) override;
    TableViewCell* cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    double heightForRowAtIndexPath(TableView&, const IndexPath&) override { return 50; }
    double heightForFooterInSection(TableView& table, int section) override;
    QWidget* viewForHeaderInSection(TableView& table, int section) override;
    QWidget* viewForFooterInSection(TableView& table, int section) override;
    void didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    bool canEditRowAtIndexPath(TableView&, const IndexPath& ip) override { return ip.section == kKeysSection; }
    bool canMoveRowAtIndexPath(TableView&, const IndexPath& ip) override
    {
        // A single key has nowhere to go, so moving starts at two keys.
        return ip.section == kKeysSection && m_rows.size() >= 2;
    }
    void commitDeleteRowAtIndexPath(TableView&, const IndexPath& indexPath) override;
    void moveRowAtIndexPath(TableView&, const IndexPath& from, const IndexPath& to) override;
    IndexPath targetIndexPathForMove(TableView&, const IndexPath& from, const IndexPath& proposed) override;

    void firstWillAppear() override;

protected:
    void viewWillAppear(bool animated) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeStaticCells();
    void updateStaticCells();
    void layoutStaticCell(int row);
    void reloadTable();
    void titleEditingEnded();
    void discardRows();

    bool m_tableMode = false;
    SaveJSONBlock m_saveJSONBlock;
    QList<QJsonObject> m_allItems;
    // A destroyed cell leaves a null entry behind, which size() still counts. Take an entry out
    // along with its cell, because the move rule relies on that count.
    QList<QPointer<LegendTableViewCell>> m_rows;
    QList<QPointer<TableViewCell>> m_staticCells;
    QList<QPointer<QWidget>> m_staticLabels;
    QList<QPointer<LegendBoxView>> m_staticSwatches;
    QString m_name;
    QPointer<QLineEdit> m_titleTextField;
    int m_columnCount = 1;
    std::optional<platform::Color> m_backgroundColor;
    std::optional<platform::Color> m_borderColor;
    platform::Color m_textColor = platform::Color::blackColor();
    // Starts at background, the first of the three modes.
    int m_colorPickerMode = 0;
    QPointer<TableViewCell> m_columnsCell;
    QPointer<LegendUIView> m_finalView;
    platform::BarButtonItems m_toolbarItems;
    std::weak_ptr<LegendPickerViewController> m_picker;
};

} // namespace inkora
