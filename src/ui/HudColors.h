#pragma once
#include <QColor>

namespace inkora::hud {

// The colours of the progress HUD and the toast, kept in one place: dark boxes
// with white content whatever the theme, as notices over any screen must read.
inline QColor boxColor() { return QColor(0, 0, 0, 204); }
inline QColor textColor() { return QColor(255, 255, 255); }
inline QColor trackColor() { return QColor(255, 255, 255, 70); }
inline QColor dimColor() { return QColor(0, 0, 0, 0); }

} // namespace inkora::hud
