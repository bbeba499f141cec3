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
    connect(field, &QLineEdit::textEdited, this, &SendMessageView::textEdited);
    // Text set by the program counts as accepted.
    connect(field, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (m_field && !m_field->isModified())
            m_accepted = t;
    });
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
    QString cut;
    if (shouldChangeText(m_accepted, &cut)) {
        m_accepted = text;
        return;
    }
    m_accepted = cut;
    const QSignalBlocker block(m_field);
    m_field->setText(cut);
    m_field->setModified(false);
}

} // namespace inkora
