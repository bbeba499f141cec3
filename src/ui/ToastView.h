#pragma once
#include <QString>
#include <QWidget>

namespace inkora {

// A short notice on a view: a rounded dark box with white text that appears
// at the top, centre or bottom and goes away after an interval. It takes no
// presses.
class ToastView : public QWidget {
    Q_OBJECT
public:
    // Shows `text` on `view` for `interval` seconds at "top", "center" or "bottom";
    // while an earlier toast is up on `view`, the new one waits until it is gone.
    static ToastView* showToast(QWidget* view, const QString& text, double interval = 3.0,
                                const QString& position = QStringLiteral("top"));
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    ToastView(QWidget* parent, QString text);
    void start(double interval, const QString& position);
    QString m_text;
};

} // namespace inkora
