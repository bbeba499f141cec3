#pragma once
// The caption dialog: a title, optionally a description, optionally who may see
// the post and optionally whether a sketchbook entry is saved as a copy. Done
// trims the texts and reports through `dismissed` (cancelled NO); Cancel reports
// cancelled.
#include "ui/BlocksTableViewController.h"
#include "ui/UIPlaceHolderTextView.h"

#include <QPointer>
#include <QString>

#include <optional>

#ifndef INKORA_EXTENSION

namespace inkora {

class TitleDescriptionViewController : public BlocksTableViewController {
    Q_OBJECT
public:
    static constexpr double kTitleRowHeight = 64;
    static constexpr double kDescriptionRowHeight = 100;
    static constexpr double kOverwriteRowHeight = 44;
    static constexpr int kFieldInset = 3;
    static constexpr double kFontSize = 18;

    TitleDescriptionViewController();

    // In: the texts shown in the fields. Out: the entered texts, trimmed.
    QString scribbletTitle() const { return m_title; }
    void setScribbletTitle(const QString& t) { m_title = t; }
    std::optional<QString> scribbletDescription() const { return m_description; }
    void setScribbletDescription(const QString& d) { m_description = d; }
    // "SELF", "ALL_FRIENDS" or "EVERYONE"; none without the visibility row.
    std::optional<QString> visibility() const { return m_visibility; }
    bool overwriteExisting() const { return m_overwriteExisting; }

    bool showVisibilityOption() const { return m_showVisibility; }
    void setShowVisibilityOption(bool on) { m_showVisibility = on; }
    bool showDescription() const { return m_showDescription; }
    void setShowDescription(bool on) { m_showDescription = on; }
    bool showOverwriteOption() const { return m_showOverwrite; }
    void setShowOverwriteOption(bool on) { m_showOverwrite = on; }

    UIPlaceHolderTextView* titleField() const { return m_titleField; }
    UIPlaceHolderTextView* descriptionField() const { return m_descriptionField; }
    BaseLabel* visibilityLabel() const { return m_visibilityLabel; }
    TableViewCell* overwriteCell() const { return m_overwriteCell; }

    TableViewStyle style() const override { return TableViewStyle::Grouped; }
    void createBlocks() override;
    QWidget* viewForHeaderInSection(TableView& table, int section) override;
    // The return key: never inserted; in the title field it moves on to the
    // description when there is one, otherwise it acts as Done.
    bool textViewShouldChange(UIPlaceHolderTextView* field, const QString& replacement);
    void doneTapped() override;

    // Selecting the visibility row shows the choices; a pick becomes the label's text.
    void visibilityTapped();
    void overwriteTapped();

protected:
    void viewDidLoad() override;

private:
    UIPlaceHolderTextView* makeField(TableViewCell* cell, const QString& placeholder, const QString& text);

    QString m_title;
    std::optional<QString> m_description;
    std::optional<QString> m_visibility;
    bool m_overwriteExisting = true;
    bool m_showVisibility = false;
    bool m_showDescription = true;
    bool m_showOverwrite = false;
    QPointer<UIPlaceHolderTextView> m_titleField;
    QPointer<UIPlaceHolderTextView> m_descriptionField;
    QPointer<BaseLabel> m_visibilityLabel;
    QPointer<TableViewCell> m_overwriteCell;
};

} // namespace inkora

#endif
