// The tool panel's presentation and the hand-over of its values into the settings.
#include "shell/helpers/ToolHelper.h"

#include "platform/foundation/Dispatch.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/ViewAutoresizing.h"
#include "base/Analytics.h"
#include "settings/UserSettings.h"
#include "shell/MainViewController.h"
#include "ui/RootViewController.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/DrawToolUIView.h"
#include "tools/DrawToolsViewController.h"
#include "tools/ToolTable.h"
#include "base/DeviceHardware.h"
#include "ui/PopupManager.h"
#include "ui/TransparentViews.h"

#include <QPainter>
#include <QPainterPath>
#include <QShortcut>

#include <algorithm>
#include <array>
#include <cmath>

namespace inkora {

namespace {

// The grey one-point border with rounded corners drawn over the pad panel.
class PanelBorderView : public QWidget {
public:
    // Mouse events pass through to the panel underneath, since this widget lies over all of it.
    // The object name is what applyPanelShape searches for, so the two strings must stay equal.
    explicit PanelBorderView(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("panelBorder"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    static constexpr double kRadius = 10;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Outside the rounded corners the panel is cut away by its mask; the border
        // smooths the cut.
        p.setPen(QPen(QColor(128, 128, 128), 1));
        p.setBrush(Qt::NoBrush);
        // A one-point pen is centred on its path, so the half-point inset keeps the stroke inside
        // the widget. At a width of 100 the path runs from 0.5 to 99.5 and the stroke covers 0 to
        // 1 and 99 to 100.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    }
};

// The mask and the border are computed from the current size and do not follow a resize, so this
// must run again after the panel's size changes. Moving the panel needs no new call, which is why
// the slides use move().
void applyPanelShape(QWidget* navView)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(navView->rect()), PanelBorderView::kRadius, PanelBorderView::kRadius);
    navView->setMask(QRegion(path.toFillPolygon().toPolygon()));
    // Found by name: the class has no meta-object of its own to find it by.
    if (auto* border = navView->findChild<QWidget*>(QStringLiteral("panelBorder"), Qt::FindDirectChildrenOnly)) {
        border->setGeometry(navView->rect());
        border->raise();
    }
}

} // namespace

void ToolHelper::drawToolTapped()
{
    showDrawTool();
}

QString ToolHelper::analyticsNameForTool(qint64 toolNumber)
{
    // Indexed by tool number, so the order must match the numbers used in
    // updateSettingsFromDrawTools: 3 gives "FloodFill" and 12 gives "Calligraphy". A number
    // outside the table gives an empty string, which the logging code treats as nothing to log.
    static const std::array<const char*, kToolCount> names = {
        "Pen",      "Eraser",   "ColorPicker", "FloodFill", "Smudge", "Blur",       "Scissors",
        "Soft",     "CloneStamp", "Spray",     "Chalk",     "Recolor", "Calligraphy",
    };
    if (toolNumber < 0 || toolNumber >= kToolCount)
        return {};
    return QString::fromLatin1(names[size_t(toolNumber)]);
}

// Centres the panel and leaves 50 below it when there is room, shrinking it when the view is
// smaller than the panel. A panel 600 high would rest at 350 in a view 1000 high; in a view 620
// high the sum is -30, so it rests at 0 with 20 below.
QRectF ToolHelper::drawToolRestingFrame(const QSizeF& viewSize)
{
    const double W = std::max(0.0, viewSize.width());
    const double H = std::max(0.0, viewSize.height());
    const double w = std::min(kDrawToolPanelWidth, W);
    const double h = std::min(kDrawToolPanelHeight, H);
    const double top = std::max(0.0, H - h - 50);
    return QRectF((W - w) / 2, top, w, h);
}

// Both tests are needed: closeDrawTool clears m_drawTools at once, but the backdrop stays until
// the slide out has ended. A tap during that slide therefore opens no second panel.
void ToolHelper::showDrawTool()
{
    // One panel at a time.
    if (m_drawTools.lock() || m_drawToolBackdrop)
        return;
    auto& popups = PopupManager::sharedInstance();
    if (popups.isPopupVisible())
        popups.dismissPopupsAnimated(true);

    auto panel = platform::ViewController::create<DrawToolsViewController>();
    auto nav = platform::ViewController::create<platform::NavigationController>(
        panel, [] { return static_cast<platform::NavigationBar*>(new NoExtraHitTestNavigationBar()); });
    const bool pad = DeviceHardware::isIPad();
    QPointer<ToolHelper> self(this);
    // The callback holds nav itself because m_drawToolsNav is a weak pointer. The value of pad is
    // kept too, so the panel is closed by the same route it was opened by.
    panel->setDismissed([self, nav, pad](BaseViewController& screen, bool cancelled) {
        auto& p = static_cast<DrawToolsViewController&>(screen);
        if (self)
            self->closeDrawTool(nav, p, cancelled, pad);
    });
    m_drawTools = panel;
    m_drawToolsNav = nav;
    if (pad)
        showDrawToolViewControllerIPad(nav, *panel);
    else
        popups.presentViewController(nav, m_statusLabel ? m_statusLabel->text() : QString(), true);
}

// Builds the pad presentation by hand: a backdrop over the root view, the panel as its child, and
// a slide up from below. Without a root view it returns before creating anything.
void ToolHelper::showDrawToolViewControllerIPad(const std::shared_ptr<platform::NavigationController>& nav,
                                                DrawToolsViewController& panel)
{
    RootViewController* root = vc() ? vc()->rootViewController() : nullptr;
    if (!root)
        return;
    QWidget* rootView = root->view();
    QWidget* navView = nav->view();

    auto* backdrop = new DrawToolUIView(rootView);
    m_drawToolBackdrop = backdrop;
    backdrop->setObjectName(QStringLiteral("drawToolBackdrop"));
    backdrop->setGeometry(rootView->rect());
    ViewAutoresizing::setMask(backdrop, ViewAutoresizing::FlexibleWidth | ViewAutoresizing::FlexibleHeight);
    ViewAutoresizing::follow(rootView);
    backdrop->setDimAlpha(0);
    // From here the backdrop is the Qt parent of the panel's view and would delete it along with
    // itself. closeDrawTool detaches the view before it deletes the backdrop.
    navView->setParent(backdrop);
    // Owned by the panel's view. It must be a direct child and exist before applyPanelShape runs,
    // or the border keeps its initial geometry.
    new PanelBorderView(navView);

    // The backdrop's callbacks hold the panel weakly, so they neither prolong its life nor call
    // into it once it is gone.
    std::weak_ptr<DrawToolsViewController> weakPanel =
        std::static_pointer_cast<DrawToolsViewController>(panel.shared_from_this());
    backdrop->setTouchesEndedBlock([weakPanel] {
        if (auto p = weakPanel.lock())
            p->doneTapped();
    });
    // Escape is Cancel while the panel is up.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), backdrop);
    // Window scope makes the key work wherever the focus is within the window. The shortcut is a
    // child of the backdrop and disappears with it.
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, backdrop, [weakPanel] {
        if (auto p = weakPanel.lock())
            p->cancelTapped();
    });
    QPointer<ToolHelper> self(this);
    // A resize during a slide is ignored, since placing the panel then would make it jump. The end
    // of the opening slide places it again for whatever size the backdrop has by then.
    backdrop->setResizedBlock([self] {
        if (self && self->m_drawToolResting)
            self->placeDrawToolPanel();
    });

    root->addChildViewController(nav);

    // The panel starts just below the bottom edge and slides up.
    const QSizeF size = QSizeF(rootView->size());
    const QRectF rest = drawToolRestingFrame(size);
    const QRectF start(rest.x(), size.height(), rest.width(), rest.height());
    // The start frame already has the final width and height, so the shape is applied once and the
    // slide changes the position alone.
    navView->setGeometry(start.toRect());
    applyPanelShape(navView);
    backdrop->show();
    backdrop->raise();
    navView->show();
    // Both calls come before the slide, so the controller is told it has appeared without waiting
    // for the animation.
    nav->beginAppearanceTransition(true, true);
    nav->endAppearanceTransition();
    navView->setFocus();

    m_drawToolResting = false;
    QPointer<DrawToolUIView> weakBackdrop(backdrop);
    QPointer<QWidget> weakNavView(navView);
    // Position and dimming follow the same value t. With a view 1000 high and a rest at 350, t =
    // 0.5 puts the panel at 1000 - 650 * 0.5 = 675 and the dimming at 0.165. The widgets are held
    // by QPointer because the window may be destroyed while the slide runs.
    m_drawToolSlide = platform::Animation::animateValue(
        kDrawToolSlideSeconds, 0.0, 1.0,
        [weakBackdrop, weakNavView, start, rest](double t) {
            if (weakBackdrop)
                weakBackdrop->setDimAlpha(0.33 * t);
            if (weakNavView)
                weakNavView->move(int(std::lround(start.x())),
                                  int(std::lround(start.y() + (rest.y() - start.y()) * t)));
        },
        [self](bool) {
            if (!self)
                return;
            self->m_drawToolResting = true;
            self->placeDrawToolPanel();
        });
}

// Brings the panel to its resting frame for the backdrop's present size. It compares whole-pixel
// rectangles and skips the work when nothing changed, so the mask is not rebuilt needlessly.
void ToolHelper::placeDrawToolPanel()
{
    auto nav = m_drawToolsNav.lock();
    if (!nav || !m_drawToolBackdrop || !nav->viewIfLoaded())
        return;
    QWidget* navView = nav->viewIfLoaded();
    const QRect rest = drawToolRestingFrame(QSizeF(m_drawToolBackdrop->size())).toRect();
    if (navView->geometry() != rest) {
        navView->setGeometry(rest);
        applyPanelShape(navView);
    }
}

// Saves the values unless cancelled, then takes the panel down. The values are read first, while
// the panel is still whole. On a phone the popup manager does the rest; on a pad the slide is run
// backwards here.
void ToolHelper::closeDrawTool(const std::shared_ptr<platform::NavigationController>& nav,
                               DrawToolsViewController& panel, bool cancelled, bool pad)
{
    if (!cancelled)
        drawToolChanged(true, panel);
    m_drawTools.reset();
    if (!pad) {
        m_drawToolsNav.reset();
        PopupManager::sharedInstance().dismissViewController(nav.get(), true);
        return;
    }
    // Cleared before the slide out, so a resize of the backdrop does not snap the panel back to
    // its resting place.
    m_drawToolResting = false;
    m_drawToolSlide.stop(false);
    QPointer<DrawToolUIView> backdrop = m_drawToolBackdrop;
    QWidget* navView = nav->viewIfLoaded();
    if (!backdrop || !navView) {
        // The window went first: only the child link is left to undo.
        delete backdrop.data();
        nav->removeFromParentViewController();
        m_drawToolsNav.reset();
        return;
    }
    // The slide out starts from the present position and dimming, not from the resting ones. A
    // panel closed halfway through opening, dimmed to 0.165, goes down from there without a jump.
    const QPointF from = navView->pos();
    const double H = backdrop->height();
    const double startAlpha = backdrop->dimAlpha();
    QPointer<QWidget> weakNavView(navView);
    QPointer<ToolHelper> self(this);
    m_drawToolSlide = platform::Animation::animateValue(
        kDrawToolSlideSeconds, 0.0, 1.0,
        [backdrop, weakNavView, from, H, startAlpha](double t) {
            if (backdrop)
                backdrop->setDimAlpha(startAlpha * (1 - t));
            if (weakNavView)
                weakNavView->move(int(std::lround(from.x())), int(std::lround(from.y() + (H - from.y()) * t)));
        },
        [self, backdrop, nav](bool) {
            nav->beginAppearanceTransition(false, false);
            nav->endAppearanceTransition();
            if (QWidget* v = nav->viewIfLoaded())
                v->setParent(nullptr);
            delete backdrop.data();
            nav->removeFromParentViewController();
            // Clears the pointer if it still refers to this controller, so one stored since then
            // would be left alone.
            if (self && self->m_drawToolsNav.lock() == nav)
                self->m_drawToolsNav.reset();
        });
}

// The settings are written first because the draw helper is then refreshed from them; in the
// reverse order it would draw with the old values.
void ToolHelper::drawToolChanged(bool logAnalytics, DrawToolsViewController& panel)
{
    updateSettingsFromDrawTools(panel);
    updateCurrentDrawToolButton();
    if (DrawHelper* draw = vc() ? vc()->drawHelper() : nullptr)
        draw->updateDrawToolsFromSettings();
    if (logAnalytics)
        logAnalyticsForDrawTools(panel);
}

// Copies the values of the selected tool's pane alone into the settings; changes made in the panes
// of other tools are not stored here.
void ToolHelper::updateSettingsFromDrawTools(const DrawToolsViewController& panel)
{
    UserSettings& s = UserSettings::sharedInstance();
    const qint64 tool = panel.currentTool();
    s.setCurrentTool(tool);
    // The brush pane stands for all the panes: if it exists, the cases below use theirs without a
    // further test. The tool number has been stored by then, so choosing a tool takes effect even
    // without panes.
    if (!panel.brushSettingsVC())
        return; // the panes were never made
    // The cases are tool numbers in the order of the name table above. Some panes write their own
    // values through updateSettings, the others are read value by value.
    switch (tool) {
    case 0:
        panel.brushSettingsVC()->updateSettings(s);
        break;
    case 1:
        panel.eraserSettingsVC()->updateSettings(s);
        break;
    case 3:
        panel.floodFillSettingsVC()->updateSettings(s);
        break;
    case 4: {
        const auto* p = panel.smudgeSettingsVC();
        s.setSmudgeWidth(float(p->brushWidth()));
        s.setSmudgeSoftness(float(p->brushSoftness()));
        break;
    }
    case 5: {
        const auto* p = panel.blurSettingsVC();
        s.setBlurWidth(float(p->brushWidth()));
        // The pane's softness value serves as the blur's intensity. Recolor likewise takes its
        // tolerance from the softness value.
        s.setBlurIntensity(float(p->brushSoftness()));
        break;
    }
    case 7: {
        const auto* p = panel.softSettingsVC();
        s.setSoftColor(p->selectedColor());
        s.setSoftWidth(float(p->brushWidth()));
        s.setSoftSoftness(float(p->brushSoftness()));
        break;
    }
    case 8: {
        const auto* p = panel.cloneStampSettingsVC();
        s.setCloneStampWidth(float(p->brushWidth()));
        s.setCloneStampSoftness(float(p->brushSoftness()));
        s.setCloneStampOpacity(float(p->brushOpacity()));
        s.setCloneStampToolMode(quint8(p->cloneStampMode()));
        break;
    }
    case 9: {
        const auto* p = panel.spraySettingsVC();
        s.setSprayColor(p->selectedColor());
        s.setSprayWidth(float(p->brushWidth()));
        s.setSprayOpacity(float(p->brushOpacity()));
        s.setSprayTintColor(p->selectedTintColor());
        break;
    }
    case 10: {
        const auto* p = panel.chalkSettingsVC();
        s.setChalkColor(p->selectedColor());
        s.setChalkWidth(float(p->brushWidth()));
        s.setChalkOpacity(float(p->brushOpacity()));
        s.setChalkTintColor(p->selectedTintColor());
        break;
    }
    case 11: {
        const auto* p = panel.recolorSettingsVC();
        s.setRecolorColor(p->selectedColor());
        s.setRecolorWidth(float(p->brushWidth()));
        s.setRecolorToolTolerance(float(p->brushSoftness()));
        break;
    }
    case 12:
        panel.calligraphyPenSettingsVC()->updateSettings(s);
        break;
    default:
        // The eye dropper, the scissors and numbers of no tool: only the number.
        break;
    }
}

void ToolHelper::logAnalyticsForDrawTools(const DrawToolsViewController& panel)
{
    const QString name = analyticsNameForTool(panel.currentTool());
    // A number without a name logs nothing.
    if (!name.isEmpty())
        Analytics::logEvent(QStringLiteral("DrawToolTapped"), QVariantMap{{QStringLiteral("Type"), name}});
}

} // namespace inkora
