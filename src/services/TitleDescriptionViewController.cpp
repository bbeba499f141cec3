/*
 * Builds a table dialog from a few show flags and copies what was entered back into members when
 * Done is tapped. createBlocks gives each row two closures, one that fills the cell and one that
 * handles its selection. While the dialog is up, the widgets themselves hold the current values,
 * and the members point to them through QPointers that become null when a widget is destroyed.
 * doneTapped reads those widgets, stores the results and only then passes control to the base
 * class. The flags are read while the rows are built, so they have to be set before that.
 */
#include "services/TitleDescriptionViewController.h"

#ifndef INKORA_EXTENSION

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/ViewHelpers.h"
#include "settings/Theme.h"
#include "ui/FieldPlacer.h"
#include "ui/PopupManager.h"
#include "ui/ViewControllerExtensions.h"

namespace inkora {

namespace {

QString trimmed(const QString& text)
{
    return text.trimmed();
}

} // namespace

TitleDescriptionViewController::TitleDescriptionViewController()
    : BlocksTableViewController(TableViewStyle::Grouped)
{
}

void TitleDescriptionViewController::viewDidLoad()
{
    BlocksTableViewController::viewDidLoad();
    ViewControllerExtensions::addCancelButton(*this);
    ViewControllerExtensions::addDoneButton(*this);
}

// The field is a child of the cell's content view, so it is deleted together with the cell.
// Callers keep the result in a QPointer and pass in the text to show, because a new field knows
// nothing of the one before it.
UIPlaceHolderTextView* TitleDescriptionViewController::makeField(TableViewCell* cell, const QString& placeholder,
                                                                 const QString& text)
{
    auto* field = new UIPlaceHolderTextView(cell->contentView());
    field->setFont(GetThemeFontOfSize(kFontSize));
    field->setPlaceholder(placeholder);
    field->setText(text);
    field->setTabChangesFocus(true);
    field->setFrameShape(QFrame::NoFrame);
    new FieldPlacer(field, cell->contentView(), QMargins(kFieldInset, kFieldInset, kFieldInset, kFieldInset));
    QPointer<TitleDescriptionViewController> self(this);
    QPointer<UIPlaceHolderTextView> which(field);
    // The closure lives in the field and may be called after the controller is gone, hence the
    // weak pointers. Without a controller every change is let through.
    field->setShouldChange([self, which](int, int, const QString& replacement) {
        return self ? self->textViewShouldChange(which.data(), replacement) : true;
    });
    field->show();
    return field;
}

void TitleDescriptionViewController::createBlocks()
{
    QPointer<TitleDescriptionViewController> self(this);
    // Row numbers depend on the flags, so they are counted rather than fixed. With all options on,
    // the rows are visibility 0, title 1, description 2 and copy 3; without visibility the title
    // is row 0.
    int row = 0;
    if (m_showVisibility) {
        addCell(
            [self](TableViewCell* cell, const IndexPath&) {
                if (!self)
                    return;
                // The old label has to be read before labelForCell replaces the pointer. On the
                // first fill, or once the old label is destroyed, the choice starts as "Friends".
                const QString text = self->m_visibilityLabel ? self->m_visibilityLabel->text()
                                                             : platform::localized(QStringLiteral("Friends"));
                self->m_visibilityLabel = self->labelForCell(cell, text);
            },
            [self](const IndexPath&) {
                if (self)
                    self->visibilityTapped();
            },
            0, row++);
    }
    addCell(
        [self](TableViewCell* cell, const IndexPath&) {
            if (!self)
                return;
            // Made again with the cell; what was typed so far is kept.
            const QString text = self->m_titleField ? self->m_titleField->text() : self->m_title;
            self->m_titleField = self->makeField(cell, platform::localized(QStringLiteral("Label_ScribbletTitle")), text);
            self->m_titleField->setObjectName(QStringLiteral("titleField"));
        },
        [self](const IndexPath&) {
            // A tap on the cell beside the text also puts the cursor into the field.
            if (self && self->m_titleField)
                self->m_titleField->setFocus();
        },
        0, row++, kTitleRowHeight);
    if (m_showDescription) {
        addCell(
            [self](TableViewCell* cell, const IndexPath&) {
                if (!self)
                    return;
                const QString text = self->m_descriptionField ? self->m_descriptionField->text()
                                                              : self->m_description.value_or(QString());
                self->m_descriptionField =
                    self->makeField(cell, platform::localized(QStringLiteral("Label_ScribbletMessage")), text);
                self->m_descriptionField->setObjectName(QStringLiteral("descriptionField"));
                platform::view::setCornerRadius(self->m_descriptionField, 10);
                cell->setSelectionStyle(TableViewCellSelectionStyle::None);
            },
            [self](const IndexPath&) {
                if (self && self->m_descriptionField)
                    self->m_descriptionField->setFocus();
            },
            0, row++, kDescriptionRowHeight);
    }
    if (m_showOverwrite) {
        addCell(
            [self](TableViewCell* cell, const IndexPath&) {
                if (!self)
                    return;
                // The tick is stored nowhere but in the cell, so it is read before the label is
                // set up with accessory None and is put back afterwards. Reading it later would
                // lose the choice when the same cell is filled again.
                const bool ticked = self->m_overwriteCell
                    && self->m_overwriteCell->accessoryType() == TableViewCellAccessoryType::Checkmark;
                self->labelForCell(cell, platform::localized(QStringLiteral("Label_SaveAsCopy")),
                                   TableViewCellAccessoryType::None);
                cell->setAccessoryType(ticked ? TableViewCellAccessoryType::Checkmark : TableViewCellAccessoryType::None);
                self->m_overwriteCell = cell;
            },
            [self](const IndexPath&) {
                if (self)
                    self->overwriteTapped();
            },
            0, row++, kOverwriteRowHeight);
    }
}

QWidget* TitleDescriptionViewController::viewForHeaderInSection(TableView& table, int section)
{
    // The "Title" heading is used only when the visibility row is absent; otherwise the base class
    // supplies the header.
    if (m_showVisibility)
        return BlocksTableViewController::viewForHeaderInSection(table, section);
    SectionView* header = viewForHeader();
    labelForSectionHeader(header, platform::localized(QStringLiteral("Title")));
    return header;
}

void TitleDescriptionViewController::visibilityTapped()
{
    if (!m_visibilityLabel)
        return;
    const QStringList titles{platform::localized(QStringLiteral("Private")),
                             platform::localized(QStringLiteral("Friends")),
                             platform::localized(QStringLiteral("Public"))};
    QPointer<TitleDescriptionViewController> self(this);
    PopupManager::sharedInstance().showActionSheet(
        platform::Anchor(m_visibilityLabel.data()), titles,
        [self](platform::ActionSheet& sheet, int index) {
            // The answer comes after this method has returned, so dialog and label are checked
            // again. A negative index or the cancel button leaves the label as it was.
            if (!self || !self->m_visibilityLabel || index < 0 || index == sheet.cancelButtonIndex())
                return;
            self->m_visibilityLabel->setText(sheet.buttonTitleAtIndex(index));
        },
        true);
}

void TitleDescriptionViewController::overwriteTapped()
{
    if (!m_overwriteCell)
        return;
    const bool ticked = m_overwriteCell->accessoryType() == TableViewCellAccessoryType::Checkmark;
    m_overwriteCell->setAccessoryType(ticked ? TableViewCellAccessoryType::None : TableViewCellAccessoryType::Checkmark);
}

// Returns whether the edit may go ahead. Only a replacement that is exactly one line feed counts
// as the return key; longer text that contains a line feed goes through unchanged.
bool TitleDescriptionViewController::textViewShouldChange(UIPlaceHolderTextView* field, const QString& replacement)
{
    if (replacement != QLatin1String("\n"))
        return true;
    if (field && field == m_titleField && m_descriptionField) {
        m_descriptionField->setFocus();
        return false;
    }
    // Done runs after the key press has returned: the owner may close the dialog.
    QPointer<TitleDescriptionViewController> self(this);
    platform::Dispatch::main([self] {
        // Another return press or a button may have finished the dialog before this turn runs; the
        // check keeps Done from being carried out twice.
        if (self && !self->dismissBlockExecuted())
            self->doneTapped();
    });
    return false;
}

void TitleDescriptionViewController::doneTapped()
{
    if (m_showVisibility) {
        const QString text = m_visibilityLabel ? m_visibilityLabel->text() : QString();
        // The choice is recovered by comparing the label with the localized titles, so these keys
        // must match the ones offered in visibilityTapped. Any other text, or a missing label,
        // gives "ALL_FRIENDS".
        if (text == platform::localized(QStringLiteral("Private")))
            m_visibility = QStringLiteral("SELF");
        else if (text == platform::localized(QStringLiteral("Public")))
            m_visibility = QStringLiteral("EVERYONE");
        else
            m_visibility = QStringLiteral("ALL_FRIENDS");
    }
    // If the title row was never filled there is no field, and the title that was set beforehand
    // is trimmed and kept.
    m_title = trimmed(m_titleField ? m_titleField->text() : m_title);
    // No description field leaves no value at all, even if one was set beforehand, while a field
    // left blank gives an empty string. Readers can thus tell the two apart.
    if (m_descriptionField)
        m_description = trimmed(m_descriptionField->text());
    else
        m_description.reset();
    // The row asks for a copy, so the flag is its opposite: ticked gives false, while unticked or
    // no row gives true.
    m_overwriteExisting = !(m_overwriteCell && m_overwriteCell->accessoryType() == TableViewCellAccessoryType::Checkmark);
    // Comes last because the base class reports the end of the dialog, and the results have to be
    // in place by then.
    BlocksTableViewController::doneTapped();
}

} // namespace inkora

#endif
