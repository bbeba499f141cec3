/*
 * Builds one key row from a colour box, a caption label and a hidden line edit placed over the
 * label. The label holds the current caption: caption() reads it, and typing is copied into it at
 * once. Taps arrive through the event filter set on the box and the label and lead to colorTapped
 * or textTapped. textTapped opens the field; Return or lost focus closes it with the text kept,
 * while Escape restores m_savedString first. m_editing tells whether the field is open and guards
 * against closing it twice.
 */
#include "tools/LegendTableViewCell.h"

#include "color/ColorPickerHelper.h"
#include "settings/Theme.h"
#include "settings/ThemeAppearance.h"
#include "ui/BaseLabel.h"
#include "tools/LegendUIView.h"
#include "tools/LegendViewController.h"
#include "ui/Helpers.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

namespace inkora {

namespace {

QColor labelColor()
{
    return GetThemeTableCellLabelColor().value_or(platform::Color::blackColor()).toQColor();
}

} // namespace

LegendTableViewCell::LegendTableViewCell(const QRectF& frame, const platform::Color& color, QWidget* parent)
    : TableViewCell(parent)
{
    setObjectName(QStringLiteral("legendKeyCell"));
    setGeometry(frame.toRect());
    setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
    setSelectionStyle(TableViewCellSelectionStyle::None);
    const auto& look = CurrentThemeAppearance();
    setBackgroundColor(look.theme >= 0 ? look.tableCellBackgroundColor.toQColor() : QColor(Qt::white));

    m_colorView = new LegendBoxView(contentView());
    m_colorView->setObjectName(QStringLiteral("legendKeySwatch"));
    m_colorView->setFillColor(color);
    m_colorView->setCornerRadius(22);
    m_colorView->setBorder(1, platform::Color::fromQColor(labelColor()));
    m_colorView->setCursor(Qt::PointingHandCursor);
    m_colorView->installEventFilter(this);

    m_captionLabel = new BaseLabel(contentView());
    m_captionLabel->setObjectName(QStringLiteral("legendKeyCaption"));
    m_captionLabel->setTextColor(platform::Color::fromQColor(labelColor()));
    m_captionLabel->setLineBreakMode(int(LineBreakMode::TruncateTail));
    m_captionLabel->setNumberOfLines(1);
    m_captionLabel->setShadowColor(platform::Color::clearColor());
    m_captionLabel->setText(QString());
    m_captionLabel->installEventFilter(this);

    m_captionTextField = new QLineEdit(contentView());
    m_captionTextField->setObjectName(QStringLiteral("legendKeyCaptionField"));
    m_captionTextField->hide();
    m_captionTextField->setFrame(false);
    m_captionTextField->setFont(m_captionLabel->font());
    m_captionTextField->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    {
        QPalette pal = m_captionTextField->palette();
        pal.setColor(QPalette::Text, labelColor());
        pal.setColor(QPalette::Base, Qt::transparent);
        m_captionTextField->setPalette(pal);
    }
    m_captionTextField->installEventFilter(this);
    // Every change shows in the label at once.
    connect(m_captionTextField, &QLineEdit::textEdited, this, [this](const QString& t) { m_captionLabel->setText(t); });
    connect(m_captionTextField, &QLineEdit::returnPressed, this, [this] { doneTapped(); });
    // Return emits returnPressed and then editingFinished. By then doneTapped has cleared
    // m_editing, so the test stops a second ending.
    connect(m_captionTextField, &QLineEdit::editingFinished, this, [this] {
        if (m_editing)
            textFieldDidEndEditing();
    });
    layoutParts();
}

void LegendTableViewCell::setParentEditor(LegendViewController* editor)
{
    m_parent = editor;
}

std::optional<platform::Color> LegendTableViewCell::color() const
{
    return m_colorView->fillColor();
}

void LegendTableViewCell::setColor(const std::optional<platform::Color>& color)
{
    m_colorView->setFillColor(color);
}

QString LegendTableViewCell::caption() const
{
    return m_captionLabel->text();
}

void LegendTableViewCell::setCaption(const QString& caption)
{
    m_captionLabel->setText(caption);
    // An open field keeps what the user is typing; a closed one follows the label.
    if (!m_editing)
        m_captionTextField->setText(caption);
}

void LegendTableViewCell::resizeEvent(QResizeEvent* e)
{
    TableViewCell::resizeEvent(e);
    layoutParts();
}

void LegendTableViewCell::layoutParts()
{
    const QRect content = contentView()->rect();
    // For a content area of 320 by 50 the box is 44 by 42 at (4, 4), and the label and field start
    // at 52 with a width of 264. The lower bound of 0 keeps a very small cell from giving negative
    // sizes.
    const int h = std::max(0, content.height() - 8);
    m_colorView->setGeometry(4, 4, 44, h);
    const int x = 4 + 44 + 4;
    const QRect label(x, 4, std::max(0, content.width() - x - 4), h);
    m_captionLabel->setFrame(QRectF(label));
    m_captionTextField->setGeometry(label);
}

void LegendTableViewCell::colorTapped()
{
    // The picker may answer after this cell has been deleted; the guarded pointer turns that into
    // no action. An answer without an RGB colour leaves the old one, and an unset colour opens the
    // picker at white.
    QPointer<LegendTableViewCell> self(this);
    // Picture colours (no RGB value) are not offered: allowImport is off.
    ColorPickerHelper::sharedInstance().presentColorPickerWithBlock(
        [self](VMColorPickerColor::Ptr picked) {
            if (self && picked && picked->rgbColor() && !picked->rgbColor()->isPattern())
                self->setColor(*picked->rgbColor());
        },
        VMColorPickerColor::initWithColor(color().value_or(platform::Color::whiteColor())), false, m_colorView);
}

void LegendTableViewCell::textTapped()
{
    if (m_editing)
        return;
    textFieldDidBeginEditing();
}

void LegendTableViewCell::textFieldDidBeginEditing()
{
    m_editing = true;
    // Both copies are taken from the label. setText does not emit textEdited, so filling the field
    // does not write back to the label.
    m_savedString = m_captionLabel->text();
    m_captionLabel->setHidden(true);
    m_captionTextField->setText(m_captionLabel->text());
    m_captionTextField->show();
    m_captionTextField->setFocus(Qt::MouseFocusReason);
    m_captionTextField->selectAll();
}

void LegendTableViewCell::textFieldDidEndEditing()
{
    // The flag goes down before the field is hidden, since hiding it takes away the focus and that
    // can emit editingFinished.
    m_editing = false;
    m_captionLabel->setHidden(false);
    m_captionTextField->hide();
}

void LegendTableViewCell::cancelTapped()
{
    if (!m_editing)
        return;
    // The label has followed the typing, so it needs the old text back before it is shown again.
    m_captionLabel->setText(m_savedString);
    m_captionTextField->setText(m_savedString);
    textFieldDidEndEditing();
}

void LegendTableViewCell::doneTapped()
{
    if (m_editing)
        textFieldDidEndEditing();
}

bool LegendTableViewCell::eventFilter(QObject* watched, QEvent* event)
{
    // Escape is consumed here so that it does not travel on and close something around the cell.
    if (watched == m_captionTextField && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        cancelTapped();
        return true;
    }
    if ((watched == m_colorView || watched == m_captionLabel) && event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        auto* w = static_cast<QWidget*>(watched);
        // A press that is dragged off the widget before the release counts as no tap.
        if (me->button() == Qt::LeftButton && w->rect().contains(me->position().toPoint())) {
            if (watched == m_colorView)
                colorTapped();
            else
                textTapped();
            return true;
        }
    }
    // Consuming the left press keeps it from travelling up to the widgets around the cell; the
    // pressed widget still gets the matching release.
    if ((watched == m_colorView || watched == m_captionLabel) && event->type() == QEvent::MouseButtonPress)
        return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    return TableViewCell::eventFilter(watched, event);
}

} // namespace inkora
