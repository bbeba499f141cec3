/*
 * Edits one legend at a time and keeps the list of stored ones. The working values are the
 * settings members and the cells in m_rows; currentEntry gathers them, and both the picture and
 * the stored entry are made from that. reloadFromItems goes the other way and fills the editor
 * from the front entry of m_allItems. Storing the legend runs through replaceCurrentItem, which
 * changes the list and then calls m_saveJSONBlock. A changed column count or colour ends in
 * reloadTable. The table may own the cells, so deleting one here depends on whether it has a
 * parent.
 */
#include "tools/LegendViewController.h"

#include "base/ColorValues.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/Anchor.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/ViewAutoresizing.h"
#include "settings/Theme.h"
#include "color/ColorPickerHelper.h"
#include "settings/ThemeAppearance.h"
#include "ui/ImageScrollView.h"
#include "ui/BaseLabel.h"
#include "tools/LegendPickerViewController.h"
#include "tools/LegendTableViewCell.h"
#include "ui/PopupManager.h"
#include "ui/ScrollViewController.h"
#include "ui/ViewControllerExtensions.h"

#include <QKeyEvent>

#include <algorithm>

namespace inkora {

namespace AR = ViewAutoresizing;
using platform::BarButtonItem;

namespace {

QString L(const char* key)
{
    return platform::localized(QString::fromLatin1(key));
}

QColor labelColor()
{
    return GetThemeTableCellLabelColor().value_or(platform::Color::blackColor()).toQColor();
}

QColor cellBackground()
{
    const auto& look = CurrentThemeAppearance();
    return look.theme >= 0 ? look.tableCellBackgroundColor.toQColor() : QColor(Qt::white);
}

} // namespace

LegendViewController::LegendViewController() : BaseTableViewController(TableViewStyle::Grouped)
{
    reset();
}

LegendViewController::~LegendViewController()
{
    // Cells the table does not hold (made before the view or never shown) are ours.
    for (const auto& c : m_rows)
        if (c && !c->parent())
            delete c.data();
    for (const auto& c : m_staticCells)
        if (c && !c->parent())
            delete c.data();
    if (m_finalView && !m_finalView->parent())
        delete m_finalView.data();
    if (m_titleTextField && !m_titleTextField->parent())
        delete m_titleTextField.data();
}

QList<LegendTableViewCell*> LegendViewController::rows() const
{
    // Entries whose cell is gone are skipped, so an index in the result need not be the index in
    // m_rows.
    QList<LegendTableViewCell*> out;
    for (const auto& c : m_rows)
        if (c)
            out.append(c.data());
    return out;
}

QList<TableViewCell*> LegendViewController::staticCells() const
{
    QList<TableViewCell*> out;
    for (const auto& c : m_staticCells)
        out.append(c.data());
    return out;
}

// Makes the field on first use and starts it with m_name, so a name loaded earlier shows. Until
// makeStaticCells puts it into the title row it has no parent, which is why the destructor looks
// after it.
QLineEdit* LegendViewController::titleTextField()
{
    if (!m_titleTextField) {
        auto* field = new QLineEdit;
        field->setObjectName(QStringLiteral("legendTitleField"));
        field->setFrame(false);
        field->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        field->setTextMargins(8, 0, 0, 0);
        field->setFont(GetThemeFontOfSize(16));
        QPalette pal = field->palette();
        pal.setColor(QPalette::Text, labelColor());
        pal.setColor(QPalette::Base, Qt::transparent);
        field->setPalette(pal);
        field->setText(m_name);
        field->installEventFilter(this);
        connect(field, &QLineEdit::returnPressed, this, [this] { keyboardDoneTapped(); });
        connect(field, &QLineEdit::editingFinished, this, [this] { titleEditingEnded(); });
        m_titleTextField = field;
    }
    return m_titleTextField;
}

void LegendViewController::titleEditingEnded()
{
    // The field keeps its spaces; only the name loses those at its ends.
    if (m_titleTextField)
        m_name = m_titleTextField->text().trimmed();
}

void LegendViewController::setColumnCount(int count)
{
    m_columnCount = count;
    reloadTable();
}

// --- store ---

void LegendViewController::initializeFromJSON(const QString& json)
{
    if (json.isEmpty())
        return;
    // A text without usable entries empties the list, but the legend in the editor stays, since
    // reloadFromItems returns at once for an empty list.
    m_allItems = LegendEntryStore::parse(json);
    reloadFromItems();
}

QString LegendViewController::getJSON() const
{
    return LegendEntryStore::toJSON(m_allItems);
}

void LegendViewController::reloadFromItems()
{
    if (m_allItems.isEmpty())
        return;
    const LegendEntry e = LegendEntryStore::read(m_allItems.first());
    m_name = e.name;
    // The field may already exist, and titleEditingEnded would copy its old text over the new name
    // if it were not updated.
    if (m_titleTextField)
        m_titleTextField->setText(m_name);
    m_columnCount = e.columnCount;
    m_backgroundColor = e.backgroundColor;
    m_borderColor = e.borderColor;
    m_textColor = e.textColor;
    m_tableMode = e.tableMode;
    // The old cells go first because addNewCell appends to m_rows. An entry without keys leaves no
    // key rows at all.
    discardRows();
    for (const LegendKey& k : e.keys) {
        LegendTableViewCell* cell = addNewCell();
        cell->setColor(k.color);
        cell->setCaption(k.caption);
    }
    reloadTable();
}

LegendEntry LegendViewController::currentEntry() const
{
    LegendEntry e;
    e.name = m_name;
    e.columnCount = m_columnCount;
    e.backgroundColor = m_backgroundColor;
    e.borderColor = m_borderColor;
    e.textColor = m_textColor;
    e.tableMode = m_tableMode;
    for (LegendTableViewCell* c : rows())
        e.keys.append(LegendKey{c->color(), c->caption()});
    return e;
}

void LegendViewController::replaceCurrentItem(const std::optional<QString>& name)
{
    // The list is changed before the callback runs, so getJSON called from there already contains
    // this legend. The given name is the one to replace; without it the current name is used.
    LegendEntryStore::replace(m_allItems, LegendEntryStore::write(currentEntry()), name.value_or(m_name));
    if (m_saveJSONBlock)
        m_saveJSONBlock(*this);
}

void LegendViewController::reset()
{
    // Table mode and the stored entries are not part of the reset: clearing the editor removes
    // nothing from the list.
    m_columnCount = 1;
    m_backgroundColor = platform::Color::whiteColor();
    m_borderColor = platform::Color::blackColor();
    m_textColor = platform::Color::blackColor();
    m_name.clear();
    if (m_titleTextField)
        m_titleTextField->clear();
    discardRows();
}

void LegendViewController::discardRows()
{
    // The copy keeps the cells reachable after m_rows is emptied, and m_rows must be empty when
    // the table reloads so that the table finds no key rows.
    const auto old = m_rows;
    m_rows.clear();
    reloadTable();
    // The table let go of them in the reload; cells it never held are deleted here.
    for (const auto& c : old)
        if (c && !c->parent())
            delete c.data();
}

LegendTableViewCell* LegendViewController::addNewCell()
{
    // The cell is made without a parent, and no reload happens here; callers add the rows they
    // need and then call reloadTable. A new key is white in table mode and blue otherwise.
    auto* cell = new LegendTableViewCell(QRectF(0, 0, 320, 50),
                                         m_tableMode ? platform::Color::whiteColor() : platform::Color::blueColor());
    cell->setParentEditor(this);
    m_rows.append(cell);
    return cell;
}

// --- the picture ---

void LegendViewController::createFinalView()
{
    // The previous picture goes unless something (the preview) shows it.
    if (m_finalView && !m_finalView->parent())
        m_finalView->deleteLater();
    m_finalView = nullptr;
    LegendPictureSpec spec;
    const LegendEntry e = currentEntry();
    spec.keys = e.keys;
    spec.columnCount = e.columnCount;
    spec.tableMode = e.tableMode;
    spec.backgroundColor = e.backgroundColor;
    spec.borderColor = e.borderColor;
    spec.textColor = e.textColor;
    // This leaves m_finalView null when there are no key rows or the column count is below 1, for
    // instance a stored count of 0.
    m_finalView = LegendUIView::create(spec);
}

void LegendViewController::showPreview()
{
    createFinalView();
    platform::NavigationController* nav = navigationController();
    if (!nav)
        return;
    auto preview = platform::ViewController::create<ScrollViewController>(static_cast<QWidget*>(m_finalView.data()));
    preview->setTitle(L("Preview"));
    if (preview->scrollView())
        if (auto* sv = dynamic_cast<ImageScrollView*>(preview->scrollView()->widget()))
            sv->setDisableShadow(true);
    nav->setToolbarHidden(true, true);
    nav->pushViewController(preview, true);
}

// --- actions ---

void LegendViewController::addTapped()
{
    addNewCell();
    // The row must be in the table before it can be scrolled to; with 5 keys the new one is row 4.
    reloadTable();
    if (TableView* t = savedTableView())
        t->scrollToRowAtIndexPathTop(IndexPath{kKeysSection, int(m_rows.size()) - 1});
}

void LegendViewController::editTapped()
{
    if (TableView* t = tableView())
        t->setEditing(!t->isEditing(), true);
}

void LegendViewController::clearTapped()
{
    reset();
    addNewCell();
    reloadTable();
}

void LegendViewController::saveTapped()
{
    // Stores under the current name: changing a stored legend's name from A to B and saving leaves
    // both A and B in the list.
    replaceCurrentItem();
    platform::NavigationController* nav = navigationController();
    PopupManager::sharedInstance().showToast(L("Saved"), false, 3.0, QStringLiteral("center"),
                                             nav ? nav->view() : view());
}

void LegendViewController::loadTapped()
{
    // The legend being edited is stored before the list is shown, so it stands at the front of the
    // picker and is not lost when another is picked. This happens even when there is no navigation
    // controller to push on.
    replaceCurrentItem();
    platform::NavigationController* nav = navigationController();
    if (!nav)
        return;
    auto picker = platform::ViewController::create<LegendPickerViewController>();
    picker->setTitle(L("Saved"));
    picker->setItems(m_allItems);
    QPointer<LegendViewController> self(this);
    picker->setDismissed([self](BaseTableViewController& screen, bool cancelled) {
        auto* p = dynamic_cast<LegendPickerViewController*>(&screen);
        if (!self || !p)
            return;
        // Taken over after Back as well as after a pick, so deletions and reordering count in both
        // cases. The front entry is then loaded, whichever it is; if all were deleted, the editor
        // keeps its legend. The save callback is not called here, so the changed list reaches it
        // with the next replaceCurrentItem.
        self->m_allItems = p->items();
        self->reloadFromItems();
        // After a pick the picker is still on screen; Back has already taken it away.
        if (!cancelled)
            if (platform::NavigationController* n = self->navigationController())
                if (n->topViewController() == p)
                    n->popViewController(true);
    });
    m_picker = picker;
    nav->pushViewController(picker, true);
}

void LegendViewController::doneTapped()
{
    if (dismissBlockExecuted())
        return;
    // The picture and the stored entry are both finished before the base class's doneTapped, so
    // code it calls finds them ready.
    createFinalView();
    // The entry replaces the one under the name as it was before the field's editing ends.
    const QString before = m_name;
    if (m_titleTextField && m_titleTextField->hasFocus())
        m_titleTextField->clearFocus();
    // Losing the focus already leads here through editingFinished; the direct call covers a field
    // that had no focus.
    titleEditingEnded();
    // With "Plan" before and "Plan B" now in the field, the entry "Plan" is removed and "Plan B"
    // goes to the front.
    replaceCurrentItem(before);
    BaseTableViewController::doneTapped();
}

void LegendViewController::cancelTapped()
{
    // Nothing is stored on this way out; what saveTapped or loadTapped stored earlier stays.
    BaseTableViewController::cancelTapped();
}

void LegendViewController::keyboardDoneTapped()
{
    if (m_titleTextField)
        m_titleTextField->clearFocus();
    titleEditingEnded();
}

void LegendViewController::keyboardCancelTapped()
{
    if (m_titleTextField) {
        // The old name must be in the field before the focus goes, because the end of the editing
        // copies the field's text into m_name.
        m_titleTextField->setText(m_name);
        m_titleTextField->clearFocus();
    }
    titleEditingEnded();
}

void LegendViewController::showColumnCountSheet()
{
    QStringList titles;
    // Indices 0 to 7 stand for 1 to 8 columns and Cancel follows at 8, so the handler refuses 8
    // and above and adds 1: index 2 gives 3 columns.
    for (int i = 1; i <= 8; ++i)
        titles << QString::number(i);
    titles << L("Cancel");
    QPointer<LegendViewController> self(this);
    PopupManager::sharedInstance().showActionSheet(
        platform::Anchor(m_columnsCell.data()), titles,
        [self](platform::ActionSheet& sheet, int index) {
            if (!self || index < 0 || index >= 8 || index == sheet.cancelButtonIndex())
                return;
            self->setColumnCount(index + 1);
        },
        true);
}

void LegendViewController::showColorPickerForIndexPath(const IndexPath& indexPath, const platform::Color& color,
                                                       int mode)
{
    // The picker returns only a colour, so the member remembers which setting it is for: 0
    // background, 1 border, 2 text. A later call replaces it, and then an answer goes to the newer
    // setting.
    m_colorPickerMode = mode;
    // Rows 3 to 5 have swatches 0 to 2, and the picker is anchored to the one of the tapped row;
    // for other rows, or without a swatch, it is anchored to the whole view.
    QWidget* anchor = indexPath.row >= 3 && indexPath.row < 6 ? m_staticSwatches.value(indexPath.row - 3).data()
                                                              : nullptr;
    QPointer<LegendViewController> self(this);
    ColorPickerHelper::sharedInstance().presentColorPickerWithBlock(
        [self](VMColorPickerColor::Ptr picked) {
            if (self)
                self->colorPicked(picked ? picked->rgbColor() : std::nullopt);
        },
        VMColorPickerColor::initWithColor(color), false, anchor ? anchor : view());
}

void LegendViewController::colorPicked(const std::optional<platform::Color>& color)
{
    // An answer without a colour, or one that cannot give RGB values, changes nothing; the store
    // writes colours as RGBA digits only.
    if (!color || !ColorValues::canProvideRGBComponents(*color))
        return;
    switch (m_colorPickerMode) {
    case 0:
        m_backgroundColor = *color;
        break;
    case 1:
        m_borderColor = *color;
        break;
    case 2:
        m_textColor = *color;
        break;
    default:
        return;
    }
    reloadTable();
}

// --- screen ---

void LegendViewController::firstWillAppear()
{
    BaseTableViewController::firstWillAppear();
    // An entry loaded before the first showing has brought its own keys; otherwise the user starts
    // with one.
    if (m_rows.isEmpty()) {
        addNewCell();
        reloadTable();
    }
    ViewControllerExtensions::addCancelButton(*this);
    ViewControllerExtensions::addDoneButton(*this);
    QPointer<LegendViewController> self(this);
    // Wraps a member function as a button handler. Each handler carries its own guarded pointer,
    // so a button that outlives the screen does nothing.
    auto act = [self](void (LegendViewController::*f)()) {
        return [self, f](BarButtonItem&) {
            if (self)
                (self.data()->*f)();
        };
    };
    auto save = BarButtonItem::withSystemItem(BarButtonItem::SystemItem::Action, act(&LegendViewController::saveTapped));
    auto load =
        BarButtonItem::withSystemItem(BarButtonItem::SystemItem::Bookmarks, act(&LegendViewController::loadTapped));
    auto clear = BarButtonItem::withTitle(QStringLiteral(" X "), BarButtonItem::Style::Plain,
                                          act(&LegendViewController::clearTapped));
    auto add = BarButtonItem::withSystemItem(BarButtonItem::SystemItem::Add, act(&LegendViewController::addTapped));
    auto edit = BarButtonItem::withSystemItem(BarButtonItem::SystemItem::Edit, act(&LegendViewController::editTapped));
    save->setObjectName(QStringLiteral("legendSave"));
    load->setObjectName(QStringLiteral("legendLoad"));
    clear->setObjectName(QStringLiteral("legendClear"));
    add->setObjectName(QStringLiteral("legendAdd"));
    edit->setObjectName(QStringLiteral("legendEdit"));
    m_toolbarItems = {save, BarButtonItem::flexibleSpace(), load, BarButtonItem::flexibleSpace(), clear,
                      BarButtonItem::flexibleSpace(), add, BarButtonItem::flexibleSpace(), edit};
    setToolbarItems(m_toolbarItems);
}

void LegendViewController::viewWillAppear(bool animated)
{
    BaseTableViewController::viewWillAppear(animated);
    // Needed at each showing, since the preview and the picker hide the same toolbar.
    if (platform::NavigationController* nav = navigationController())
        nav->setToolbarHidden(false, animated);
}

void LegendViewController::reloadTable()
{
    if (TableView* t = savedTableView())
        t->reloadData();
}

int LegendViewController::numberOfRowsInSection(TableView&, int section)
{
    return section == kSettingsSection ? kStaticRows : int(m_rows.size());
}

void LegendViewController::makeStaticCells()
{
    if (!m_staticCells.isEmpty())
        return;
    m_staticLabels.clear();
    m_staticSwatches.clear();
    for (int row = 0; row < kStaticRows; ++row) {
        auto* cell = new TableViewCell;
        cell->resize(320, 50);
        cell->setBackgroundColor(cellBackground());
        cell->setSelectionStyle(row == 1 ? TableViewCellSelectionStyle::Gray : TableViewCellSelectionStyle::None);
        BaseLabel* label = labelForCell(cell, QString(), TableViewCellAccessoryType::None);
        m_staticLabels.append(label);
        if (row >= 3) {
            auto* swatch = new LegendBoxView(cell->contentView());
            swatch->setCornerRadius(22);
            swatch->setBorder(1, platform::Color::fromQColor(labelColor()));
            swatch->setObjectName(QStringLiteral("legendSettingsSwatch%1").arg(row - 3));
            m_staticSwatches.append(swatch);
        }
        // The cell starts at 320 by 50 and may get another size later; eventFilter watches the
        // content view for that and lays the row out again.
        cell->contentView()->installEventFilter(this);
        cell->setObjectName(QStringLiteral("legendSettingsCell%1").arg(row));
        m_staticCells.append(cell);
    }
    m_columnsCell = m_staticCells[2];
    // Setting a parent hides a widget in Qt, so the field must be shown again afterwards. The
    // title row's content view owns it from here on.
    titleTextField()->setParent(m_staticCells[0]->contentView());
    m_titleTextField->show();
}

void LegendViewController::updateStaticCells()
{
    makeStaticCells();
    // The texts are in row order, so a new settings row means a change here, in makeStaticCells
    // and in didSelectRowAtIndexPath. The column count takes the place of "%ld" in its localized
    // text.
    const QString texts[kStaticRows] = {
        L("Title"),
        L("Preview"),
        L("Label_ColumnCount").replace(QStringLiteral("%ld"), QString::number(m_columnCount)),
        L("Label_BackgroundColor"),
        L("Label_BorderColor"),
        L("Label_TextColor"),
    };
    for (int row = 0; row < kStaticRows; ++row)
        if (auto* label = qobject_cast<BaseLabel*>(m_staticLabels.value(row).data()))
            label->setText(texts[row]);
    // In the order of the swatches, rows 3 to 5. An unset colour is passed on as such and leaves
    // the box without a filling.
    const std::optional<platform::Color> colors[3] = {m_backgroundColor, m_borderColor, m_textColor};
    for (int i = 0; i < 3; ++i)
        if (LegendBoxView* s = m_staticSwatches.value(i))
            s->setFillColor(colors[i]);
    // The layout comes after the texts because the title label's width is measured from its text.
    for (int row = 0; row < kStaticRows; ++row)
        layoutStaticCell(row);
}

void LegendViewController::layoutStaticCell(int row)
{
    TableViewCell* cell = m_staticCells.value(row);
    auto* label = qobject_cast<BaseLabel*>(m_staticLabels.value(row).data());
    if (!cell || !label)
        return;
    const QRect c = cell->contentView()->rect();
    if (row == 0) {
        // The label takes only the width of its text plus 4, and the field gets the rest of the
        // row up to the right padding. With padding 10 and a text 40 wide, the label covers 10 to
        // 54 and the field begins at 54.
        const int w = label->fontMetrics().horizontalAdvance(label->text()) + 4;
        label->setGeometry(int(horizontalCellPadding()), 0, w, c.height());
        if (m_titleTextField) {
            const int x = label->geometry().right() + 1;
            m_titleTextField->setGeometry(x, 0, std::max(0, c.width() - x - int(horizontalCellPadding())),
                                          c.height());
        }
    } else if (row >= 3) {
        if (LegendBoxView* s = m_staticSwatches.value(row - 3))
            s->setGeometry(4, 4, 44, std::max(0, c.height() - 8));
        label->setGeometry(58, 4, std::max(0, c.width() - 58), std::max(0, c.height() - 8));
    }
}

bool LegendViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize)
        for (int row = 0; row < m_staticCells.size(); ++row)
            if (m_staticCells[row] && watched == m_staticCells[row]->contentView())
                layoutStaticCell(row);
    if (watched == m_titleTextField && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        keyboardCancelTapped();
        return true;
    }
    return BaseTableViewController::eventFilter(watched, event);
}

TableViewCell* LegendViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath)
{
    if (indexPath.section == kSettingsSection) {
        // The refresh covers all settings rows each time one is asked for; this is how reloadTable
        // brings a new count or colour onto the screen.
        updateStaticCells();
        if (TableViewCell* c = m_staticCells.value(indexPath.row))
            return c;
        return BaseTableViewController::cellForRowAtIndexPath(table, indexPath);
    }
    // value gives null for a row outside the list, and the base class then supplies the cell.
    if (LegendTableViewCell* c = m_rows.value(indexPath.row))
        return c;
    return BaseTableViewController::cellForRowAtIndexPath(table, indexPath);
}

double LegendViewController::heightForFooterInSection(TableView& table, int section)
{
    return section == kSettingsSection ? 1 : BaseTableViewController::heightForFooterInSection(table, section);
}

QWidget* LegendViewController::viewForHeaderInSection(TableView&, int section)
{
    SectionView* header = viewForHeader();
    labelForSectionHeader(header, L(section == kSettingsSection ? "Settings" : "Keys"));
    return header;
}

QWidget* LegendViewController::viewForFooterInSection(TableView& table, int section)
{
    if (section == kSettingsSection)
        return new QWidget;
    return BaseTableViewController::viewForFooterInSection(table, section);
}

void LegendViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath)
{
    // Deselected first, so the highlight does not stay when a screen or sheet opens.
    table.deselectRowAtIndexPath(indexPath, true);
    if (indexPath.section != kSettingsSection || table.isEditing())
        return;
    switch (indexPath.row) {
    case 1:
        showPreview();
        break;
    case 2:
        showColumnCountSheet();
        break;
    case 3:
        // An unset colour starts the picker at the value reset would give; the last number is the
        // mode that colorPicked reads.
        showColorPickerForIndexPath(indexPath, m_backgroundColor.value_or(platform::Color::whiteColor()), 0);
        break;
    case 4:
        showColorPickerForIndexPath(indexPath, m_borderColor.value_or(platform::Color::blackColor()), 1);
        break;
    case 5:
        showColorPickerForIndexPath(indexPath, m_textColor, 2);
        break;
    default:
        break;
    }
}

void LegendViewController::commitDeleteRowAtIndexPath(TableView&, const IndexPath& indexPath)
{
    if (indexPath.section != kKeysSection || indexPath.row < 0 || indexPath.row >= m_rows.size())
        return;
    // The table deletes the cell in the reload that follows.
    m_rows.removeAt(indexPath.row);
}

void LegendViewController::moveRowAtIndexPath(TableView&, const IndexPath& from, const IndexPath& to)
{
    if (from.section != kKeysSection || to.section != kKeysSection || from.row < 0 || from.row >= m_rows.size()
        || to.row < 0 || to.row >= m_rows.size())
        return;
    // The cells themselves change places, so each takes its colour and caption along: moving row 0
    // to 2 turns A, B, C into B, C, A.
    m_rows.move(from.row, to.row);
}

// moveRowAtIndexPath ignores a move that ends in the settings section, so such a target is turned
// into a valid one here.
IndexPath LegendViewController::targetIndexPathForMove(TableView&, const IndexPath&, const IndexPath& proposed)
{
    // A key dropped on the settings lands first among the keys.
    if (proposed.section == kSettingsSection)
        return IndexPath{kKeysSection, 0};
    return proposed;
}

} // namespace inkora
