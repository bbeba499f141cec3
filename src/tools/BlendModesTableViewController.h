#pragma once
// The single-choice list of the sixteen blend modes, opened by the brush settings
// screens from their blend-mode row. A pick stores the row as `blendMode` and
// calls `blendModeSelected` once (on the main queue, after the tap); the owner
// closes the list.
#include "ui/BaseTableViewController.h"

#include <functional>

namespace inkora {

class BlendModesTableViewController : public BaseTableViewController {
    Q_OBJECT
public:
    using BlendModeSelectedBlock = std::function<void()>;

    BlendModesTableViewController() = default;
    explicit BlendModesTableViewController(TableViewStyle style) : BaseTableViewController(style) {}

    int blendMode() const { return m_blendMode; }
    void setBlendMode(int mode) { m_blendMode = mode; }
    BlendModeSelectedBlock blendModeSelected() const { return m_blendModeSelected; }
    void setBlendModeSelected(BlendModeSelectedBlock block) { m_blendModeSelected = std::move(block); }

    // The header text: "Label_BlendMode" with the localized name of `blendMode`
    // (empty outside 0 … 15).
    QString headerText() const;

    int numberOfRowsInSection(TableView&, int) override;
    TableViewCell* cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    double heightForHeaderInSection(TableView&, int) override { return 44; }
    QWidget* viewForHeaderInSection(TableView&, int) override;
    void didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;

private:
    int m_blendMode = 0;
    BlendModeSelectedBlock m_blendModeSelected;
};

// "Label_BlendMode" filled with the localized name of a blend mode.
QString blendModeLabelText(long long blendMode);

} // namespace inkora
