#pragma once
#include "color/ColorPickerScrollView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Image.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/GestureRecognizer.h"
#include "shell/BaseHelper.h"

#include <QLabel>
#include <QPointF>
#include <QPushButton>
#include <QPointer>

#include <memory>
#include <optional>

namespace inkora {

class SelectedColor;
class UIToolbarWrapper;

// The two bars of the drawing screen: the bottom toolbar (undo, redo, current
// tool, layers and pictures, toolbox, and on a pad the status text) and the
// navigation bar (share, settings, new drawing, the application icon and the
// application name). The bars are built on every theme change and on leaving
// full-screen mode, never before the first theme notification.
class ToolHelper : public BaseHelper {
    Q_OBJECT
public:
    using BarItem = platform::BarButtonItem::Ptr;

    explicit ToolHelper(MainViewController* vc);
    ~ToolHelper() override;

    // Hides the drawing screen's back button and starts following the theme.
    void start();
    bool isStarted() const { return m_started; }

    // The item-set stack over the main navigation controller's toolbar (null
    // until the bars are built); editing modes push their own sets onto it.
    UIToolbarWrapper* toolbar() const { return m_toolbar.get(); }

    // Builds the toolbar, then the navigation bar.
    void setupToolbar();
    void setupNavigationBar();
    // The title label: the text in the product's title font and colour, sized to fit.
    static QLabel* navigationBarLabel(const QString& text, double size);

    // Redraws the current-tool button from the settings.
    void updateCurrentDrawToolButton();
    // Shows the icon on the current-tool button without a colour swatch.
    void updateDrawToolImage(const platform::ConstImagePtr& image);

    void themeChanged(const platform::Notification& notification);
    // Zooming limits, edge padding and grid follow the settings.
    void refreshFromSettings();

    void setUndoEnabled(bool on);
    void setRedoEnabled(bool on);
    bool undoEnabled() const;
    bool redoEnabled() const;

    // --- commands of the bars ---
    void undoTapped();
    void redoTapped();
    void actionTapped();
    void settingsTapped();
    void layersTapped();
    void scribbletButtonTapped();
    void swipedUp();
    void goFullScreen();
    // `touch` in the main view's coordinates.
    void fullScreenPan(const QPointF& touch);
    void exitFullScreen();
    // Commands whose screens belong to other features: the tool panel, the
    // toolbox and the new-drawing choice. Until those are here they show nothing.
    void drawToolTapped();
    // The colour and size of the current tool, picked in a small popup at the
    // current-tool button until the tool panel is in; the popup while it is open.
    void showColorAndSizePicker();
    platform::ViewController* colorAndSizePicker() const { return m_colorAndSize.get(); }
    void toolsTapped();
    // Drawing with peers: closes the popups, then the canvas helper starts or leaves the session.
    void showScribbletWithFriends();
    void newTapped();

    // --- the items of the bars (null before the first build) ---
    BarItem undo() const { return m_undo; }
    BarItem redo() const { return m_redo; }
    BarItem drawTool() const { return m_drawTool; }
    BarItem imageToolsButton() const { return m_imageToolsButton; }
    BarItem tools() const { return m_tools; }
    BarItem statusButton() const { return m_statusButton; }
    BarItem action() const { return m_action; }
    BarItem settingsButton() const { return m_settingsButton; }
    BarItem topRightImageButton() const { return m_topRightImageButton; }
    BarItem scribbletButton() const { return m_scribbletButton; }
    QLabel* statusLabel() const { return m_statusLabel; }
    platform::SwipeGestureRecognizer* swipeUpGesture() const { return m_swipeUpGesture; }
    // The full-screen exit button while full-screen mode is on.
    QPushButton* exitFullScreenButton() const { return m_exitButton; }
    bool isFullScreen() const { return !m_exitButton.isNull(); }
    // Whether the application icon is pulsing now.
    bool isIconPulsing() const;

    // The swatch the current-tool button shows (none without a colour).
    std::optional<QColor> drawToolSwatch() const { return m_swatch; }
    // What the current-tool button shows behind its icon.
    ColorPickerScrollView::ToolButtonLook::Kind drawToolSwatchKind() const { return m_swatchKind; }

    // The icon pulse runs once per process; tests start a new process here.
    static void resetPulseForTesting();

private:
    std::shared_ptr<platform::ViewController> m_colorAndSize;
    BarItem imageButton(qint64 themeImage, void (ToolHelper::*action)(), double width);
    void showDrawTool(const platform::ConstImagePtr& icon, const SelectedColor* color, bool skipTransparency);
    void updateUndoRedoFromCanvas();
    QWidget* mainView() const;

    bool m_started = false;
    std::unique_ptr<UIToolbarWrapper> m_toolbar;
    BarItem m_undo, m_redo, m_drawTool, m_imageToolsButton, m_tools, m_statusButton;
    BarItem m_action, m_settingsButton, m_topRightImageButton, m_scribbletButton;
    QPointer<QLabel> m_statusLabel;
    QPointer<platform::SwipeGestureRecognizer> m_swipeUpGesture;
    QPointer<QPushButton> m_exitButton;
    QPointer<QWidget> m_iconView;
    std::shared_ptr<bool> m_pulse; // set while the icon pulses; false stops it
    std::optional<QColor> m_swatch;
    ColorPickerScrollView::ToolButtonLook::Kind m_swatchKind = ColorPickerScrollView::ToolButtonLook::Kind::None;
};

} // namespace inkora
