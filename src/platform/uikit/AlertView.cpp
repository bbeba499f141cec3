/*
 * Puts up modal message boxes on an overlay layer and reports the pressed button through blocks.
 * show() builds the card, appends the alert to the list in shown() and stores a reference to
 * itself; a button click, Return or Escape then ends in dismissWithClickedButtonIndex(), which
 * runs the blocks, retires the layer and lets the alert underneath come back. The last list entry
 * is the front alert, and revealFront() and routeKey() both depend on that order. An alert must be
 * owned by a shared_ptr before show(), because show() calls shared_from_this().
 */
#include "platform/uikit/AlertView.h"

#include "platform/foundation/Strings.h"
#include "platform/uikit/ViewHelpers.h"
#include "platform/uikit/WidgetType.h"
#include "platform/uikit/Window.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace inkora::platform {

namespace {

// Alerts in the order they were shown, newest last. The pointers own nothing: m_selfHold keeps a
// shown alert alive, and dismissal, loss of the layer and the destructor each take the entry out.
QList<AlertView*>& shown()
{
    static QList<AlertView*> list;
    return list;
}

// Return, Enter and Escape belong to the front alert wherever the focus was
// left in its window (a screen under it may have taken the focus back, and a
// shortcut of a screen would otherwise take the key before any widget).
class AlertKeyRouter : public QObject {
public:
    static AlertKeyRouter& instance()
    {
        // Created on first use and never deleted, so the filter stays on qApp from then on. The
        // application object must exist before the first call.
        static auto* router = [] {
            auto* r = new AlertKeyRouter();
            qApp->installEventFilter(r);
            return r;
        }();
        return *router;
    }
    std::function<bool(QWidget* receiver, QKeyEvent* e, bool override)> route;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const auto type = event->type();
        // Qt also sends key events to window objects that are not widgets, and the cast below
        // needs a widget.
        if ((type != QEvent::KeyPress && type != QEvent::ShortcutOverride) || !route || !isWidgetObject(watched))
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter && key->key() != Qt::Key_Escape)
            return false;
        return route(static_cast<QWidget*>(watched), key, type == QEvent::ShortcutOverride);
    }
};

class AlertCard : public QFrame {
public:
    AlertCard()
    {
        setObjectName(QString::fromLatin1(style::alert));
        setPalette(style::popupPalette());
    }
    // Set by build(); it holds a weak reference, so the card does not keep its alert alive.
    std::function<void()> onReturn;

protected:
    // Return (also from a text field, which passes it on) presses the default button.
    void keyPressEvent(QKeyEvent* e) override
    {
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && onReturn) {
            // Calling a copy keeps the function alive should the dismissal destroy the card that
            // stores it.
            auto fn = onReturn;
            fn();
            return;
        }
        // The base class ignores the key, so Escape and the rest travel on to the parent widget.
        QFrame::keyPressEvent(e);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The 8 pixel inset leaves room for the shadow. Its widest stroke is 10, which reaches 5
        // beyond the outline, and the shift of 2 downwards makes that 7 at the bottom edge.
        const QRectF r = QRectF(rect()).adjusted(8, 8, -8, -8);
        // Four translucent strokes of width 2.5, 5, 7.5 and 10 overlap, so the shadow is darkest
        // at the card and fades outwards.
        for (int i = 1; i <= 4; ++i) {
            p.setPen(QPen(QColor(0, 0, 0, 18), i * 2.5));
            p.drawRoundedRect(r.translated(0, 2), 10, 10);
        }
        p.setPen(QPen(style::popupBackgroundColor().lightnessF() < 0.5 ? QColor(255, 255, 255, 80) : QColor(0, 0, 0, 50), 1));
        p.setBrush(style::popupBackgroundColor());
        p.drawRoundedRect(r, 10, 10);
    }
};

} // namespace

AlertView::Ptr AlertView::create(const QString& title, const QString& message)
{
    return std::make_shared<AlertView>(title, message);
}

AlertView::AlertView(QString title, QString message) : m_title(std::move(title)), m_message(std::move(message)) {}

AlertView::~AlertView()
{
    // Leaving the list first makes the layer's destroyed handler return at once when the layer is
    // deleted below.
    shown().removeAll(this);
    // Fields without a parent belong to the alert. Those inside a card die with it, so this check
    // has to come before the layer is deleted, while their pointers can still be read.
    for (QLineEdit* f : m_fields)
        if (f && !f->parent())
            delete f;
    delete m_layer.data();
}

int AlertView::addButtonWithTitle(const QString& title)
{
    m_buttons.append(title);
    return int(m_buttons.size()) - 1;
}

QString AlertView::buttonTitleAtIndex(int index) const
{
    return index >= 0 && index < m_buttons.size() ? m_buttons[index] : QString();
}

int AlertView::firstOtherButtonIndex() const
{
    for (int i = 0; i < m_buttons.size(); ++i)
        if (i != m_cancel)
            return i;
    return -1;
}

// Replaces the fields, so text typed into the old ones is lost. Fields that sit in a card are left
// for the card to delete.
void AlertView::setAlertViewStyle(Style s)
{
    m_style = s;
    for (QLineEdit* f : m_fields)
        if (!f->parent())
            delete f;
    m_fields.clear();
    auto field = [this](const QString& placeholder, bool secure) {
        auto* f = new QLineEdit();
        f->setPlaceholderText(placeholder);
        if (secure)
            f->setEchoMode(QLineEdit::Password);
        m_fields.append(f);
    };
    switch (s) {
    case Style::Default:
        break;
    case Style::PlainTextInput:
        field(QString(), false);
        break;
    case Style::SecureTextInput:
        field(QString(), true);
        break;
    case Style::LoginAndPasswordInput:
        // The order of creation sets the index: textFieldAtIndex(0) is the login and 1 the
        // password.
        field(localized(QStringLiteral("Login")), false);
        field(localized(QStringLiteral("Password")), true);
        break;
    }
}

QLineEdit* AlertView::textFieldAtIndex(int index) const
{
    return index >= 0 && index < m_fields.size() ? m_fields[index] : nullptr;
}

QPushButton* AlertView::buttonAtIndex(int index) const
{
    return index >= 0 && index < m_buttonWidgets.size() ? m_buttonWidgets[index].data() : nullptr;
}

// Returns a copy, so a caller may dismiss alerts while walking it. Alerts waiting hidden under the
// front one are included.
QList<AlertView*> AlertView::visibleAlerts()
{
    return shown();
}

void AlertView::build()
{
    auto* card = new AlertCard();
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(28, 26, 28, 22);
    col->setSpacing(10);
    if (!m_title.isEmpty()) {
        auto* t = new QLabel(m_title);
        t->setTextFormat(Qt::PlainText);
        t->setAlignment(Qt::AlignCenter);
        t->setWordWrap(true);
        QFont f = t->font();
        f.setBold(true);
        f.setPointSizeF(f.pointSizeF() * 1.15);
        t->setFont(f);
        col->addWidget(t);
    }
    if (!m_message.isEmpty()) {
        auto* m = new QLabel(m_message);
        m->setTextFormat(Qt::PlainText);
        m->setAlignment(Qt::AlignCenter);
        m->setWordWrap(true);
        col->addWidget(m);
    }
    // The card owns the fields from here until dismissal takes them out again.
    for (QLineEdit* f : m_fields) {
        f->setParent(card);
        col->addWidget(f);
    }
    col->addSpacing(6);
    QBoxLayout* buttons = m_buttons.size() == 2 ? static_cast<QBoxLayout*>(new QHBoxLayout())
                                                : static_cast<QBoxLayout*>(new QVBoxLayout());
    buttons->setSpacing(8);
    m_buttonWidgets.clear();
    // Picks the button that Return presses. With "No" as cancel button 0 and "Yes" as 1, it is 1.
    // Two buttons without a cancel button give -1 here, and the loop then falls back to the first
    // button. If the sole button is the cancel button, there is no default and Return does nothing
    // on the card.
    const int preferred = m_cancel >= 0 ? firstOtherButtonIndex() : (m_buttons.size() == 1 ? 0 : -1);
    // The card's callbacks hold weak references; strong ones would keep the alert alive for as
    // long as its own card exists.
    std::weak_ptr<AlertView> weak = weak_from_this();
    for (int i = 0; i < m_buttons.size(); ++i) {
        auto* b = new QPushButton(m_buttons[i]);
        b->setMinimumHeight(32);
        b->setMinimumWidth(110);
        if (i == preferred || (preferred < 0 && i == firstOtherButtonIndex())) {
            b->setDefault(true);
            b->setAutoDefault(true);
        } else {
            b->setAutoDefault(false);
        }
        QObject::connect(b, &QPushButton::clicked, b, [weak, i] {
            if (auto self = weak.lock())
                self->dismissWithClickedButtonIndex(i, true);
        });
        m_buttonWidgets.append(b);
        buttons->addWidget(b);
    }
    col->addLayout(buttons);
    // Return presses the default button. Its index is kept here: a push button
    // outside a dialog stops being the default once it loses the focus (as it
    // does when a screen below takes the focus back).
    int returnIndex = -1;
    for (int i = 0; i < m_buttonWidgets.size(); ++i)
        if (m_buttonWidgets[i]->isDefault())
            returnIndex = i;
    card->onReturn = [weak, returnIndex] {
        if (auto self = weak.lock(); self && returnIndex >= 0)
            self->dismissWithClickedButtonIndex(returnIndex, true);
    };
    // The width is fixed before layout so that the height of the wrapped labels can be worked out
    // from it.
    card->setFixedWidth(std::max(340, card->sizeHint().width()));
    m_panel = card;
}

// Prefers the first text field, then the first button that does not cancel, then button 0. An
// alert with neither gives the layer itself the focus.
void AlertView::focusFirstControl()
{
    if (!m_layer)
        return;
    if (!m_fields.isEmpty() && m_fields.first())
        m_fields.first()->setFocus();
    else if (QPushButton* b = buttonAtIndex(firstOtherButtonIndex() >= 0 ? firstOtherButtonIndex() : 0))
        b->setFocus();
    else
        m_layer->setFocus();
}

void AlertView::revealFront()
{
    // One alert is answerable at a time: the newest. Those under it wait,
    // hidden, and come back in turn as the ones above are answered.
    const QList<AlertView*>& list = shown();
    for (int i = 0; i < list.size(); ++i) {
        OverlayLayer* layer = list[i]->m_layer;
        if (!layer)
            continue;
        const bool front = i == list.size() - 1;
        // A front alert that is already visible is left alone, so the focus does not jump while
        // the user is typing.
        if (front && !layer->isVisible()) {
            layer->show();
            list[i]->focusFirstControl();
        } else if (!front && layer->isVisible()) {
            layer->hide();
        }
    }
}

// Returns true when the key is used up. Keys for another window, or with no visible front alert,
// pass through untouched.
bool AlertView::routeKey(QWidget* receiver, QKeyEvent* e, bool shortcutOverride)
{
    AlertView* front = shown().isEmpty() ? nullptr : shown().last();
    OverlayLayer* layer = front ? front->m_layer.data() : nullptr;
    if (!layer || !layer->isVisible() || receiver->window() != layer->window())
        return false;
    // Only while nothing was put over the alert since.
    if (Window* w = Window::windowOf(layer)) {
        const QList<OverlayLayer*> layers = w->overlays();
        // The search runs from the end of the list to the first visible layer. If that is not the
        // alert's, the key is left for whatever lies over it.
        for (auto it = layers.rbegin(); it != layers.rend(); ++it)
            if ((*it)->isVisible()) {
                if (*it != layer)
                    return false;
                break;
            }
    }
    if (shortcutOverride) {
        // The key reaches the widgets as a key press, not a shortcut of a screen below.
        e->accept();
        return true;
    }
    if (layer == receiver || layer->isAncestorOf(receiver))
        return false; // the alert's own widgets take it (and pass it up to the card)
    if (e->key() == Qt::Key_Escape) {
        // Copied before the call for the same reason as in the card: answering may destroy the
        // layer that holds the function.
        if (auto fn = layer->escapePressed)
            fn();
    } else if (auto* card = dynamic_cast<AlertCard*>(front->m_panel.data()); card && card->onReturn) {
        auto fn = card->onReturn;
        fn();
    }
    return true;
}

void AlertView::show()
{
    // A second show() of a shown alert does nothing. After dismissal m_layer is null, so the alert
    // can be shown again.
    if (m_layer)
        return;
    build();
    AlertKeyRouter::instance().route = &AlertView::routeKey;
    auto* layer = new OverlayLayer();
    layer->setDimColor(QColor(0, 0, 0, 90));
    layer->setContent(m_panel);
    QPointer<QWidget> panel = m_panel;
    layer->layoutContent = [panel](OverlayLayer& l) {
        if (!panel)
            return;
        // Wrapped text makes the height depend on the width. Where the layout reports no such
        // height, the size hint is used.
        QSize s(panel->width(), panel->heightForWidth(panel->width()) > 0 ? panel->heightForWidth(panel->width())
                                                                           : panel->sizeHint().height());
        QRect r(QPoint(0, 0), s);
        r.moveCenter(l.rect().center());
        panel->setGeometry(r);
    };
    std::weak_ptr<AlertView> weak = weak_from_this();
    layer->escapePressed = [weak] {
        // Escape is Cancel; without one, the first button (the one that
        // commits nothing: "OK" of a message, "No" of a question).
        if (auto self = weak.lock()) {
            if (self->m_cancel >= 0)
                self->dismissWithClickedButtonIndex(self->m_cancel, true);
            else if (self->numberOfButtons() > 0)
                self->dismissWithClickedButtonIndex(0, true);
        }
    };
    m_layer = layer;
    // The alert now owns itself, so the caller may drop its pointer; dismissal or the loss of the
    // layer ends this.
    m_selfHold = shared_from_this();
    shown().append(this);
    // A window closed under the alert takes the layer (and the fields) along:
    // the alert is gone then, without an answer.
    connect(layer, &QObject::destroyed, this, [this] {
        // A normal dismissal has already taken the alert off the list, so the rest runs just for a
        // layer destroyed from outside.
        if (!shown().contains(this))
            return;
        shown().removeAll(this);
        // The fields were children of the card, so their pointers must be forgotten, not deleted.
        m_fields.clear();
        m_panel = nullptr;
        m_buttonWidgets.clear();
        revealFront();
        // Dropping the last reference here would destroy the alert inside its own handler, so the
        // release waits for the event loop.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [hold = std::move(m_selfHold)] {}, Qt::QueuedConnection);
    });
    Window* w = Window::mainWindow();
    if (w) {
        w->addOverlay(layer);
    } else {
        layer->resize(480, 320);
        layer->show();
    }
    revealFront();
    // revealFront() sets the focus just when it has to show the layer. One that is already
    // visible, as after the show() above, gets it here.
    focusFirstControl();
    layer->fade(true, true, {}, 0.2);
}

void AlertView::dismissWithClickedButtonIndex(int index, bool animated)
{
    if (!m_layer)
        return;
    // Keeps the alert alive to the end of this call, even if a block drops the last outside
    // reference.
    auto keep = shared_from_this();
    if (m_clicked)
        m_clicked(*this, index);
    if (m_willDismiss)
        m_willDismiss(*this, index);
    QPointer<OverlayLayer> layer = m_layer;
    // Clearing the pointer and the list entry before the layer retires tells the destroyed handler
    // that this alert was answered.
    m_layer = nullptr;
    shown().removeAll(this);
    // The fields outlive the card so that a block can still read them.
    for (QLineEdit* f : m_fields)
        f->setParent(nullptr);
    layer->retire();
    m_panel = nullptr;
    m_buttonWidgets.clear();
    revealFront();
    // Taken out before the last block runs, so a show() from that block can store a new reference
    // that outlives this call.
    auto hold = std::move(m_selfHold);
    if (m_didDismiss)
        m_didDismiss(*this, index);
}

bool AlertView::isVisible() const
{
    // True for a waiting alert too, although its layer is hidden.
    return !m_layer.isNull();
}

} // namespace inkora::platform
