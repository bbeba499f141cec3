/*
 * Builds the bottom toolbar and the navigation bar of the drawing screen, and turns presses, keys
 * and gestures on them into calls on the canvas, the popups and the other helpers. start()
 * installs the shortcuts and listens for theme changes; setupToolbar() creates the buttons and
 * ends by building the navigation bar. The bars are rebuilt whole after a theme change and after
 * leaving full screen, so state kept in a button, such as whether undo is enabled, has to be read
 * from the canvas again. Callbacks hold a QPointer to the helper, because buttons, shortcuts and
 * animations can outlive it.
 */
#include "shell/helpers/ToolHelper.h"
#include "shell/helpers/InsertHelper.h"

#include "shell/helpers/ShareHelper.h"

#include "shell/helpers/EffectHelper.h"

#include "canvas/DrawableImageView.h"
#include "color/ColorPickerScrollView.h"
#include "base/SelectedColor.h"
#include "effects/ImageEditorViewController.h"
#include "effects/ImageToolsViewController.h"
#include "effects/ResizeInputViewController.h"
#include "platform/graphics/Geometry.h"
#include "base/Analytics.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/Anchor.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/Bars.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/ViewAutoresizing.h"
#include "platform/uikit/ViewHelpers.h"
#include "settings/AppConstants.h"
#include "shell/SettingsViewController.h"
#include "settings/Theme.h"
#include "settings/UserSettings.h"
#include "shell/MainViewController.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/EffectHelper.h"
#include "ui/ImageScrollView.h"
#include "tools/ToolTable.h"
#include "base/DeviceHardware.h"
#include "base/FreeFunctions.h"
#include "ui/Helpers.h"
#include "ui/PickerScrollView.h"
#include "ui/PopupManager.h"
#include "ui/TransparentViews.h"
#include "ui/UIToolbarWrapper.h"
#include "ui/ViewControllerExtensions.h"

#include <QKeySequence>
#include <QShortcut>
#include "ui/WebViewViewController.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace inkora {

namespace {

using platform::BarButtonItems;

// Theme image ids of the bars' icons.
enum : qint64 {
    kThemeImageLayers = 51,
    kThemeImageUndo = 14,
    kThemeImageRedo = 15,
    kThemeImageToolbox = 16,
    kThemeImageBrush = 1,
    kThemeImageIconShare = 83,
    kThemeImageIconSettings = 82,
    kThemeImageIconNew = 86,
};

// The pulse of the application icon starts at most once per process.
bool g_pulseStarted = false;

// The y of the exit button's centre while it is out of sight and while it shows.
constexpr double kExitHiddenY = -32;
// Both values are centres, not top edges. With a side of 64, a centre at -32 puts the button from
// -64 to 0, just above the view, and a centre at 40 puts it from 8 to 72.
constexpr double kExitShownY = 40;
constexpr double kExitSide = 64;
constexpr double kFullScreenDuration = 0.33;
// The exit button keeps its centre this far from every edge of the main view.
constexpr double kPanMargin = 40;

// The holder view of an image bar item (first child of its custom view) and the
// icon's image view (first child of the holder).
QWidget* holderOf(const platform::BarButtonItem::Ptr& item)
{
    // Null comes back for a missing item, for an item without a custom view and for a custom view
    // without children, so callers have to test the result.
    QWidget* custom = item ? item->customView() : nullptr;
    if (!custom)
        return nullptr;
    const auto children = custom->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    return children.isEmpty() ? nullptr : children.first();
}

QLabel* iconViewOf(const platform::BarButtonItem::Ptr& item)
{
    // Relies on the nesting of an image item: custom view, then holder, then labels. Only direct
    // children are searched at each level, so a label deeper inside the holder is not mistaken for
    // the icon.
    QWidget* holder = holderOf(item);
    if (!holder)
        return nullptr;
    const auto children = holder->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    // The holder can also carry a label named "swatch", which is passed over so that the caller
    // gets the icon whatever the order of the children.
    for (QLabel* label : children) {
        if (label->objectName() != QLatin1String("swatch"))
            return label;
    }
    return nullptr;
}

// The opacity a view is drawn with (1 without an effect).
void setAlpha(QWidget* w, double alpha)
{
    if (!w)
        return;
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
    // At full opacity the effect is removed instead of being set to 1, so the view is painted
    // directly again and not through an offscreen picture. Qt deletes the old effect when it is
    // replaced by null, so the pointer must not be used after this.
    if (alpha >= 1.0) {
        if (effect)
            w->setGraphicsEffect(nullptr);
        return;
    }
    // A view has room for one graphics effect. If it carries one of another kind, the cast above
    // gives null and the new opacity effect takes its place; otherwise the existing opacity effect
    // is reused for the next value.
    if (!effect) {
        effect = new QGraphicsOpacityEffect(w);
        w->setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
}

} // namespace

ToolHelper::ToolHelper(MainViewController* vc) : BaseHelper(vc)
{
    initCommands();
}

// The pulse flag is shared with the running animation, so clearing it here is what stops the
// icon's cycle once the helper is gone. The exit button is a child of the main view and would stay
// on screen if it were not deleted here.
ToolHelper::~ToolHelper()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    if (m_pulse)
        *m_pulse = false;
    delete m_statusLabel.data();
    delete m_exitButton.data();
}

QWidget* ToolHelper::mainView() const
{
    return vc()->view();
}

// Does not build the bars; that is left to setupToolbar(). The observer registered here is keyed
// by this helper, and the destructor removes it by the same key.
void ToolHelper::start()
{
    m_started = true;
    installKeyboardShortcuts();
    vc()->navigationItem().setHidesBackButton(true);
    platform::NotificationCenter::defaultCenter().addObserver(
        kNotificationAppThemeChanged, this, [this](const platform::Notification& n) { themeChanged(n); });
}

// --- keys ----------------------------------------------------------------------

void ToolHelper::installKeyboardShortcuts()
{
    QWidget* host = mainView();
    // A second call adds nothing, since two shortcuts with the same keys in one window are
    // ambiguous to Qt and neither would fire its activated signal.
    if (!host || !m_shortcuts.isEmpty())
        return;
    QPointer<ToolHelper> self = this;
    auto add = [this, host](const QKeySequence& keys, std::function<void()> action) {
        auto* shortcut = new QShortcut(keys, host);
        // Window context lets the keys work whichever widget of the window has the focus. Without
        // auto-repeat a held key acts once, so holding Ctrl+Z takes back one step and not a whole
        // run of them.
        shortcut->setContext(Qt::WindowShortcut);
        shortcut->setAutoRepeat(false);
        // The shortcut is its own context object, so the connection goes when the main view
        // deletes the shortcut. The helper may go earlier, which is why the actions test their
        // QPointer first.
        QObject::connect(shortcut, &QShortcut::activated, shortcut, std::move(action));
        m_shortcuts.append(shortcut);
        return shortcut;
    };
    // The keys do what the buttons do, and only when a button could be pressed.
    auto undo = [self] {
        if (self && self->undoEnabled())
            self->undoTapped();
    };
    auto redo = [self] {
        if (self && self->redoEnabled())
            self->redoTapped();
    };
    // Undo and redo read the enabled state of the toolbar buttons, so before setupToolbar() has
    // made these buttons the keys do nothing.
    add(QKeySequence(Qt::CTRL | Qt::Key_Z), undo);
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), redo);
    add(QKeySequence(Qt::CTRL | Qt::Key_Y), redo);
    add(QKeySequence(Qt::Key_F11), [self] {
        if (!self)
            return;
        if (self->isFullScreen())
            self->exitFullScreen();
        else
            self->goFullScreen();
    });
    // Escape belongs to popups and fields except while the screen is full.
    QShortcut* escape = add(QKeySequence(Qt::Key_Escape), [self] {
        if (self)
            self->exitFullScreen();
    });
    // A disabled shortcut leaves the key to the focused widget. goFullScreen() switches this one
    // on and exitFullScreen() switches it off, so it is kept in a member of its own beside the
    // list.
    escape->setEnabled(false);
    m_escapeShortcut = escape;
    // Plus and equal both zoom in, because on many keyboards the plus sign shares a key with the
    // equal sign and needs Shift.
    add(QKeySequence(Qt::CTRL | Qt::Key_Plus), [self] { if (self) self->zoomStep(1); });
    add(QKeySequence(Qt::CTRL | Qt::Key_Equal), [self] { if (self) self->zoomStep(1); });
    add(QKeySequence(Qt::CTRL | Qt::Key_Minus), [self] { if (self) self->zoomStep(-1); });
    add(QKeySequence(Qt::CTRL | Qt::Key_0), [self] { if (self) self->zoomStep(0); });
}

// A positive direction zooms in, a negative one zooms out and 0 goes to one image pixel per device
// pixel. From a scale of 1, a step in gives 1.25 and a step out from there gives 1 again. With a
// screen scale of 2, direction 0 sets 0.5; a screen scale below 1 counts as 1. Nothing happens
// while no image scroll view is in place.
void ToolHelper::zoomStep(int direction)
{
    ZoomingScrollView* zooming = vc()->scrollView();
    auto* scroll = zooming ? dynamic_cast<ImageScrollView*>(zooming->widget()) : nullptr;
    if (!scroll)
        return;
    // The same step as a notch of Ctrl+wheel.
    const double target = direction > 0 ? scroll->zoomScale() * 1.25
                        : direction < 0 ? scroll->zoomScale() / 1.25
                                        : 1.0 / std::max(1.0, platform::DeviceProfile::current().screenScale);
    scroll->setZoomScale(target);
}

// --- building ------------------------------------------------------------------

ToolHelper::BarItem ToolHelper::imageButton(qint64 themeImage, void (ToolHelper::*action)(), double width)
{
    // The action is a pointer to a member function and is called through the guarded pointer, so a
    // press that arrives after the helper is gone is ignored.
    QPointer<ToolHelper> self = this;
    return Helpers::barItemWithImage(
        GetThemeImage(themeImage),
        [self, action](platform::BarButtonItem&) {
            if (self)
                (self.data()->*action)();
        },
        width);
}

// The order matters: the buttons and the status label must exist before the calls at the end that
// fill them with the current tool, the status text and the undo state. It may run many times; what
// an earlier run left behind, such as the label and the swipe recogniser, is deleted on the way.
void ToolHelper::setupToolbar()
{
    platform::NavigationController* nav = vc()->navigationController();
    const bool pad = DeviceHardware::isIPad();

    // The new wrapper is constructed on the navigation controller before the assignment destroys
    // the previous one, so for a moment both exist.
    m_toolbar = std::make_unique<UIToolbarWrapper>(nav);

    const double width = pad ? 70 : 54;
    m_imageToolsButton = imageButton(kThemeImageLayers, &ToolHelper::layersTapped, width);
    m_undo = imageButton(kThemeImageUndo, &ToolHelper::undoTapped, width);
    m_redo = imageButton(kThemeImageRedo, &ToolHelper::redoTapped, width);
    m_tools = imageButton(kThemeImageToolbox, &ToolHelper::toolsTapped, width);
    m_drawTool = imageButton(kThemeImageBrush, &ToolHelper::drawToolTapped, width);

    // Only the newest status label is ever written, so an earlier one goes.
    delete m_statusLabel.data();
    auto* label = new QLabel;
    m_statusLabel = label;
    label->setFont(GetThemeFontOfSize(16));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (!pad) {
        // A strip over the top of the screen, shown by the canvas helper while zooming.
        QWidget* host = nav ? nav->view() : mainView();
        label->setParent(host);
        label->setAlignment(Qt::AlignCenter);
        label->setAutoFillBackground(true);
        QPalette palette = label->palette();
        palette.setColor(QPalette::Window, QColor(0, 0, 0, int(std::lround(0.7 * 255))));
        palette.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(palette);
        label->setGeometry(0, 0, host ? host->width() : 0, 30);
        ViewAutoresizing::setMask(label, ViewAutoresizing::FlexibleWidth);
        if (host)
            ViewAutoresizing::follow(host);
        // The strip starts both transparent and hidden, so whoever shows it has to make it visible
        // and raise its opacity.
        setAlpha(label, 0.0);
        label->hide();
        label->raise();
    } else {
        QPalette palette = label->palette();
        if (auto c = GetThemeLabelColor())
            palette.setColor(QPalette::WindowText, c->toQColor());
        label->setPalette(palette);
        label->setMinimumWidth(160);
        // Off the window's edge by the bar's own margin, one height whatever it says.
        label->setContentsMargins(18, 0, 0, 0);
        label->setFixedHeight(label->fontMetrics().height() + 8);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    m_statusButton = platform::BarButtonItem::withCustomView(label);
    if (!pad)
        label->setParent(nav ? nav->view() : mainView()); // the item must not take the strip into the bar

    BarButtonItems items;
    if (pad) {
        items = {Helpers::fixedSpaceWithWidth(-10), m_statusButton, Helpers::flexSpace(), m_undo, m_redo,
                 m_drawTool,  m_imageToolsButton, m_tools, Helpers::flexSpace()};
    } else {
        items = {Helpers::flexSpace(),    m_undo, Helpers::flexSpace(), m_redo,  Helpers::flexSpace(), m_drawTool,
                 Helpers::flexSpace(), m_imageToolsButton, Helpers::flexSpace(), m_tools, Helpers::flexSpace()};
    }
    m_toolbar->replaceWithItems(items, true);

    if (platform::Toolbar* bar = m_toolbar->toolbar()) {
        auto* swipe = new platform::SwipeGestureRecognizer;
        swipe->direction = platform::SwipeGestureRecognizer::Up;
        QPointer<ToolHelper> self = this;
        swipe->addTarget([self](platform::GestureRecognizer&) {
            if (self)
                self->swipedUp();
        });
        delete m_swipeUpGesture.data(); // the previous build's recogniser
        platform::addGestureRecognizer(bar, swipe);
        m_swipeUpGesture = swipe;
    }

    updateCurrentDrawToolButton();
    // The status text is written by the canvas helper; the undo state comes
    // from the canvas as it is now.
    if (DrawHelper* draw = vc()->drawHelper())
        draw->updateStatusLabelWithDrawInfo();
    updateUndoRedoFromCanvas();

    setupNavigationBar();
}

// Without a draw helper or a canvas both buttons are turned off. It is called after a rebuild of
// the toolbar, whose new buttons know nothing of the old state, and right after an undo or a redo.
void ToolHelper::updateUndoRedoFromCanvas()
{
    DrawableImageView* canvas = vc()->drawHelper() ? vc()->drawHelper()->drawableImage() : nullptr;
    setUndoEnabled(canvas && canvas->canUndo());
    setRedoEnabled(canvas && canvas->canRedo());
}

// The caller gets a label without a parent, already sized to its text. Plain text format keeps
// characters such as < in the text from being read as markup.
QLabel* ToolHelper::navigationBarLabel(const QString& text, double size)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TranslucentBackground);
    // A style sheet, so that the bar's own title colour does not reach the label.
    label->setStyleSheet(QStringLiteral("QLabel { color: rgba(72, 145, 180, 255); background: transparent; }"));
    QFont font(QStringLiteral("ChalkboardSE-Regular"));
    font.setPointSizeF(size);
    label->setFont(font);
    label->adjustSize();
    return label;
}

void ToolHelper::setupNavigationBar()
{
    platform::NavigationController* nav = vc()->navigationController();
    const bool pad = DeviceHardware::isIPad();
    const bool sibling = AppConstants::appIsPictavo();
    // Callbacks of the old icon still hold the old flag, so it is cleared before the member lets
    // go of it. After the reset alone they would go on pulsing, with nothing left here to stop
    // them.
    if (m_pulse)
        *m_pulse = false; // a rebuilt icon does not pulse
    m_pulse.reset();
    m_iconView = nullptr;
    m_scribbletButton.reset();
    // The news button exists only in the main application. In the sibling one m_scribbletButton
    // and m_iconView stay null, and the layouts below leave the button out.
    if (!sibling) {
        QPointer<ToolHelper> self = this;
        m_scribbletButton = Helpers::barItemWithImage(
            KRIMG(QStringLiteral("inkoraicon.png")),
            [self](platform::BarButtonItem&) {
                if (self)
                    self->scribbletButtonTapped();
            },
            44);
        if (QLabel* icon = iconViewOf(m_scribbletButton)) {
            m_iconView = icon;
            // Round the icon: its pixmap is clipped to a circle.
            const QPixmap source = icon->pixmap();
            if (!source.isNull()) {
                QPixmap round(source.size());
                round.setDevicePixelRatio(source.devicePixelRatio());
                round.fill(Qt::transparent);
                QPainter p(&round);
                p.setRenderHint(QPainter::Antialiasing);
                QPainterPath clip;
                // The painter works in logical units because the pixmap has a device pixel ratio.
                // A picture of 88 pixels at ratio 2 is 44 units wide, so the circle has to be 44
                // wide too; one of 88 would clip only a corner.
                const QSizeF logical = QSizeF(source.size()) / source.devicePixelRatio();
                clip.addEllipse(QRectF(QPointF(0, 0), logical));
                p.setClipPath(clip);
                p.drawPixmap(0, 0, source);
                // Painting has to be finished before the pixmap is handed to the label, because a
                // pixmap should not be copied while a painter is still active on it.
                p.end();
                icon->setPixmap(round);
            }
            platform::view::setCornerRadius(icon, icon->width() / 2.0);
            if (AppConstants::newVersion() && !g_pulseStarted) {
                // Set before the first cycle, and left set when the bar is rebuilt. A theme change
                // in the middle of the pulse therefore ends it for the rest of the process.
                g_pulseStarted = true;
                // The flag is shared by the helper and the animation callbacks. Writing false to
                // it from the helper ends the cycle at its next step, without a handle on the
                // animation itself.
                auto pulse = std::make_shared<bool>(true);
                m_pulse = pulse;
                QPointer<QWidget> target = icon;
                // Full opacity to transparent and back, 2 s a cycle, until stopped.
                std::shared_ptr<std::function<void()>> cycle = std::make_shared<std::function<void()>>();
                // The function must not hold itself by a strong pointer: it would then keep itself
                // alive for ever. The weak one is locked only when the next round is due.
                std::weak_ptr<std::function<void()>> weakCycle = cycle;
                *cycle = [pulse, target, weakCycle] {
                    if (!*pulse || !target)
                        return;
                    platform::Animation::keyframes(
                        2.0, {{0.0, 1.0}, {0.5, 0.0}, {1.0, 1.0}},
                        [pulse, target](double v) {
                            if (*pulse && target)
                                setAlpha(target, v);
                        },
                        [pulse, target, weakCycle](bool) {
                            if (!*pulse || !target) {
                                // A cycle that was stopped may have left the icon partly
                                // transparent, so full opacity is put back if the icon still
                                // exists.
                                if (target)
                                    setAlpha(target, 1.0);
                                return;
                            }
                            // With animations made immediate a cycle never ends.
                            if (platform::Animation::isImmediate())
                                return;
                            // The next round is started from the completion of this one, so the
                            // pulse is a chain of two-second animations with the flag tested
                            // between them.
                            if (auto next = weakCycle.lock())
                                (*next)();
                        });
                };
                // The cycle is kept by the icon for as long as the icon lives.
                QObject::connect(icon, &QObject::destroyed, [cycle] { *cycle = nullptr; });
                (*cycle)();
            }
        }
    }
    m_action = imageButton(kThemeImageIconShare, &ToolHelper::actionTapped, 44);
    m_settingsButton = imageButton(kThemeImageIconSettings, &ToolHelper::settingsTapped, 44);
    m_topRightImageButton = imageButton(kThemeImageIconNew, &ToolHelper::newTapped, 44);

    QLabel* title = navigationBarLabel(AppConstants::appName(), 22);
    auto* doubleTap = new platform::TapGestureRecognizer;
    doubleTap->numberOfTapsRequired = 2;
    QPointer<ToolHelper> self = this;
    doubleTap->addTarget([self](platform::GestureRecognizer&) {
        if (self)
            self->goFullScreen();
    });
    platform::addGestureRecognizer(title, doubleTap);
    platform::view::setUserInteractionEnabled(title, true);

    platform::NavigationItem& navItem = vc()->navigationItem();
    navItem.setTitleView(title);

    BarButtonItems left;
    BarButtonItems right;
    // Without a navigation controller, or with a bar that asks for less, the height is 44.
    const double barHeight = nav ? std::max(44, nav->navigationBar()->sizeHint().height()) : 44;
    if (pad) {
        left = {m_action, Helpers::fixedSpaceWithWidth(24), m_settingsButton};
        if (sibling)
            right = {m_topRightImageButton};
        else
            right = {m_topRightImageButton, Helpers::fixedSpaceWithWidth(24), m_scribbletButton};
    } else if (DeviceHardware::isPhone4_7Inch()) {
        left = {m_action, m_settingsButton, Helpers::flexSpace()};
        if (sibling)
            right = {m_topRightImageButton, Helpers::flexSpace()};
        else
            right = {m_topRightImageButton, m_scribbletButton, Helpers::flexSpace()};
    } else {
        // On the remaining phones the two icons of a side share one transparent bar 110 wide,
        // which goes into the navigation item as a single custom view. The wider layouts above
        // hand over the buttons one by one.
        auto* leftBar = new TransparentUIToolbar;
        leftBar->setFixedSize(110, int(barHeight));
        leftBar->setForceWidth(110);
        leftBar->setItems({m_action, Helpers::fixedSpaceWithWidth(-8), m_settingsButton});
        left = {Helpers::fixedSpaceWithWidth(-30), platform::BarButtonItem::withCustomView(leftBar)};
        if (sibling) {
            right = {Helpers::fixedSpaceWithWidth(-14), m_topRightImageButton};
        } else {
            auto* rightBar = new TransparentUIToolbar;
            rightBar->setFixedSize(110, int(barHeight));
            rightBar->setItems({Helpers::fixedSpaceWithWidth(-10), m_scribbletButton, Helpers::fixedSpaceWithWidth(-8),
                                m_topRightImageButton});
            right = {Helpers::fixedSpaceWithWidth(-30), platform::BarButtonItem::withCustomView(rightBar)};
        }
    }
    navItem.setLeftBarButtonItems(left);
    navItem.setRightBarButtonItems(right);
}

// False as well once the icon is destroyed, even if nobody has cleared the flag.
bool ToolHelper::isIconPulsing() const
{
    return m_pulse && *m_pulse && m_iconView;
}

void ToolHelper::resetPulseForTesting()
{
    g_pulseStarted = false;
}

// --- the current-tool button -------------------------------------------------

void ToolHelper::updateCurrentDrawToolButton()
{
    // An unknown tool number leaves the button as it was. row->color is a pointer to a member
    // function of the settings, null for a tool without a colour of its own; the address passed on
    // is that of the object the settings return by reference.
    const ToolRow* row = toolRowForNumber(settings().currentTool());
    if (!row)
        return;
    const SelectedColor* color = row->color ? &(settings().*(row->color))() : nullptr;
    showDrawTool(GetThemeImage(row->iconImageId), color, row->skipTransparency);
}

void ToolHelper::updateDrawToolImage(const platform::ConstImagePtr& image)
{
    // Shows the given picture alone: with no colour passed, nothing is asked to be painted behind
    // it.
    showDrawTool(image, nullptr, true);
}

// The colour strip paints the button: the icon, and behind it the rounded
// thumbnail of the strip entry, the image colour or the plain colour.
void ToolHelper::showDrawTool(const platform::ConstImagePtr& icon, const SelectedColor* color, bool skipTransparency)
{
    // m_swatchKind and m_swatch record what was painted behind the icon. The colour is emptied
    // first, so it stays unset unless the strip reports a plain colour, and a value from the
    // previous tool cannot linger.
    const auto look = ColorPickerScrollView::updateDrawToolImage(icon, m_drawTool, color, skipTransparency);
    m_swatch.reset();
    m_swatchKind = look.kind;
    if (look.plain)
        m_swatch = look.plain->toQColor();
}

// --- theme and settings --------------------------------------------------------

void ToolHelper::themeChanged(const platform::Notification& notification)
{
    // The icons and the label colours are read from the theme only while the bars are built, so
    // the bars are built anew instead of being recoloured.
    setupToolbar();
    const qint64 theme = ThemeNumberOf(notification);
    PickerScrollView::setHighlightColor(theme == kThemeLight ? platform::Color::rgb(0.2, 0.6, 0.2, 1.0)
                                                             : platform::Color::yellowColor());
    settings().setCurrentTheme(theme);
    if (auto background = GetThemeBackgroundColor())
        platform::view::setBackgroundColor(mainView(), background->toQColor());
}

// Brings the open drawing in line with the settings once their screen has closed.
void ToolHelper::refreshFromSettings()
{
    auto* scroll = vc()->scrollView() ? qobject_cast<ImageScrollView*>(vc()->scrollView()->widget()) : nullptr;
    const bool allow = settings().allowZoomingOut();
    if (scroll) {
        // The order counts: first the new rule, then the limits that follow from it, and only then
        // the current zoom against the new minimum. If zooming out is no longer allowed and the
        // minimum rises from 0.5 to 1, a drawing shown at 0.6 is brought to 1. An unchanged
        // setting leaves the zoom alone.
        if (allow != scroll->allowZoomingOut()) {
            scroll->setAllowZoomingOut(allow);
            scroll->setMaxMinZoomScalesForBounds();
            if (scroll->zoomScale() < scroll->minimumZoomScale())
                scroll->setZoomScale(scroll->minimumZoomScale(), true);
        }
        scroll->setPadEdges(!allow);
    }
    if (DrawableImageView* canvas = vc()->drawHelper() ? vc()->drawHelper()->drawableImage() : nullptr)
        canvas->setGridMode(int(settings().gridMode()));
}

// --- undo and redo -------------------------------------------------------------

void ToolHelper::setUndoEnabled(bool on)
{
    // Before the toolbar is built there is no button and the call is dropped. The button itself
    // holds the state; undoEnabled() reads it back, so the keys and the button agree. Half opacity
    // is what the user sees of it.
    if (!m_undo)
        return;
    m_undo->setEnabled(on);
    setAlpha(m_undo->customView(), on ? 1.0 : 0.5);
}

void ToolHelper::setRedoEnabled(bool on)
{
    if (!m_redo)
        return;
    m_redo->setEnabled(on);
    setAlpha(m_redo->customView(), on ? 1.0 : 0.5);
}

bool ToolHelper::undoEnabled() const
{
    return m_undo && m_undo->isEnabled();
}

bool ToolHelper::redoEnabled() const
{
    return m_redo && m_redo->isEnabled();
}

void ToolHelper::undoTapped()
{
    // While a popup is open, the tap only closes it and the drawing stays as it is; a second tap
    // is needed to undo.
    auto& popups = PopupManager::sharedInstance();
    if (popups.isPopupVisible()) {
        popups.dismissPopupsAnimated(true);
        return;
    }
    DrawableImageView* canvas = vc()->drawHelper() ? vc()->drawHelper()->drawableImage() : nullptr;
    if (!canvas || !canvas->canAttemptUndoOrRedo())
        return; // the undo buffer is still writing: dropped
    popups.dismissPopupsAnimated(true);
    canvas->undo();
    // The canvas helper reports the new state as well; the buttons need not wait for it.
    updateUndoRedoFromCanvas();
}

void ToolHelper::redoTapped()
{
    // Follows the same rules as undoTapped(): an open popup takes the tap, and a canvas that
    // cannot accept the step now drops it without queueing it.
    auto& popups = PopupManager::sharedInstance();
    if (popups.isPopupVisible()) {
        popups.dismissPopupsAnimated(true);
        return;
    }
    DrawableImageView* canvas = vc()->drawHelper() ? vc()->drawHelper()->drawableImage() : nullptr;
    if (!canvas || !canvas->canAttemptUndoOrRedo())
        return;
    popups.dismissPopupsAnimated(true);
    canvas->redo();
    // The canvas helper reports the new state as well; the buttons need not wait for it.
    updateUndoRedoFromCanvas();
}

// --- the other commands --------------------------------------------------------

void ToolHelper::actionTapped()
{
    auto& popups = PopupManager::sharedInstance();
    if (popups.isPopupVisible()) {
        popups.dismissPopupsAnimated(true);
        return;
    }
    // Without a share helper the tap does nothing.
    if (ShareHelper* share = vc()->shareHelper())
        share->startShareWithImage(nullptr);
}

void ToolHelper::settingsTapped()
{
    auto screen = platform::ViewController::create<SettingsViewController>();
    QPointer<ToolHelper> self = this;
    // The settings are applied in the completion of the dismissal, not when the button is pressed,
    // and only if the helper still exists then.
    screen->setDismissed([self](BaseTableViewController& s, bool) {
        QPointer<platform::ViewController> which = &s;
        PopupManager::sharedInstance().dismissViewController(which.data(), true, [self] {
            if (self)
                self->refreshFromSettings();
        });
    });
    PopupManager::sharedInstance().presentViewController(screen, platform::localized(QStringLiteral("Settings")), true);
}

void ToolHelper::layersTapped()
{
    auto& popups = PopupManager::sharedInstance();
    if (popups.isPopupVisible()) {
        popups.dismissPopupsAnimated(true);
        return;
    }
    showLayerImageOptions();
}

void ToolHelper::scribbletButtonTapped()
{
    const QUrl url(QStringLiteral("%1/InkoraWhatsNew?app=1&width=%2")
                       .arg(AppConstants::appWebLink())
                       .arg(DeviceHardware::isIPad() ? 500 : 0));
    // The translated title carries the placeholder %@, which Qt does not fill in by itself, so it
    // is replaced by the application's name here.
    const QString title = platform::localized(QStringLiteral("Label_News")).replace(QStringLiteral("%@"),
                                                                                    AppConstants::appName());
    auto page = platform::ViewController::create<WebViewViewController>(url, title);
    page->setAnalyticsKey(QStringLiteral("WhatsNew"));
    page->setOpenInSafariStrings({QStringLiteral("paypal")});
    // A Done button on the left of the page's bar.
    auto done = ViewControllerExtensions::addDoneButton(*page);
    page->navigationItem().setRightBarButtonItems({});
    page->navigationItem().setLeftBarButtonItem(done);
    page->setDismissed([](BaseViewController& screen, bool) {
        PopupManager::sharedInstance().dismissViewController(&screen, true);
    });
    PopupManager::sharedInstance().presentViewController(page, title, true);
    // Opening the news ends the pulse. The cleared flag keeps the running animation from writing
    // further values, so the icon would stay as faint as it was at that moment; full opacity is
    // therefore set at once.
    if (m_pulse)
        *m_pulse = false;
    if (m_iconView)
        setAlpha(m_iconView, 1.0);
}

void ToolHelper::swipedUp()
{
    // The swipe is a second way to the draw tool button. It is ignored while the toolbar is
    // stacked, when other items may stand in place of the ones built here.
    if (settings().swipeUpToShowDrawTools() && m_toolbar && !m_toolbar->stacked())
        drawToolTapped();
}

// --- full screen ---------------------------------------------------------------

void ToolHelper::goFullScreen()
{
    // The exit button marks the mode. It lives until the closing animation of exitFullScreen() has
    // ended, so a request during that time is ignored too, and it returns before Escape is
    // enabled.
    if (m_exitButton)
        return;
    if (auto* escape = qobject_cast<QShortcut*>(m_escapeShortcut.data()))
        escape->setEnabled(true);
    QWidget* main = mainView();
    auto* button = new QPushButton(main);
    m_exitButton = button;
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(int(kExitSide), int(kExitSide));
    if (auto image = KRIMG(QStringLiteral("exit_full_screen.png"))) {
        button->setIcon(QIcon(QPixmap::fromImage(image->uprightQImage())));
        button->setIconSize(QSize(int(kExitSide), int(kExitSide)));
    }
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    auto centreAt = [button](const QPointF& c) {
        // move() takes the top-left corner, so half the side is taken off: in a view 400 wide the
        // centre (200, -32) becomes the corner (168, -64).
        button->move(int(std::lround(c.x() - kExitSide / 2)), int(std::lround(c.y() - kExitSide / 2)));
    };
    const double x = main->width() / 2.0;
    centreAt(QPointF(x, kExitHiddenY));
    ViewAutoresizing::setMask(button, ViewAutoresizing::FlexibleLeftMargin | ViewAutoresizing::FlexibleRightMargin |
                                          ViewAutoresizing::FlexibleTopMargin | ViewAutoresizing::FlexibleBottomMargin);
    ViewAutoresizing::follow(main);
    button->show();
    button->raise();

    QPointer<ToolHelper> self = this;
    // A drag moves the button; a press without a drag leaves full-screen mode.
    auto* pan = new platform::PanGestureRecognizer;
    pan->addTarget([self](platform::GestureRecognizer& g) {
        if (!self || !self->m_exitButton)
            return;
        self->m_exitButton->setProperty("dragged", true);
        self->fullScreenPan(g.locationInView(self->mainView()));
    });
    platform::addGestureRecognizer(button, pan);
    // A click is also reported when the button is released after a drag. The press clears the
    // mark, the pan sets it and the click reads it, so the mark tells of this one press only.
    QObject::connect(button, &QPushButton::pressed, button, [button] { button->setProperty("dragged", false); });
    QObject::connect(button, &QPushButton::clicked, button, [self, button] {
        if (self && !button->property("dragged").toBool())
            self->exitFullScreen();
    });

    platform::NavigationController* nav = vc()->navigationController();
    QPointer<QPushButton> guard = button;
    platform::Animation::animateValue(kFullScreenDuration, kExitHiddenY, kExitShownY, [guard, x](double y) {
        if (guard)
            guard->move(int(std::lround(x - kExitSide / 2)), int(std::lround(y - kExitSide / 2)));
    });
    if (nav) {
        nav->setNavigationBarHidden(true, true);
        nav->setToolbarHidden(true, true);
    }
}

void ToolHelper::fullScreenPan(const QPointF& touch)
{
    if (!m_exitButton)
        return;
    QWidget* main = mainView();
    // Keeps the centre inside the margins. In a view 400 wide a touch at 395 gives 360 and one at
    // 10 gives 40. The lower bound is applied last, so in a view narrower than 80 the centre is at
    // 40.
    const double x = std::max(kPanMargin, std::min(main->width() - kPanMargin, touch.x()));
    const double y = std::max(kPanMargin, std::min(main->height() - kPanMargin, touch.y()));
    m_exitButton->move(int(std::lround(x - kExitSide / 2)), int(std::lround(y - kExitSide / 2)));
}

void ToolHelper::exitFullScreen()
{
    // Escape is given back to popups and fields before the test for the button, so it is off after
    // the call even when the screen was not full.
    if (auto* escape = qobject_cast<QShortcut*>(m_escapeShortcut.data()))
        escape->setEnabled(false);
    if (!m_exitButton)
        return;
    QPointer<QPushButton> button = m_exitButton;
    // QRect::center() rounds down for an even width: a button 64 wide at x 100 gives 131, although
    // its middle is 132. With the half added, 131.5 - 32 = 99.5 rounds back to 100, so the button
    // rises without a jump to the side.
    const double x = button->geometry().center().x() + (button->width() % 2 ? 0 : 0.5);
    const double fromY = button->y() + kExitSide / 2;
    if (platform::NavigationController* nav = vc()->navigationController()) {
        // The bars return while the button is still sliding out, from wherever it was dragged to.
        nav->setNavigationBarHidden(false, true);
        nav->setToolbarHidden(false, true);
    }
    QPointer<ToolHelper> self = this;
    platform::Animation::animateValue(
        kFullScreenDuration, fromY, kExitHiddenY,
        [button, x](double y) {
            if (button)
                button->move(int(std::lround(x - kExitSide / 2)), int(std::lround(y - kExitSide / 2)));
        },
        [self, button](bool) {
            // The completion ignores whether the animation ran to its end, so the button is
            // removed in either case. Clearing m_exitButton is what allows goFullScreen() again,
            // and the bars are then built afresh.
            if (button)
                button->deleteLater();
            if (self) {
                self->m_exitButton = nullptr;
                self->setupToolbar();
            }
        });
}

} // namespace inkora
