#pragma once
#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>

class QWidget;

namespace inkora::platform {

// Small view-level notions screens rely on, expressed over QWidget.
namespace view {

// Whether a view takes mouse and touch input (it still draws). Off means the
// events reach whatever lies below it.
void setUserInteractionEnabled(QWidget* w, bool on);
bool isUserInteractionEnabled(const QWidget* w);

// Whether a view paints its whole rectangle (the default for screen views).
void setOpaque(QWidget* w, bool opaque);
bool isOpaque(const QWidget* w);

// Layer-like decoration read by the popover and presentation frames.
void setBorder(QWidget* w, double width, const QColor& color);
double borderWidth(const QWidget* w);
QColor borderColor(const QWidget* w);
void setCornerRadius(QWidget* w, double radius);
double cornerRadius(const QWidget* w);

// The background colour a view paints itself with (auto-filled).
void setBackgroundColor(QWidget* w, const QColor& color);

// The keyboard focus holder ("first responder").
bool isFirstResponder(const QWidget* w);
bool resignFirstResponder(QWidget* w);
// Marks views whose contents are a web page (their trees are skipped when the
// first responder is resigned).
void setIsWebView(QWidget* w, bool on);
bool isWebView(const QWidget* w);

// A rectangle of `from` (in from's coordinates) in the coordinates of `to`.
QRectF convertRect(const QRectF& r, const QWidget* from, const QWidget* to);

// Lets mouse input through a view where `inside` answers false: such presses
// (and the moves and release that follow) go to the view under it instead.
void setPointInside(QWidget* w, std::function<bool(const QPointF&)> inside);

} // namespace view

// A toolbar or menu icon: the desktop theme's icon by freedesktop name, or a
// drawn fallback when the theme has none.
QIcon themeIcon(const QString& freedesktopName);

// Style hook: object names the widgets of this layer carry, so a style sheet
// (QApplication::setStyleSheet) can address them; themes come later.
namespace style {
inline const char* navigationBar = "inkoraNavigationBar";
inline const char* toolbar = "inkoraToolbar";
inline const char* popover = "inkoraPopover";
inline const char* alert = "inkoraAlert";
inline const char* actionSheet = "inkoraActionSheet";
void setStyleSheet(const QString& sheet);
// The program-wide colours of standard widgets.
void setPalette(const QPalette& palette);
// The colours of alerts, action sheets and popovers: a plain background and the
// text on it. A pair that does not reach a 4.5:1 contrast keeps the background
// and takes black or white text, whichever reads better. Until set, a
// near-white card with black text.
void setPopupColors(const QColor& background, const QColor& text);
QColor popupBackgroundColor(); // always opaque
QColor popupTextColor();
// A secondary text (titles of action sheets) that still reads on the background.
QColor popupSecondaryTextColor();
// A destructive button's red that reads on the background.
QColor popupDestructiveColor();
// The application's palette with the popup colours for window, button and text roles.
QPalette popupPalette();
// WCAG contrast ratio of two opaque colours (1 … 21).
double contrastRatio(const QColor& a, const QColor& b);
} // namespace style

} // namespace inkora::platform
