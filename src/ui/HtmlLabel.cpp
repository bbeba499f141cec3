/*
 * Wraps an HTML fragment in a small styled page and loads it into the web view, or loads a page by
 * address instead. Both constructors end in setUp, which makes the view clear and stops it
 * scrolling. setHtml stores the fragment and runs layoutSubviews, and a resize runs it too, so the
 * page is built again from the stored fragment each time. The stored fragment also decides the
 * mode: while it is empty layoutSubviews does nothing, which leaves a page loaded by address in
 * place when the label is resized.
 */
#include "ui/HtmlLabel.h"

#ifndef INKORA_EXTENSION

#include "platform/uikit/ViewHelpers.h"
#include "settings/Theme.h"

#include <QGraphicsDropShadowEffect>

#include <cmath>

namespace inkora {

namespace {

// A value placed between single quotes in a style sheet.
QString cssString(const QString& text)
{
    QString out;
    for (QChar c : text) {
        // These characters become CSS hex escapes: a single quote (0x27) turns into \27 and a
        // space. The space ends the escape; without it a following hex digit, such as the b in 'b,
        // would be read as part of the number.
        if (c == QLatin1Char('\\') || c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('<')
            || c == QLatin1Char('>') || c == QLatin1Char('&') || c.unicode() < 0x20)
            out += QStringLiteral("\\%1 ").arg(c.unicode(), 0, 16);
        else
            out += c;
    }
    return out;
}

// A bare style value (a colour): only what colours are written with.
QString cssValue(const QString& text)
{
    QString out;
    for (QChar c : text) {
        // Other characters are dropped rather than escaped, so "red; }" comes out as "red ". With
        // no semicolon or brace left, the value cannot end its own declaration.
        if (c.isLetterOrNumber() || c == QLatin1Char('#') || c == QLatin1Char('(') || c == QLatin1Char(')')
            || c == QLatin1Char(',') || c == QLatin1Char('.') || c == QLatin1Char('%') || c == QLatin1Char(' '))
            out += c;
    }
    return out;
}

} // namespace

HtmlLabel::HtmlLabel(QWidget* parent, std::optional<platform::WebPage::Backend> backend) : SafeUIWebView(parent, backend)
{
    setUp();
}

HtmlLabel::HtmlLabel(const QRect& frame, QWidget* parent, std::optional<platform::WebPage::Backend> backend)
    : SafeUIWebView(frame, parent, backend)
{
    setUp();
}

void HtmlLabel::setUp()
{
    platform::view::setOpaque(this, false);
    setAutoFillBackground(false);
    webView()->setTransparent(true);
    webView()->setScalesPageToFit(false);
    webView()->setScrollingEnabled(false);
    setDataDetectorTypes(DataDetectorNone);
    if (webView()->backend() == platform::WebPage::Backend::DesktopBrowser) {
        // The text view draws no text shadows of its own: one point down, dark blue.
        auto* shadow = new QGraphicsDropShadowEffect(webView()->view());
        shadow->setBlurRadius(0);
        shadow->setOffset(0, 1);
        shadow->setColor(QColor(0x00, 0x00, 0x77));
        webView()->view()->setGraphicsEffect(shadow);
    }
}

HtmlLabel* HtmlLabel::labelWithFrame(const QRect& frame, const QString& html, QWidget* parent)
{
    auto* label = new HtmlLabel(frame, parent, platform::WebPage::Backend::DesktopBrowser);
    label->setHtml(html);
    return label;
}

HtmlLabel* HtmlLabel::labelWithFrame(const QRect& frame, const QUrl& url, QWidget* parent)
{
    auto* label = new HtmlLabel(frame, parent);
    label->loadRequest(url);
    return label;
}

void HtmlLabel::setHtml(const QString& html)
{
    m_html = html;
    layoutSubviews();
}

void HtmlLabel::resizeEvent(QResizeEvent* e)
{
    SafeUIWebView::resizeEvent(e);
    layoutSubviews();
}

void HtmlLabel::layoutSubviews()
{
    if (m_html.isEmpty())
        return;
    ++m_layouts;
    const QString family = GetThemeFontOfSize(14).family();
    loadHTMLString(getStyledHTMLTextBlockForText(m_html, QStringLiteral("#FFFFFF"), QStringLiteral("#0000FF"),
                                                 QStringLiteral("#000077"), family, 14));
    webView()->setScrollingEnabled(false);
    // Touches only for a fragment with a link.
    platform::view::setUserInteractionEnabled(this, m_html.contains(QLatin1String("<a")));
}

QString HtmlLabel::getStyledHTMLTextBlockForText(const QString& text, const QString& textColor,
                                                 const QString& linkColor, const QString& shadowColor,
                                                 const QString& fontFamily, double fontSize)
{
    // The clamp comes before the cast because converting a double outside the int range is
    // undefined. Infinity and NaN give 0, and 14.9 gives 14.
    const int size = std::isfinite(fontSize) ? static_cast<int>(std::clamp(fontSize, -1.0e6, 1.0e6)) : 0;
    // All six values go into one arg call, which substitutes in a single pass, so a "%2" inside
    // the fragment stays as written. Chained calls would replace it.
    return QStringLiteral("<html><head><style type='text/css'>body { font-size: %1px; text-decoration:none; color: %2; "
                          "font-family: '%3'; text-shadow:0 1px 0 %4; } a:link { text-decoration:none; color: %5; "
                          "font-weight: bold; } p, div { margin-bottom: 5px; margin-top: 5px; } p { text-indent: 25px; "
                          "}</style></head><body>%6</body></html>")
        .arg(QString::number(size), cssValue(textColor), cssString(fontFamily), cssValue(shadowColor),
             cssValue(linkColor), text);
}

} // namespace inkora

#endif
