#include "peer/SendMessageView.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>

namespace inkora {

SendMessageView::SendMessageView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sendMessageView"));
    auto* field = new QLineEdit(this);
    field->setObjectName(QStringLiteral("messageTextField"));
    field->setTextMargins(4, 0, 4, 0);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: white; color: black; border: none; border-radius: 4px; }"));
    auto* send = new QPushButton(QStringLiteral("Send"), this);
    send->setObjectName(QStringLiteral("messageSendButton"));
    send->setFlat(true);
    send->setStyleSheet(QStringLiteral("QPushButton { color: black; border: none; background: transparent; }"
                                       "QPushButton:pressed { color: rgba(255, 255, 255, 204); }"));
    m_field = field;
    m_send = send;
    // The text before each change is kept, so that a user's edit is judged by what
    // the field held before it, whichever of the two signals comes first.
    // A change made while an edit is handled is reported late with the older text:
    // the field itself is read.
    connect(field, &QLineEdit::textChanged, this, [this] {
        const QString t = m_field->text();
        if (t == m_current)
            return;
        m_before = m_current;
        m_current = t;
    });
    connect(field, &QLineEdit::textEdited, this, &SendMessageView::textEdited);
    connect(field, &QLineEdit::returnPressed, this, &SendMessageView::sendRequested);
    connect(send, &QPushButton::clicked, this, &SendMessageView::sendRequested);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(128, 128, 128, 153));
    shadow->setOffset(0, -3);
    shadow->setBlurRadius(4);
    setGraphicsEffect(shadow);
    resize(320, 50);
}

void SendMessageView::resizeEvent(QResizeEvent*)
{
    const int w = width(), h = height();
    if (m_field)
        m_field->setGeometry(4, 4, std::max(0, w - 68), std::max(0, h - 8));
    if (m_send)
        m_send->setGeometry(w - 64, 4, 64, std::max(0, h - 8));
}

void SendMessageView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgbF(0.9f, 0.9f, 0.9f));
}

QString SendMessageView::cutAtWholeCharacter(const QString& text, int units)
{
    if (text.size() <= units)
        return text;
    int n = std::max(0, units);
    // A high surrogate as the last unit kept would leave half a character.
    if (n > 0 && text.at(n - 1).isHighSurrogate() && text.at(n).isLowSurrogate())
        --n;
    return text.left(n);
}

bool SendMessageView::shouldChangeText(const QString& current, QString* cut)
{
    if (current.size() <= kMaximumLength)
        return true;
    if (cut)
        *cut = cutAtWholeCharacter(current, kCutLength);
    return false;
}

void SendMessageView::textEdited(const QString& text)
{
    if (!m_field)
        return;
    const QString previous = m_current == text ? m_before : m_current;
    QString cut;
    if (shouldChangeText(previous, &cut))
        return;
    m_field->setText(cut);
    m_before = m_current = cut;
}

} // namespace inkora
