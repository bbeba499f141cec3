/*
 * Runs the tool panel: a strip of tools at the bottom and, above it, the settings pane of the
 * picked tool. Panes are created on first appearance and kept in a map keyed by tool number, the
 * number the strip's views carry as tags. A pick sets m_currentTool, showActiveViewController
 * looks up the pane and passes on its appearance events, and replaceView cross-fades the widgets.
 * updateFromSettings loads the stored values into the panes and so must run after they exist. Done
 * and cancel both answer through the dismissed block.
 */
#include "tools/DrawToolsViewController.h"

#include "color/ColorPickerScrollView.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/ViewAutoresizing.h"
#include "settings/Theme.h"
#include "settings/UserSettings.h"
#include "ui/BaseLabel.h"
#include "ui/LayerShadow.h"
#include "tools/ToolPickerScrollView.h"
#include "base/DeviceHardware.h"
#include "ui/ViewControllerExtensions.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace inkora {

namespace {

// Fades a widget through an opacity effect that is created on first need and reused for later
// steps. At 1 or more the effect is removed, which also deletes it, so the widget paints directly
// again. A null widget is accepted, which lets a fade's steps run on after a pane is gone.
void setViewAlpha(QWidget* w, double alpha)
{
    if (!w)
        return;
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
    if (alpha >= 1.0) {
        if (effect)
            w->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(w);
        w->setGraphicsEffect(effect);
    }
    effect->setOpacity(std::max(0.0, alpha));
}

// The strip area's shadow as drawn: a grey band of the shadow's radius just above
// the strip (the shadow is offset one point upwards), fading out.
class StripShadowView : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const LayerShadow shadow = LayerShadow::ofView(m_strip);
        if (!shadow.casts())
            return;
        QColor c = shadow.color->toQColor();
        QPainter p(this);
        // The gradient runs upwards: position 0 is the bottom edge, touching the strip, and
        // position 1 the top, where the alpha reaches 0. An opacity of 0.6 over an opaque grey
        // starts the band at alpha 0.6.
        QLinearGradient g(0, height(), 0, 0);
        c.setAlphaF(float(std::clamp(shadow.opacity * c.alphaF(), 0.0, 1.0)));
        g.setColorAt(0, c);
        c.setAlphaF(0);
        g.setColorAt(1, c);
        p.fillRect(rect(), g);
    }

public:
    QPointer<QWidget> m_strip;
};

// The navigation bar's title: as wide as the bar allows, one bar high.
class PanelTitleLabel : public BaseLabel {
public:
    using BaseLabel::BaseLabel;
    QSize sizeHint() const override { return QSize(100000, 44); }
};

// The theme's background as a brush (its pattern tiled).
QBrush themeBackgroundBrush()
{
    const auto c = GetThemeBackgroundColor();
    if (!c)
        return QBrush(Qt::white);
    if (c->isPattern()) {
        const auto& image = c->patternImage();
        if (!image || image->isNull())
            return QBrush(Qt::white);
        QImage tile = image->uprightQImage().copy();
        tile.setDevicePixelRatio(image->scale());
        return QBrush(tile);
    }
    return QBrush(c->toQColor());
}

// The drawing colour of a stored colour choice.
platform::Color drawingColor(const SelectedColor& choice, bool skipTransparency)
{
    return ColorPickerScrollView::getSelectedColor(choice, skipTransparency, nullptr);
}

} // namespace

DrawToolsViewController::DrawToolsViewController() = default;
DrawToolsViewController::~DrawToolsViewController() = default;

platform::ViewController* DrawToolsViewController::paneForTool(int toolNumber) const
{
    const auto it = m_viewControllers.find(toolNumber);
    return it == m_viewControllers.end() ? nullptr : it->get();
}

QWidget* DrawToolsViewController::visiblePaneView() const
{
    if (!m_viewControllerContainer)
        return nullptr;
    // Walks the children from last to first: replaceView raises the incoming pane, which moves it
    // to the end of the list, so in mid-fade the answer is the new pane and not the one fading
    // out.
    const auto children = m_viewControllerContainer->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (!(*it)->isHidden())
            return *it;
    return nullptr;
}

// Stores one pane twice: in its typed slot, through which updateFromSettings reaches its setters,
// and in the number map, through which a pick finds it. Both share ownership, so the controller
// stays alive when its widget is taken off the panel.
template <class Pane>
void DrawToolsViewController::addViewControllerOfClass(int tool, std::shared_ptr<Pane>& slot)
{
    slot = platform::ViewController::create<Pane>();
    m_viewControllers.insert(tool, slot);
    addChildViewController(slot);
}

void DrawToolsViewController::firstWillAppear()
{
    BaseViewController::firstWillAppear();
    QWidget* v = view();
    m_viewControllers.clear();

    m_contentView = new QWidget(v);
    m_contentView->setGeometry(v->rect());

    m_viewControllerContainer = new QWidget(m_contentView);
    m_viewControllerContainer->setGeometry(m_contentView->rect());

    m_toolPickerContainer = new QWidget(m_contentView);
    m_toolPickerContainer->setObjectName(QStringLiteral("toolPickerContainer"));
    m_toolPicker = new ToolPickerScrollView(m_toolPickerContainer);
    // The panel lays the strip out itself (see layoutAreas).
    ViewAutoresizing::setMask(m_toolPicker, ViewAutoresizing::None);
    m_toolPicker->setAutoFillBackground(true);
    {
        const QBrush bg = themeBackgroundBrush();
        QPalette pal = m_toolPicker->palette();
        pal.setBrush(QPalette::Window, bg);
        pal.setBrush(QPalette::Base, bg);
        m_toolPicker->setPalette(pal);
        m_toolPicker->viewport()->setPalette(pal);
        m_toolPicker->viewport()->setAutoFillBackground(true);
    }
    auto* shadowView = new StripShadowView(m_contentView);
    shadowView->setObjectName(QStringLiteral("toolPickerShadow"));
    shadowView->setAttribute(Qt::WA_TransparentForMouseEvents);
    shadowView->m_strip = m_toolPickerContainer;
    m_toolPickerContainer->raise();
    m_contentView->installEventFilter(this);

    QPointer<DrawToolsViewController> self(this);
    m_toolPicker->setViewChanged([self](PickerScrollView&, QWidget* picked, bool doubleTapped) {
        if (!self || !picked)
            return;
        // The tag is the tool number. A double tap picks the tool and also closes the panel as
        // Done does, so the pick has to be stored before doneTapped.
        self->m_currentTool = PickerScrollView::tag(picked);
        self->showActiveViewController();
        if (doubleTapped)
            self->doneTapped();
    });

    addViewControllerOfClass(0, m_brush);
    m_brush->setShowGlow(true);
    m_brush->setShowTint(true);
    addViewControllerOfClass(1, m_eraser);
    addViewControllerOfClass(3, m_floodFill);
    addViewControllerOfClass(12, m_calligraphyPen);
    m_calligraphyPen->setShowGlow(true);
    m_calligraphyPen->setShowTint(true);
    addViewControllerOfClass(2, m_colorPicker);
    addViewControllerOfClass(4, m_smudge);
    addViewControllerOfClass(5, m_blur);
    addViewControllerOfClass(6, m_scissors);
    addViewControllerOfClass(7, m_soft);
    addViewControllerOfClass(8, m_cloneStamp);
    addViewControllerOfClass(9, m_spray);
    addViewControllerOfClass(10, m_chalk);
    addViewControllerOfClass(11, m_recolor);

    updateFromSettings();

    ViewControllerExtensions::addCancelButton(*this);
    ViewControllerExtensions::addDoneButton(*this);

    layoutAreas();
    m_contentView->show();

    // Highlighting the current tool reports the pick, which shows its pane.
    m_toolPicker->highlightViewWithTag(int(m_currentTool));
    showForegroundOnlyMessage();
}

void DrawToolsViewController::layoutAreas()
{
    QWidget* v = viewIfLoaded();
    if (!v || !m_contentView)
        return;
    const double W = v->width();
    const double H = v->height();
    // A panel shorter than the strip gives a pane height of 0 and leaves the strip the whole
    // height, so neither gets a negative size.
    const double paneHeight = std::max(0.0, H - kStripHeight);
    m_contentView->setGeometry(v->rect());
    m_viewControllerContainer->setGeometry(QRect(0, 0, int(W), int(paneHeight)));
    m_toolPickerContainer->setGeometry(QRect(0, int(paneHeight), int(W), int(H - paneHeight)));
    m_toolPicker->setFrame(QRectF(QPointF(0, 0), QSizeF(m_toolPickerContainer->size())));
    // The pane views fill the pane area (set here rather than by resizing masks, so
    // that late resize events of hidden views cannot move them twice).
    for (QWidget* pane : m_viewControllerContainer->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        pane->setGeometry(m_viewControllerContainer->rect());
    setupShadow();
}

void DrawToolsViewController::viewWillAppear(bool animated)
{
    BaseViewController::viewWillAppear(animated);
    setupShadow();
}

void DrawToolsViewController::viewDidLayoutSubviews()
{
    BaseViewController::viewDidLayoutSubviews();
    layoutAreas();
}

bool DrawToolsViewController::eventFilter(QObject* watched, QEvent* event)
{
    // The shadow band is a sibling of the strip placed by hand, so a resize of the content view
    // has to place it again.
    if (watched == m_contentView && event->type() == QEvent::Resize)
        setupShadow();
    return BaseViewController::eventFilter(watched, event);
}

QList<platform::ViewController*> DrawToolsViewController::appearanceChildren() const
{
    // Names just the pane on screen, so that the panel's own appearing and leaving concerns that
    // pane and not the hidden ones. The pointer is weak, and the list is empty before the first
    // pick or once the pane is gone.
    if (auto pane = m_shownPane.lock())
        return {pane.get()};
    return {};
}

void DrawToolsViewController::setupShadow()
{
    if (!m_toolPickerContainer || !m_contentView)
        return;
    LayerShadow shadow;
    shadow.color = platform::Color::grayColor();
    shadow.opacity = 0.6;
    shadow.offset = QSizeF(0, -1);
    shadow.radius = 1;
    LayerShadow::setOnView(m_toolPickerContainer, shadow);
    if (auto* line = m_contentView->findChild<QWidget*>(QStringLiteral("toolPickerShadow"),
                                                        Qt::FindDirectChildrenOnly)) {
        const QRect strip = m_toolPickerContainer->geometry();
        // Radius 1 and offset -1 give a band of int(1 + 1) + 1 = 3 points; with the strip's top at
        // y 400 the band covers 397 to 400.
        const int band = int(shadow.radius - shadow.offset.height()) + 1;
        line->setGeometry(strip.x(), strip.y() - band, strip.width(), band);
        line->show();
        line->update();
    }
}

void DrawToolsViewController::updateFromSettings()
{
    UserSettings& s = UserSettings::sharedInstance();
    m_currentTool = s.currentTool();
    // Before firstWillAppear there are no panes to fill, so only the current tool is taken over.
    if (!m_brush)
        return;
    m_brush->updateFromSettings(s);
    m_calligraphyPen->updateFromSettings(s);
    m_eraser->updateFromSettings(s);
    m_floodFill->updateFromSettings(s);

    m_smudge->setBrushWidth(s.smudgeWidth());
    m_smudge->setBrushSoftness(s.smudgeSoftness());
    m_blur->setBrushWidth(s.blurWidth());
    // setBrushSoftness does not always carry softness: here it takes the blur intensity, and for
    // the recolor pane further down the tolerance.
    m_blur->setBrushSoftness(s.blurIntensity());
    m_cloneStamp->setBrushWidth(s.cloneStampWidth());
    m_cloneStamp->setBrushSoftness(s.cloneStampSoftness());
    m_cloneStamp->setBrushOpacity(s.cloneStampOpacity());
    m_cloneStamp->setCloneStampMode(int(s.cloneStampToolMode()));

    m_soft->setSelectedColor(s.softColor());
    m_soft->setBrushColor(drawingColor(s.softColor(), true));
    m_soft->setBrushWidth(s.softWidth());
    m_soft->setBrushSoftness(s.softSoftness());
    m_soft->setBrushOpacity(s.softOpacity());

    // The pane gets the stored choice and, beside it, the colour that choice resolves to. Brush
    // colours are resolved with skipTransparency on, tint colours with it off.
    m_spray->setSelectedColor(s.sprayColor());
    m_spray->setBrushColor(drawingColor(s.sprayColor(), true));
    m_spray->setBrushWidth(s.sprayWidth());
    m_spray->setBrushOpacity(s.sprayOpacity());
    m_spray->setSelectedTintColor(s.sprayTintColor());
    m_spray->setTintColor(drawingColor(s.sprayTintColor(), false));

    m_chalk->setSelectedColor(s.chalkColor());
    m_chalk->setBrushColor(drawingColor(s.chalkColor(), true));
    m_chalk->setBrushWidth(s.chalkWidth());
    m_chalk->setBrushOpacity(s.chalkOpacity());
    m_chalk->setSelectedTintColor(s.chalkTintColor());
    m_chalk->setTintColor(drawingColor(s.chalkTintColor(), false));

    m_recolor->setSelectedColor(s.recolorColor());
    m_recolor->setBrushColor(drawingColor(s.recolorColor(), true));
    m_recolor->setBrushWidth(s.recolorWidth());
    m_recolor->setBrushSoftness(s.recolorToolTolerance());
}

void DrawToolsViewController::showActiveViewController()
{
    if (!m_viewControllerContainer)
        return;
    platform::ViewController* pane = paneForTool(int(m_currentTool));
    if (!pane)
        return;
    const auto children = m_viewControllerContainer->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    // Taken before the new pane's view is put in. Picking the shown tool again gives the same
    // widget for old and new, and replaceView then skips the fade.
    QWidget* oldView = children.isEmpty() ? nullptr : children.first();
    // The pane on screen follows the panel's appearance; the one it replaces leaves.
    const auto previous = m_shownPane.lock();
    const auto state = appearanceState();
    const bool panelShowing = state == AppearanceState::Appearing || state == AppearanceState::Appeared;
    if (previous.get() != pane) {
        if (previous && panelShowing) {
            previous->beginAppearanceTransition(false, false);
            previous->endAppearanceTransition();
        }
        m_shownPane = pane->weak_from_this();
        if (panelShowing) {
            pane->beginAppearanceTransition(true, false);
            // While the panel is still appearing, the pane gets the beginning here and its end is
            // left to the panel's own transition, for which appearanceChildren now names this
            // pane. In a panel already on screen that transition is over, so the end follows at
            // once.
            if (state == AppearanceState::Appeared)
                pane->endAppearanceTransition();
        }
    }
    QWidget* newView = pane->view();
    newView->setGeometry(m_viewControllerContainer->rect());
    replaceView(oldView, newView);
}

void DrawToolsViewController::replaceView(QWidget* oldView, QWidget* newView)
{
    if (!newView || !m_viewControllerContainer)
        return;
    // The earlier fade is stopped before views are moved, since its steps would go on setting the
    // opacity of widgets this change is about to detach or show.
    m_fade.stop(true);
    // A fade still running from an earlier pick leaves views behind: only the old
    // and the new view stay.
    for (QWidget* child : m_viewControllerContainer->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (child != oldView && child != newView) {
            child->hide();
            child->setParent(nullptr);
        }
    if (newView->parentWidget() != m_viewControllerContainer)
        newView->setParent(m_viewControllerContainer);
    newView->raise();
    // setParent leaves a widget hidden, so show has to come after it.
    newView->show();
    m_lastChangeFaded = false;
    if (!oldView || oldView == newView) {
        setViewAlpha(newView, 1.0);
        return;
    }
    m_lastChangeFaded = true;
    setViewAlpha(newView, 0.0);
    QPointer<QWidget> oldP(oldView), newP(newView);
    QPointer<QWidget> area(m_viewControllerContainer);
    m_fade = platform::Animation::animateValue(
        kCrossFadeSeconds, 0.0, 1.0,
        [oldP, newP](double t) {
            setViewAlpha(oldP, 1.0 - t);
            setViewAlpha(newP, t);
        },
        [oldP, newP, area](bool) {
            // The old pane is detached only if it still sits in this container, as it may have
            // been moved or destroyed since the fade began. Its opacity goes back to 1 so that it
            // comes up solid when it is picked again.
            if (oldP && oldP != newP && area && oldP->parentWidget() == area) {
                oldP->hide();
                oldP->setParent(nullptr);
                setViewAlpha(oldP, 1.0);
            }
            setViewAlpha(newP, 1.0);
        });
}

void DrawToolsViewController::showForegroundOnlyMessage()
{
#ifndef INKORA_EXTENSION
    QWidget* v = view();
    auto* label = new PanelTitleLabel(QRectF(0, 0, std::max(v->width(), 1), 44));
    label->setText(platform::localized(QStringLiteral("Text_DrawToolsForegroundOnly")));
    label->setFont(GetThemeFontOfSize(14));
    label->setTextAlignment(int(TextAlignment::Center));
    label->setNumberOfLines(0);
    label->setAdjustFontSizeSmallerToFitFrame(true);
    label->setTextColor(GetThemeTitleLabelColor());
    label->setBackgroundColor(std::nullopt);
    label->setMinimumWidth(0);
    label->setMaximumHeight(44);
    // The previous title label is deleted before the new one takes its place, so repeated calls do
    // not pile labels up; on the first call the pointer is null and the delete does nothing.
    delete m_titleLabel.data();
    m_titleLabel = label;
    navigationItem().setTitleView(label);
    UserSettings& s = UserSettings::sharedInstance();
    // The pop plays until the stored flag says the message has been shown: over one second the
    // font shrinks from size 14 * 1.5 = 21 to 14. The flag is set below whether or not it played.
    if (!s.showedToolForegroundWarning()) {
        QPointer<BaseLabel> weak(label);
        label->setProperty("popScale", 1.5);
        m_titlePop = platform::Animation::animateValue(1.0, 1.5, 1.0, [weak](double scale) {
            if (!weak)
                return;
            weak->setProperty("popScale", scale);
            weak->setFont(GetThemeFontOfSize(14 * scale));
        });
    }
    s.setShowedToolForegroundWarning(true);
#endif
}

void DrawToolsViewController::doneTapped()
{
    finish();
}

void DrawToolsViewController::finish()
{
    DismissedBlock block = dismissed();
    if (!block)
        return;
    // The block is copied and cleared before it runs, so a second tap, or one during the iPad
    // delay, finds none and returns. The local copy keeps the callable alive meanwhile.
    setDismissed(nullptr);
    if (DeviceHardware::isIPad()) {
        // The delayed call holds the panel weakly: if the panel is gone by then, the block is not
        // called.
        std::weak_ptr<platform::ViewController> weak = weak_from_this();
        platform::Dispatch::mainAfter(kPadDoneDelay, [weak, block] {
            if (auto self = weak.lock())
                block(static_cast<DrawToolsViewController&>(*self), false);
        });
    } else {
        // A strong reference for the length of the call, because the block may drop the last other
        // owner of the panel while *this is still in use.
        auto keep = weak_from_this().lock();
        block(*this, false);
    }
}

void DrawToolsViewController::cancelTapped()
{
    DismissedBlock block = dismissed();
    if (!block)
        return;
    // Cleared first as in finish, so whichever of done and cancel comes first gives the answer;
    // cancel has no iPad delay.
    setDismissed(nullptr);
    auto keep = weak_from_this().lock();
    block(*this, true);
}

} // namespace inkora
