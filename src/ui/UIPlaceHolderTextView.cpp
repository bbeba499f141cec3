/*
 * Adds a hint label and an edit filter to a plain text editor. The label is created once the view
 * is shown with a non-empty placeholder, sits in the viewport and is visible while the text is
 * empty; text, size, palette and style changes update it. Typed characters, pasted text and input
 * method commits go through allows before reaching QPlainTextEdit, and a refusal drops the whole
 * edit. Text set through setText bypasses that filter.
 */
#ifndef INKORA_EXTENSION
#include "ui/UIPlaceHolderTextView.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>

namespace inkora {

UIPlaceHolderTextView::UIPlaceHolderTextView(QWidget* parent) : QPlainTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    // Every change of the text updates the hint.
    connect(this, &QPlainTextEdit::textChanged, this, [this] { textChanged(); });
}

void UIPlaceHolderTextView::setPlaceholder(const QString& p)
{
    m_placeholder = p;
    // While hidden, the text is just stored; showEvent builds the label from it.
    if (isVisible())
        preparePlaceholder();
}

QColor UIPlaceHolderTextView::placeholderColor() const
{
    if (m_placeholderColor.isValid())
        return m_placeholderColor;
    const QColor theme = palette().color(QPalette::PlaceholderText);
    return theme.isValid() ? theme : QColor(Qt::lightGray);
}

void UIPlaceHolderTextView::setPlaceholderColor(const QColor& c)
{
    m_placeholderColor = c;
    applyPlaceholderColor();
}

void UIPlaceHolderTextView::applyPlaceholderColor()
{
    // Without a label the colour waits in m_placeholderColor until preparePlaceholder applies it.
    if (!m_label)
        return;
    QPalette pal = m_label->palette();
    pal.setColor(QPalette::WindowText, placeholderColor());
    m_label->setPalette(pal);
    // A style sheet rule beats a palette: the program's sheet would otherwise draw
    // the hint in the text colour, like something typed.
    m_label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                               .arg(placeholderColor().name(QColor::HexArgb)));
}

void UIPlaceHolderTextView::changeEvent(QEvent* e)
{
    QPlainTextEdit::changeEvent(e);
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange)
        applyPlaceholderColor();
}

void UIPlaceHolderTextView::setText(const QString& text)
{
    setPlainText(text);
    textChanged();
}

void UIPlaceHolderTextView::textChanged()
{
    if (m_placeholder.isEmpty() || !m_label)
        return;
    m_label->setVisible(toPlainText().isEmpty());
}

void UIPlaceHolderTextView::showEvent(QShowEvent* e)
{
    QPlainTextEdit::showEvent(e);
    preparePlaceholder();
}

void UIPlaceHolderTextView::resizeEvent(QResizeEvent* e)
{
    QPlainTextEdit::resizeEvent(e);
    if (m_label) {
        // Leaves 8 units on either side, matching move(8, 8): a viewport 300 wide gives 284. The
        // width is fixed before adjustSize because the wrapped height depends on it.
        m_label->setFixedWidth(std::max(0, viewport()->width() - 16));
        m_label->adjustSize();
    }
}

void UIPlaceHolderTextView::preparePlaceholder()
{
    if (m_placeholder.isEmpty())
        return;
    if (!m_label) {
        auto* label = new QLabel(viewport());
        label->setObjectName(QStringLiteral("placeHolderLabel"));
        label->setProperty("tag", kPlaceholderTag);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setFont(font());
        label->setAttribute(Qt::WA_TranslucentBackground, true);
        label->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        label->move(8, 8);
        label->hide();
        m_label = label;
        applyPlaceholderColor();
    }
    m_label->setText(m_placeholder);
    m_label->setFixedWidth(std::max(0, viewport()->width() - 16));
    m_label->adjustSize();
    m_label->lower();
    m_label->setVisible(toPlainText().isEmpty());
}

bool UIPlaceHolderTextView::allows(const QString& replacement) const
{
    if (!m_shouldChange)
        return true;
    const QTextCursor c = textCursor();
    // Passes the start, length and new text of the edit: with "ell" selected in "hello" that is 1
    // and 3, and with no selection the length is 0.
    return m_shouldChange(c.selectionStart(), c.selectionEnd() - c.selectionStart(), replacement);
}

void UIPlaceHolderTextView::keyPressEvent(QKeyEvent* e)
{
    QString typed = e->text();
    // Return arrives as a carriage return, which is not printable, so it is rewritten to be
    // checked as a line break.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        typed = QStringLiteral("\n");
    // Backspace and arrow keys insert nothing and skip the check; a surrogate starts a character
    // outside the basic plane.
    const bool inserts = !typed.isEmpty() && (typed == QLatin1String("\n") || typed.at(0).isPrint() ||
                                              typed.at(0).isSurrogate());
    if (inserts && !(e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) && !allows(typed)) {
        // Accepted so that a refused key does not travel on to the parent widget.
        e->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

void UIPlaceHolderTextView::insertFromMimeData(const QMimeData* source)
{
    if (source && source->hasText() && !allows(source->text()))
        return;
    QPlainTextEdit::insertFromMimeData(source);
}

void UIPlaceHolderTextView::inputMethodEvent(QInputMethodEvent* e)
{
    // Composition text still being edited passes unchecked, as it is not in the document yet.
    if (!e->commitString().isEmpty() && !allows(e->commitString())) {
        e->accept();
        return;
    }
    QPlainTextEdit::inputMethodEvent(e);
}

} // namespace inkora
#endif
