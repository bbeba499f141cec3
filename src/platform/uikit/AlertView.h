#pragma once
#include <QLineEdit>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QString>

#include <functional>
#include <memory>

class QKeyEvent;

namespace inkora::platform {

class OverlayLayer;

// A modal alert inside the main window: title, message, optional text fields
// and a row (two buttons) or column of buttons. Keeps itself alive while shown.
// Alerts shown while one is up wait under the newest: one is on screen (and
// answers Return and Escape) at a time.
class AlertView : public QObject, public std::enable_shared_from_this<AlertView> {
    Q_OBJECT
public:
    using Ptr = std::shared_ptr<AlertView>;
    using ButtonBlock = std::function<void(AlertView& alert, int buttonIndex)>;
    enum class Style { Default = 0, SecureTextInput = 1, PlainTextInput = 2, LoginAndPasswordInput = 3 };

    static Ptr create(const QString& title, const QString& message);
    AlertView(QString title, QString message);
    ~AlertView() override;

    QString title() const { return m_title; }
    void setTitle(const QString& t) { m_title = t; }
    QString message() const { return m_message; }
    void setMessage(const QString& m) { m_message = m; }

    int addButtonWithTitle(const QString& title);
    int numberOfButtons() const { return int(m_buttons.size()); }
    QString buttonTitleAtIndex(int index) const;
    int cancelButtonIndex() const { return m_cancel; }
    void setCancelButtonIndex(int i) { m_cancel = i; }
    // The first button that is not the cancel button (-1 when none).
    int firstOtherButtonIndex() const;

    Style alertViewStyle() const { return m_style; }
    void setAlertViewStyle(Style s);
    // The text fields of the input styles (null for other indexes).
    QLineEdit* textFieldAtIndex(int index) const;

    // Blocks in the order they run when a button is pressed.
    void setClickedBlock(ButtonBlock b) { m_clicked = std::move(b); }
    void setWillDismissBlock(ButtonBlock b) { m_willDismiss = std::move(b); }
    void setDidDismissBlock(ButtonBlock b) { m_didDismiss = std::move(b); }

    void show();
    bool isVisible() const;
    // Closes the alert as if the button was pressed (the blocks run).
    void dismissWithClickedButtonIndex(int index, bool animated);
    // The card shown, while visible (for screenshots and tests).
    QWidget* panel() const { return m_panel; }
    QPushButton* buttonAtIndex(int index) const;

    static QList<AlertView*> visibleAlerts();

private:
    void build();
    void focusFirstControl();
    // Shows the newest alert and hides the ones waiting under it.
    static void revealFront();
    // Return, Enter and Escape in the front alert's window answer that alert.
    static bool routeKey(QWidget* receiver, QKeyEvent* e, bool shortcutOverride);

    QString m_title;
    QString m_message;
    QStringList m_buttons;
    int m_cancel = -1;
    Style m_style = Style::Default;
    QList<QLineEdit*> m_fields;
    ButtonBlock m_clicked, m_willDismiss, m_didDismiss;
    QPointer<OverlayLayer> m_layer;
    QPointer<QWidget> m_panel;
    QList<QPointer<QPushButton>> m_buttonWidgets;
    Ptr m_selfHold;
};

} // namespace inkora::platform
