#pragma once
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace inkora {

// Keeps a field over a cell's content view, inset by `margins`, as the content view
// resizes. Owned by the field; it places the field only while the field is a child
// of that content view.
class FieldPlacer : public QObject {
    Q_OBJECT
public:
    FieldPlacer(QWidget* field, QWidget* content, const QMargins& margins);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place(QWidget* content);

    QPointer<QWidget> m_field;
    QMargins m_margins;
};

} // namespace inkora
