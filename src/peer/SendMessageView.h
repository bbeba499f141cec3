#pragma once
// The bar under the chat lines: a text field and a Send button. On a desktop the
// bar stays at the bottom of its screen (no on-screen keyboard to move above);
// Return presses Send.
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace inkora {

class SendMessageView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaximumLength = 2048;
    static constexpr int kCutLength = 2047;

    explicit SendMessageView(QWidget* parent = nullptr);

    QLineEdit* messageTextField() const { return m_field; }
    QPushButton* messageSendButton() const { return m_send; }

    // The length rule: an edit of a field holding at most kMaximumLength UTF-16
    // units is accepted (true); a longer field refuses the edit and is cut to at
    // most kCutLength units, never inside a surrogate pair (`*cut`).
    static bool shouldChangeText(const QString& current, QString* cut);
    // The text cut to at most `units` UTF-16 units at a whole character.
    static QString cutAtWholeCharacter(const QString& text, int units);

signals:
    void sendRequested();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void textEdited(const QString& text);

    QPointer<QLineEdit> m_field;
    QPointer<QPushButton> m_send;
    QString m_before, m_current;
};

} // namespace inkora
