/*
 * Sizes a field once on construction and again from the content view's resize events, which reach
 * it through an event filter.
 */
#include "ui/FieldPlacer.h"

#include <QEvent>

namespace inkora {

FieldPlacer::FieldPlacer(QWidget* field, QWidget* content, const QMargins& margins)
    : QObject(field)
    , m_field(field)
    , m_margins(margins)
{
    content->installEventFilter(this);
    place(content);
}

bool FieldPlacer::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && m_field && m_field->parentWidget() == watched)
        place(static_cast<QWidget*>(watched));
    // Returning false lets the content view still handle its own resize.
    return false;
}

void FieldPlacer::place(QWidget* content)
{
    m_field->setGeometry(content->rect().marginsRemoved(m_margins));
}

} // namespace inkora
