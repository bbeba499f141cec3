#pragma once
#include "color/ColorPickerScrollView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Image.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/GestureRecognizer.h"
#include "shell/BaseHelper.h"
#include "shell/helpers/DrawToolUIView.h"

#include <QLabel>
#include <QPointF>
#include <QPushButton>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QUrl>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace inkora {

class DrawToolsViewController;
class SelectedColor;
class SketchbookEntry;
class UIToolbarWrapper;
namespace platform {
class Anchor;
class ViewController;
}

namespace platform {
class NavigationController;
}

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
    // The desktop keys for the bars' commands, on the drawing screen's window:
    // Ctrl+Z undo, Ctrl+Shift+Z and Ctrl+Y redo (only when the button could be
    // pressed), F11 full screen on and off, Escape out of it, Ctrl+plus, Ctrl+minus
    // and Ctrl+0 zoom in, out and to 100 %. Made once; later calls do nothing.
    void installKeyboardShortcuts();
    // A zoom step of the keys: 1 in, -1 out, 0 to 100 %.
    void zoomStep(int direction);
    // The current-tool button (and the swipe-up): opens the tool panel.
    void drawToolTapped();

    // --- the toolbox and its commands ---
    // Opens the toolbox menu (a popup open: only closes the popups).
    void toolsTapped();
    // Runs a command: the current tool is reset for every number; 0 to 12 then log
    // "ToolTapped" with its "Name" and run.
    void toolSelected(int number);
    // The "Name" of a command (empty outside 0 to 12).
    static QString commandName(int number);
    void resetDrawTool();
    void showTutorials();
    // The tutorials page for the width 500 (pad) or 0 (phone).
    static QUrl tutorialsUrl();
    void startText();
    void startEffectAndShowColorFilter(bool showColorFilter);
    void showBlender();
    // Drawing with peers: closes the popups, then the canvas helper starts or leaves the session.
    void showScribbletWithFriends();
    void showCrop();
    void showResize();
    void resizeImageToWidth(int width, int height);
    void startLegendAsTable(bool table);
    void startStylus();

    struct ResizeLimits {
        int minWidth = 0, maxWidth = 0, minHeight = 0, maxHeight = 0, width = 0, height = 0;
    };
    // The resize screen's limits for the canvas as it is (all zero without one).
    ResizeLimits resizeLimits() const;

    // The commands by number, the real ones unless a test puts recorders in.
    std::array<std::function<void()>, 13> toolboxCommands;
    // What resetDrawTool does (the canvas's current tool drops its half-done work).
    std::function<void()> drawToolReset;

    // Seams for the screens of features that are not here yet; each answers or does
    // nothing until its feature replaces it.
    // The image editor on the canvas view itself; false: no editor (nothing changes).
    using CustomEditBlock = std::function<bool(bool flipH, bool flipV, double degrees, const QRectF& crop)>;
    std::function<bool(QWidget* view, const QSizeF& size, CustomEditBlock edit,
                       std::function<void(bool cancelled)> dismissed)>
        showImageEditorWithCustomView;
    // The resize input screen; `done` gets cancelled, width and height.
    std::function<void(const ResizeLimits& limits, const platform::Anchor& anchor,
                       std::function<void(bool cancelled, int width, int height)> done)>
        showResizeInput;
    // The table and legend editor: the stored JSON, a save block for its JSON and the
    // finished view on Done (null when cancelled).
    std::function<void(bool table, const QString& json, std::function<void(const QString& json)> save,
                       std::function<void(QWidget* finalView)> done)>
        showLegendEditor;

    // --- new, start-over and previous drawing ---
    void newTapped();
    void newOptionPicked(int type);
    void showSketchbook();
    void showSketchbookWithBlock(std::function<void(const std::shared_ptr<SketchbookEntry>& entry)> block);
    // Makes the sketchbook document the open drawing, keeping the open one as the
    // previous drawing; false (and nothing changed, the user told) when it cannot.
    bool openSketchbookPage(const QString& documentPath);
    void startOver();
    void confirmStartOverBlank();
    void loadPrevious();
    // Shows the progress indicator and swaps 0.1 s later.
    void confirmLoadPreviousWithRecentPath(const QString& path);
    // The swap itself: the open drawing and the one at `path` change places. False
    // (and both as they were, the user told) when it cannot be done.
    bool swapWithPrevious(const QString& path);

    // The file steps of the swap and of the page opening, for injected failures.
    enum class FileStep {
        SaveCurrent, MoveCurrentAside, MovePreviousIn, OpenPrevious, MoveCurrentToPrevious,
        CopyPage, CheckPage, KeepPrevious, MovePageIn, OpenPage
    };
    static void setFailingFileStepForTesting(std::optional<FileStep> step);

    // --- the layer and picture menu, the image-source picker, the layers screen ---
    void showLayerImageOptions();
    void handlePreCameraActionSheetWithOption(unsigned option, const platform::Anchor& anchor);
    void showImagePickerFromBarButtonItem(const BarItem& item, bool allowBlank);
    void showImagePickerFromRect(const QRectF& rect, QWidget* view, bool allowBlank);
    void showImagePickerFromAnchor(const platform::Anchor& anchor, bool allowBlank);
    void handleImagePickerSource(int source, const platform::Anchor& anchor);
    void startLayers();

    // --- the items of the bars (null before the first build) ---
    BarItem undo() const { return m_undo; }
    BarItem redo() const { return m_redo; }
    BarItem drawTool() const { return m_drawTool; }
    BarItem imageToolsButton() const { return m_imageToolsButton; }
    // An editing mode shows its own image-tools item in its item set and gives the
    // toolbar's own back when it ends.
    void setImageToolsButton(BarItem item) { m_imageToolsButton = std::move(item); }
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

    // --- the tool panel ---
    // Closes the popups and opens the panel: a modal screen on a phone, on a pad a
    // panel sliding up over a dimmed backdrop on the root view.
    void showDrawTool();
    void showDrawToolViewControllerIPad(const std::shared_ptr<platform::NavigationController>& nav,
                                        DrawToolsViewController& panel);
    // The hand-over when the panel closes with Done: settings, the current-tool
    // button, the canvas's tools, then (when asked) the analytics event.
    void drawToolChanged(bool logAnalytics, DrawToolsViewController& panel);
    // Copies the current tool's pane into the settings (memory only).
    static void updateSettingsFromDrawTools(const DrawToolsViewController& panel);
    static void logAnalyticsForDrawTools(const DrawToolsViewController& panel);
    // The analytics name of a tool number (empty outside 0…12).
    static QString analyticsNameForTool(qint64 toolNumber);
    // The open panel and, on a pad, its backdrop (null while none).
    DrawToolsViewController* drawToolsViewController() const { return m_drawTools.lock().get(); }
    DrawToolUIView* drawToolBackdrop() const { return m_drawToolBackdrop; }
    // Where the pad panel rests in a view of that size: centred, 50 points above the
    // bottom edge, never above the top nor wider or taller than the view.
    static QRectF drawToolRestingFrame(const QSizeF& viewSize);
    static constexpr double kDrawToolPanelWidth = 725;
    static constexpr double kDrawToolPanelHeight = 660;
    static constexpr double kDrawToolSlideSeconds = 0.15;

    // The icon pulse runs once per process; tests start a new process here.
    static void resetPulseForTesting();

private:
    void initCommands();
    bool fileStepFails(FileStep step) const;
    void reopenAfterFailure(const QString& path);
    BarItem imageButton(qint64 themeImage, void (ToolHelper::*action)(), double width);
    void showDrawTool(const platform::ConstImagePtr& icon, const SelectedColor* color, bool skipTransparency);
    void updateUndoRedoFromCanvas();
    void closeDrawTool(const std::shared_ptr<platform::NavigationController>& nav, DrawToolsViewController& panel,
                       bool cancelled, bool pad);
    void placeDrawToolPanel();
    QWidget* mainView() const;

    bool m_started = false;
    std::unique_ptr<UIToolbarWrapper> m_toolbar;
    BarItem m_undo, m_redo, m_drawTool, m_imageToolsButton, m_tools, m_statusButton;
    BarItem m_action, m_settingsButton, m_topRightImageButton, m_scribbletButton;
    QPointer<QLabel> m_statusLabel;
    QPointer<platform::SwipeGestureRecognizer> m_swipeUpGesture;
    QPointer<QPushButton> m_exitButton;
    QList<QPointer<QObject>> m_shortcuts;
    QPointer<QObject> m_escapeShortcut;
    QPointer<QWidget> m_iconView;
    std::shared_ptr<bool> m_pulse; // set while the icon pulses; false stops it
    std::optional<QColor> m_swatch;
    ColorPickerScrollView::ToolButtonLook::Kind m_swatchKind = ColorPickerScrollView::ToolButtonLook::Kind::None;
    std::shared_ptr<platform::ViewController> m_sketchbookVC; // the last sketchbook shown
    std::weak_ptr<DrawToolsViewController> m_drawTools;
    std::weak_ptr<platform::NavigationController> m_drawToolsNav;
    QPointer<DrawToolUIView> m_drawToolBackdrop;
    platform::Animation::Handle m_drawToolSlide;
    bool m_drawToolResting = false;
};

} // namespace inkora
