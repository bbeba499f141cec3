#pragma once
// The tool panel: the strip of the thirteen tools along the bottom and above it the
// settings pane of the picked tool. Every pane is made once, on the first
// appearance, so edits in one pane survive switching tools while the panel lives.
// The panel reads the settings into its panes and writes nothing back: it reports
// Done or Cancel through `dismissed`, and the receiver copies the current tool's
// pane into the settings.
#include "platform/uikit/Animation.h"
#include "ui/BaseLabel.h"
#include "tools/DrawToolsPanes.h"
#include "tools/ToolPickerScrollView.h"
#include "ui/BaseViewController.h"

#include <QMap>
#include <QPointer>

#include <memory>

namespace inkora {

class BaseLabel;

class DrawToolsViewController : public BaseViewController {
    Q_OBJECT
public:
    static constexpr double kStripHeight = 64;
    static constexpr double kCrossFadeSeconds = 0.5;
    static constexpr double kPadDoneDelay = 0.1;

    DrawToolsViewController();
    ~DrawToolsViewController() override;

    qint64 currentTool() const { return m_currentTool; }
    void setCurrentTool(qint64 tool) { m_currentTool = tool; }
    // Tool number → its pane.
    const QMap<int, platform::ViewController::Ptr>& viewControllers() const { return m_viewControllers; }
    platform::ViewController* paneForTool(int toolNumber) const;

    panes::BrushSettingsViewController* brushSettingsVC() const { return m_brush.get(); }
    panes::EraserSettingsViewController* eraserSettingsVC() const { return m_eraser.get(); }
    panes::ColorPickerSettingsViewController* colorPickerSettingsVC() const { return m_colorPicker.get(); }
    panes::FloodFillSettingsViewController* floodFillSettingsVC() const { return m_floodFill.get(); }
    panes::SmudgeSettingsViewController* smudgeSettingsVC() const { return m_smudge.get(); }
    panes::BlurSettingsViewController* blurSettingsVC() const { return m_blur.get(); }
    panes::ScissorsSettingsViewController* scissorsSettingsVC() const { return m_scissors.get(); }
    panes::SoftSettingsViewController* softSettingsVC() const { return m_soft.get(); }
    panes::CloneStampSettingsViewController* cloneStampSettingsVC() const { return m_cloneStamp.get(); }
    panes::SpraySettingsViewController* spraySettingsVC() const { return m_spray.get(); }
    panes::ChalkSettingsViewController* chalkSettingsVC() const { return m_chalk.get(); }
    panes::RecolorSettingsViewController* recolorSettingsVC() const { return m_recolor.get(); }
    panes::CalligraphyPenSettingsViewController* calligraphyPenSettingsVC() const { return m_calligraphyPen.get(); }

    ToolPickerScrollView* toolPicker() const { return m_toolPicker; }
    QWidget* contentView() const { return m_contentView; }
    QWidget* viewControllerContainer() const { return m_viewControllerContainer; }
    QWidget* toolPickerContainer() const { return m_toolPickerContainer; }
    // The pane view on top of the pane area (null while it is empty).
    QWidget* visiblePaneView() const;
    // The navigation item's title label (after the first appearance).
    BaseLabel* titleLabel() const { return m_titleLabel; }
    // Whether the last pane change cross-faded.
    bool lastChangeFaded() const { return m_lastChangeFaded; }

    // Fills every pane from the settings.
    void updateFromSettings();
    // Shows the pane of the current tool.
    void showActiveViewController();
    void replaceView(QWidget* oldView, QWidget* newView);
    void setupShadow();
    // The title of the navigation bar; pops from 1.5 × the first time ever.
    void showForegroundOnlyMessage();

    void doneTapped() override;
    void cancelTapped() override;
    void finish();

protected:
    void firstWillAppear() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Only the pane on screen follows the panel's appearance.
    QList<platform::ViewController*> appearanceChildren() const override;

private:
    template <class Pane>
    void addViewControllerOfClass(int tool, std::shared_ptr<Pane>& slot);
    void layoutAreas();

    qint64 m_currentTool = 0;
    QMap<int, platform::ViewController::Ptr> m_viewControllers;
    std::shared_ptr<panes::BrushSettingsViewController> m_brush;
    std::shared_ptr<panes::EraserSettingsViewController> m_eraser;
    std::shared_ptr<panes::ColorPickerSettingsViewController> m_colorPicker;
    std::shared_ptr<panes::FloodFillSettingsViewController> m_floodFill;
    std::shared_ptr<panes::SmudgeSettingsViewController> m_smudge;
    std::shared_ptr<panes::BlurSettingsViewController> m_blur;
    std::shared_ptr<panes::ScissorsSettingsViewController> m_scissors;
    std::shared_ptr<panes::SoftSettingsViewController> m_soft;
    std::shared_ptr<panes::CloneStampSettingsViewController> m_cloneStamp;
    std::shared_ptr<panes::SpraySettingsViewController> m_spray;
    std::shared_ptr<panes::ChalkSettingsViewController> m_chalk;
    std::shared_ptr<panes::RecolorSettingsViewController> m_recolor;
    std::shared_ptr<panes::CalligraphyPenSettingsViewController> m_calligraphyPen;

    QPointer<ToolPickerScrollView> m_toolPicker;
    QPointer<QWidget> m_contentView;
    QPointer<QWidget> m_viewControllerContainer;
    QPointer<QWidget> m_toolPickerContainer;
    QPointer<BaseLabel> m_titleLabel;
    platform::Animation::Handle m_fade;
    platform::Animation::Handle m_titlePop;
    bool m_lastChangeFaded = false;
    std::weak_ptr<platform::ViewController> m_shownPane;
};

} // namespace inkora
