/*
 * Shows a list of buttons over a window, as a popover at an anchor or as a card at the bottom of
 * an area, and reports the chosen index. The public show methods find the window, convert the
 * rectangle to its host's coordinates and end in showAsPopover() or showAsSheet(), which put the
 * list into an OverlayLayer. Clicks, outside presses and Escape meet in
 * dismissWithClickedButtonIndex(). Title and buttons are read when the list is built, so set them
 * before showing. A shared_ptr must own the sheet, as create() arranges, because showing calls
 * shared_from_this().
 */
#include "platform/uikit/ActionSheet.h"

#include "platform/device/DeviceProfile.h"
#include "platform/uikit/Bars.h"
#include "platform/uikit/ViewHelpers.h"
#include "platform/uikit/Window.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace inkora::platform {

ActionSheet::Ptr ActionSheet::create(const QString& title)
{
    return std::make_shared<ActionSheet>(title);
}

ActionSheet::ActionSheet(QString title) : m_title(std::move(title)) {}

ActionSheet::~ActionSheet()
{
    // The pointer is null after a dismissal or once the layer is gone, and deleting null does
    // nothing.
    delete m_layer.data();
}

int ActionSheet::addButtonWithTitle(const QString& title)
{
    m_buttons.append(title);
    return int(m_buttons.size()) - 1;
}

QPushButton* ActionSheet::buttonAtIndex(int index) const
{
    // The widgets are made by buildList() and forgotten on dismissal, so a valid index also gives
    // null before showing and afterwards.
    return index >= 0 && index < m_buttonWidgets.size() ? m_buttonWidgets[index].data() : nullptr;
}

QWidget* ActionSheet::buildList(bool includeCancel)
{
    auto* list = new QFrame();
    list->setObjectName(QString::fromLatin1(style::actionSheet));
    list->setPalette(style::popupPalette());
    auto* col = new QVBoxLayout(list);
    col->setContentsMargins(6, 8, 6, 8);
    col->setSpacing(2);
    if (!m_title.isEmpty()) {
        auto* t = new QLabel(m_title);
        t->setTextFormat(Qt::PlainText);
        t->setAlignment(Qt::AlignCenter);
        t->setWordWrap(true);
        QPalette p = t->palette();
        p.setColor(QPalette::WindowText, style::popupSecondaryTextColor());
        t->setPalette(p);
        t->setContentsMargins(8, 2, 8, 6);
        col->addWidget(t);
    }
    m_buttonWidgets.clear();
    // The click handlers hold a weak reference, so the buttons do not keep the sheet alive.
    std::weak_ptr<ActionSheet> weak = weak_from_this();
    for (int i = 0; i < m_buttons.size(); ++i) {
        auto* b = new QPushButton(m_buttons[i]);
        b->setFlat(true);
        b->setMinimumHeight(34);
        b->setCursor(Qt::PointingHandCursor);
        if (i == m_destructive) {
            QPalette p = b->palette();
            p.setColor(QPalette::ButtonText, style::popupDestructiveColor());
            b->setPalette(p);
        }
        if (i == m_cancel) {
            QFont f = b->font();
            f.setBold(true);
            b->setFont(f);
        }
        QObject::connect(b, &QPushButton::clicked, b, [weak, i] {
            if (auto self = weak.lock())
                self->dismissWithClickedButtonIndex(i, true);
        });
        // Recorded before the cancel check, so positions here equal the indices
        // addButtonWithTitle() returned: with cancel at 1 of three buttons, the last one is still
        // 2.
        m_buttonWidgets.append(b);
        if (i == m_cancel && !includeCancel) {
            b->hide();
            continue;
        }
        col->addWidget(b);
    }
    return list;
}

bool ActionSheet::showAsPopover(const QRectF& anchor, Window* w, bool animated)
{
    auto* layer = new OverlayLayer();
    auto* frame = new PopoverFrame();
    QWidget* list = buildList(false);
    frame->setContent(list);
    layer->setContent(frame);
    m_layer = layer;
    m_frame = frame;
    // A list hinting a width of 200 gets 260, one hinting 300 keeps 300. The size is fixed here,
    // while the placement is computed again from the layer's rectangle whenever layoutContent
    // runs.
    const QSizeF size(std::max(260, list->sizeHint().width()), list->sizeHint().height());
    QPointer<ActionSheet> guard(this);
    layer->layoutContent = [guard, anchor, size](OverlayLayer& l) {
        if (!guard || !guard->m_frame)
            return;
        guard->m_placement = placePopover(anchor, size, QRectF(l.rect()));
        guard->m_frame->applyPlacement(guard->m_placement);
    };
    layer->outsidePressed = [guard] {
        if (guard)
            guard->dismissWithClickedButtonIndex(guard->m_cancel, true);
    };
    layer->escapePressed = layer->outsidePressed;
    // The sheet holds itself while shown, so the caller may drop its own pointer; dismissal breaks
    // this cycle.
    m_selfHold = shared_from_this();
    w->addOverlay(layer);
    layer->setFocus();
    layer->fade(true, animated, {}, 0.2);
    return true;
}

bool ActionSheet::showAsSheet(const QRectF& area, Window* w, bool animated)
{
    auto* layer = new OverlayLayer();
    layer->setDimColor(QColor(0, 0, 0, 90));
    auto* card = buildList(true);
    card->setAutoFillBackground(true);
    layer->setContent(card);
    m_layer = layer;
    QPointer<QWidget> cardP(card);
    layer->layoutContent = [cardP, area](OverlayLayer& l) {
        if (!cardP)
            return;
        const QRectF a = area.isValid() ? area : QRectF(l.rect());
        const int h = cardP->sizeHint().height();
        // Leaves 8 free at the sides and below: an area from x 0, 400 wide and ending at y 800,
        // with a card 200 high, gives x 8, y 592 and width 384.
        cardP->setGeometry(int(a.left()) + 8, int(a.bottom()) - h - 8, int(a.width()) - 16, h);
    };
    QPointer<ActionSheet> guard(this);
    layer->outsidePressed = [guard] {
        if (guard)
            guard->dismissWithClickedButtonIndex(guard->m_cancel, true);
    };
    layer->escapePressed = layer->outsidePressed;
    m_selfHold = shared_from_this();
    w->addOverlay(layer);
    layer->setFocus();
    layer->fade(true, animated, {}, 0.2);
    return true;
}

bool ActionSheet::showFromRect(const QRectF& rect, QWidget* view, bool animated)
{
    Window* w = Window::windowOf(view);
    // A second show while visible is refused, since it would overwrite m_layer and lose track of
    // the first overlay.
    if (!w || isVisible())
        return false;
    return showAsPopover(view::convertRect(rect, view, w->host()), w, animated);
}

bool ActionSheet::showFromBarButtonItem(const BarButtonItem::Ptr& item, bool animated)
{
    QWidget* v = item ? item->view() : nullptr;
    return v && showFromRect(QRectF(v->rect()), v, animated);
}

bool ActionSheet::showFromToolbar(Toolbar* toolbar, bool animated)
{
    if (!toolbar)
        return false;
    // On a phone the area is the toolbar's whole window, so the card sits at the window's bottom
    // instead of pointing at the toolbar.
    if (DeviceProfile::current().idiom == DeviceProfile::Idiom::Phone)
        return showInView(toolbar->window(), animated);
    return showFromRect(QRectF(toolbar->rect()), toolbar, animated);
}

bool ActionSheet::showInView(QWidget* view, bool animated)
{
    Window* w = Window::windowOf(view);
    if (!w || isVisible())
        return false;
    if (DeviceProfile::current().idiom == DeviceProfile::Idiom::Pad)
        return showAsPopover(view::convertRect(QRectF(view->rect()), view, w->host()), w, animated);
    return showAsSheet(view::convertRect(QRectF(view->rect()), view, w->host()), w, animated);
}

void ActionSheet::dismissWithClickedButtonIndex(int index, bool)
{
    if (!m_layer)
        return;
    // Releasing m_selfHold below may drop the last outside reference; this one keeps the object
    // alive until both callbacks have run.
    auto keep = shared_from_this();
    if (m_clicked)
        m_clicked(*this, index);
    QPointer<OverlayLayer> layer = m_layer;
    // Cleared between the callbacks: m_clicked still sees a visible sheet with its buttons, while
    // m_didDismiss sees a hidden one and may show it again.
    m_layer = nullptr;
    m_frame = nullptr;
    m_buttonWidgets.clear();
    layer->retire();
    // Moved out before m_didDismiss, so a hold set by showing the sheet again in that callback
    // survives.
    auto hold = std::move(m_selfHold);
    if (m_didDismiss)
        m_didDismiss(*this, index);
}

bool ActionSheet::isVisible() const
{
    return !m_layer.isNull();
}

} // namespace inkora::platform
