/*
 * Draws the toolbar and navigation bar and turns bar button items into widgets. Setting the
 * contents calls fillRow(), which takes the old row apart and makes a BarItemButton for items that
 * are neither spaces nor custom views. Such a button then follows its item's changed() signal
 * itself, using the bar tint it last received. A bar keeps its own copy of the look in m_look,
 * which painting and button tint read. The navigation title is outside the layouts, so
 * centreTitle() must run after a change of contents or size.
 */
#include "platform/uikit/Bars.h"

#include "platform/uikit/ViewHelpers.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>

namespace inkora::platform {

// --- BarItemButton ---

BarItemButton::BarItemButton(BarButtonItem::Ptr item, QWidget* parent) : QToolButton(parent), m_item(std::move(item))
{
    setAutoRaise(true);
    // Tab reaches the button, but a click does not take the keyboard focus from the view being
    // edited.
    setFocusPolicy(Qt::TabFocus);
    setIconSize(QSize(20, 20));
    setCursor(Qt::PointingHandCursor);
    // Lets the item's view() find this button. The item must not be null, and text and icon stay
    // unset until the first refresh().
    m_item->setRenderedView(this);
    connect(this, &QToolButton::clicked, this, [this] {
        auto keep = m_item; // the action may take the item off the bar
        keep->trigger();
    });
    connect(m_item.get(), &BarButtonItem::changed, this, [this] { refresh(m_barTint); });
}

BarItemButton::~BarItemButton()
{
    // fillRow() deletes old buttons later, when the item may already have a new one; that pointer
    // must stay.
    if (m_item->view() == this)
        m_item->setRenderedView(nullptr);
}

namespace {

// A desktop icon in one colour: the shape of the icon filled with `color`, so that a
// system item takes the bar's tint (the icon theme's dark grey is lost on a dark bar).
QIcon tintedIcon(const QIcon& icon, const QColor& color)
{
    QIcon out;
    for (int side : {16, 22, 24, 32, 48}) {
        QPixmap pm = icon.pixmap(QSize(side, side));
        if (pm.isNull())
            continue;
        QPainter p(&pm);
        // SourceIn keeps the icon's alpha and replaces its colour: with an opaque tint, a
        // half-transparent edge pixel becomes the tint at half opacity.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(pm.rect(), color);
        p.end();
        out.addPixmap(pm);
    }
    return out.isNull() ? icon : out;
}

} // namespace

void BarItemButton::refresh(const std::optional<QColor>& barTint)
{
    m_barTint = barTint;
    const QString title = m_item->displayTitle();
    QIcon icon = m_item->displayIcon();
    const std::optional<QColor> iconTint = m_item->tintColor() ? m_item->tintColor() : barTint;
    // An image set on the item keeps its colours. A fully transparent tint is left out because it
    // would erase the icon.
    if (!icon.isNull() && m_item->image().isNull() && iconTint && iconTint->alpha() > 0)
        icon = tintedIcon(icon, *iconTint);
    setText(title);
    setIcon(icon);
    if (!icon.isNull() && !title.isEmpty())
        setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    else if (!icon.isNull())
        setToolButtonStyle(Qt::ToolButtonIconOnly);
    else
        setToolButtonStyle(Qt::ToolButtonTextOnly);
    QFont f = font();
    f.setBold(m_item->style() == BarButtonItem::Style::Done);
    setFont(f);
    setEnabled(m_item->isEnabled());
    setToolTip(m_item->toolTip().isEmpty() ? title : m_item->toolTip());
    // Fractions are cut, so 60.7 gives 60 pixels. The other branch undoes an earlier fixed width,
    // as setFixedWidth() pins both the minimum and the maximum.
    if (m_item->width() > 0)
        setFixedWidth(int(m_item->width()));
    else {
        setMinimumWidth(32);
        setMaximumWidth(QWIDGETSIZE_MAX);
    }
    const std::optional<QColor> tint = m_item->tintColor() ? m_item->tintColor() : barTint;
    QPalette p = palette();
    if (tint) {
        // The Disabled group is left alone, so a disabled button does not take the tint.
        p.setColor(QPalette::Active, QPalette::ButtonText, *tint);
        p.setColor(QPalette::Inactive, QPalette::ButtonText, *tint);
    } else {
        p = QPalette();
    }
    setPalette(p);
}

// --- Bar ---

Bar::Bar(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground, false);
}

void Bar::setBarAppearance(const BarAppearance& look)
{
    // Stored first because appearanceChanged() reads m_look. findChildren() searches deeply, which
    // is needed for buttons in the navigation bar's left and right boxes.
    m_look = look;
    appearanceChanged();
    for (auto* b : findChildren<BarItemButton*>())
        b->refresh(m_look.tintColor);
    update();
}

void Bar::setTranslucentBackground(bool on)
{
    m_translucent = on;
    setAttribute(Qt::WA_TranslucentBackground, on);
    setAutoFillBackground(false);
    update();
}

void Bar::paintEvent(QPaintEvent*)
{
    if (m_translucent)
        return;
    QPainter p(this);
    const QRect r = rect();
    // An image wins over barTintColor, which wins over backgroundColor; with none set, a faint
    // gradient of the window colour is used.
    if (!m_look.backgroundImage.isNull()) {
        p.drawImage(r, m_look.backgroundImage);
    } else if (m_look.barTintColor || m_look.backgroundColor) {
        p.fillRect(r, m_look.barTintColor ? *m_look.barTintColor : *m_look.backgroundColor);
    } else {
        const QColor base = palette().color(QPalette::Window);
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, base.lighter(104));
        g.setColorAt(1, base.darker(104));
        p.fillRect(r, g);
    }
    // r.bottom() is the last pixel row, so in a bar 46 high the shadow is squeezed into row 45. A
    // bar with its line at the top ignores the shadow image.
    if (!m_look.shadowImage.isNull() && !hairlineAtTop()) {
        p.drawImage(QRect(0, r.bottom(), r.width(), 1), m_look.shadowImage);
    } else {
        p.setPen(QColor(0, 0, 0, 45));
        if (hairlineAtTop())
            p.drawLine(r.topLeft(), r.topRight());
        else
            p.drawLine(r.bottomLeft(), r.bottomRight());
    }
}

void Bar::fillRow(QHBoxLayout* layout, const BarButtonItems& items)
{
    // Take the old row apart: our buttons go, custom views are handed back.
    while (QLayoutItem* li = layout->takeAt(0)) {
        if (QWidget* w = li->widget()) {
            if (auto* b = qobject_cast<BarItemButton*>(w)) {
                // Cleared now rather than in the destructor, since deletion is deferred and view()
                // should not return a button taken off the bar.
                if (b->item()->view() == b)
                    b->item()->setRenderedView(nullptr);
                b->hide();
                b->setParent(nullptr);
                // The row may be rebuilt from this button's own click, so the button must outlive
                // the current call.
                b->deleteLater();
            } else {
                w->hide();
                w->setParent(nullptr);
            }
        }
        delete li;
    }
    for (const auto& item : items) {
        if (!item)
            continue;
        switch (item->systemItem()) {
        case BarButtonItem::SystemItem::FlexibleSpace:
            layout->addStretch(1);
            continue;
        case BarButtonItem::SystemItem::FixedSpace:
            layout->addSpacing(int(item->width()));
            continue;
        default:
            break;
        }
        if (QWidget* cv = item->customView()) {
            cv->setParent(this);
            layout->addWidget(cv);
            // setParent() hides a widget, so it has to be shown again.
            cv->show();
            continue;
        }
        auto* b = new BarItemButton(item, this);
        b->refresh(m_look.tintColor);
        layout->addWidget(b);
        b->show();
    }
}

// --- Toolbar ---

Toolbar::Toolbar(QWidget* parent) : Bar(parent), m_row(new QHBoxLayout(this))
{
    setObjectName(QString::fromLatin1(style::toolbar));
    m_row->setContentsMargins(8, 3, 8, 3);
    m_row->setSpacing(4);
    m_look = appearance();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

BarAppearance& Toolbar::appearance()
{
    static BarAppearance a;
    return a;
}

void Toolbar::updateFromAppearanceProxy()
{
    // Starts from the current look, so title font, title colour and shadow image survive;
    // NavigationBar replaces the whole look instead.
    BarAppearance a = m_look;
    const BarAppearance& proxy = appearance();
    a.barTintColor = proxy.barTintColor;
    a.backgroundColor = proxy.backgroundColor;
    a.backgroundImage = proxy.backgroundImage;
    a.tintColor = proxy.tintColor;
    setBarAppearance(a);
}

void Toolbar::setItems(const BarButtonItems& items, bool)
{
    m_items = items;
    fillRow(m_row, items);
    bool flexible = false;
    for (const auto& i : items)
        flexible = flexible || (i && i->systemItem() == BarButtonItem::SystemItem::FlexibleSpace);
    // Without a flexible space the items gather at the start of the row; with one, the items' own
    // stretches share the spare room.
    if (!flexible)
        m_row->addStretch(1);
    m_row->activate();
    emit itemsChanged();
}

QSize Toolbar::sizeHint() const
{
    return {QWidget::sizeHint().width(), 44};
}

// --- NavigationBar ---

NavigationBar::NavigationBar(QWidget* parent)
    : Bar(parent), m_leftBox(new QWidget(this)), m_rightBox(new QWidget(this)), m_titleLabel(new QLabel(this))
{
    setObjectName(QString::fromLatin1(style::navigationBar));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 3, 6, 3);
    row->setSpacing(4);
    m_leftRow = new QHBoxLayout(m_leftBox);
    m_rightRow = new QHBoxLayout(m_rightBox);
    for (auto* l : {m_leftRow, m_rightRow}) {
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(2);
    }
    row->addWidget(m_leftBox);
    // The stretch pushes the boxes to the two ends; the title label is left out of the layout and
    // placed by centreTitle().
    row->addStretch(1);
    row->addWidget(m_rightBox);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_look = appearance();
    appearanceChanged();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

BarAppearance& NavigationBar::appearance()
{
    static BarAppearance a;
    return a;
}

void NavigationBar::updateFromAppearanceProxy()
{
    setBarAppearance(appearance());
}

void NavigationBar::appearanceChanged()
{
    QFont f = m_look.titleFont.value_or(font());
    if (!m_look.titleFont) {
        f.setBold(true);
        // Scaling starts from the bar's own font, not the label's, so repeated calls do not add
        // up: 10 pt gives 11 pt each time.
        f.setPointSizeF(f.pointSizeF() * 1.1);
    }
    m_titleLabel->setFont(f);
    QPalette p = m_titleLabel->palette();
    if (m_look.titleColor)
        p.setColor(QPalette::WindowText, *m_look.titleColor);
    else
        p = QPalette();
    m_titleLabel->setPalette(p);
}

void NavigationBar::setContents(const QString& title, QWidget* titleView, const BarButtonItems& left,
                                const BarButtonItems& right, const BarButtonItem::Ptr& back)
{
    m_left = left;
    m_right = right;
    m_back = back;
    BarButtonItems leftRow = left;
    // Left items take the place of the back button; m_back still holds it.
    if (back && left.isEmpty())
        leftRow.prepend(back);
    fillRow(m_leftRow, leftRow);
    fillRow(m_rightRow, right);
    if (m_titleView && m_titleView != titleView) {
        m_titleView->hide();
        m_titleView->setParent(nullptr);
    }
    m_titleView = titleView;
    if (titleView) {
        titleView->setParent(this);
        titleView->show();
        m_titleLabel->hide();
    } else {
        m_titleLabel->setText(title);
        m_titleLabel->show();
    }
    centreTitle();
}

QString NavigationBar::title() const
{
    return m_titleLabel->text();
}

QSize NavigationBar::sizeHint() const
{
    return {QWidget::sizeHint().width(), 46};
}

void NavigationBar::resizeEvent(QResizeEvent* e)
{
    Bar::resizeEvent(e);
    centreTitle();
}

void NavigationBar::centreTitle()
{
    // Lay the rows out now rather than at the next event-loop turn, so the
    // bar is right even when it is drawn at once.
    m_leftRow->activate();
    m_rightRow->activate();
    layout()->invalidate();
    layout()->activate();
    // The wider side is reserved at both ends so the title is centred on the bar, not on the gap.
    // With boxes of 80 and 40 in a bar 400 wide, side is 92 and avail is 216.
    const int side = std::max(m_leftBox->sizeHint().width(), m_rightBox->sizeHint().width()) + 12;
    const int avail = std::max(0, width() - 2 * side);
    QWidget* t = m_titleView ? m_titleView.data() : m_titleLabel;
    QSize want = t->sizeHint();
    // The label takes all of avail and centres its text; a title view keeps its wanted width up to
    // avail. In a bar 400 wide, a view that gets 150 starts at x = 125.
    const int w = std::min(avail, std::max(want.width(), m_titleView ? want.width() : avail));
    const int h = std::min(height(), std::max(want.height(), 20));
    t->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
    t->raise();
}

} // namespace inkora::platform
