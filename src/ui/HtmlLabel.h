#pragma once
// A short HTML fragment styled as a label (white text with a dark blue shadow on
// a clear background), or a page by address. A fragment is shown in a text view
// that runs no script and reads nothing from outside; an address in the
// program's web page.
#include "ui/SafeUIWebView.h"

#ifndef INKORA_EXTENSION

namespace inkora {

class HtmlLabel : public SafeUIWebView {
    Q_OBJECT
public:
    explicit HtmlLabel(QWidget* parent = nullptr, std::optional<platform::WebPage::Backend> backend = std::nullopt);
    HtmlLabel(const QRect& frame, QWidget* parent = nullptr,
              std::optional<platform::WebPage::Backend> backend = std::nullopt);

    // A label of the frame showing the fragment.
    static HtmlLabel* labelWithFrame(const QRect& frame, const QString& html, QWidget* parent = nullptr);
    // A label of the frame loading the address.
    static HtmlLabel* labelWithFrame(const QRect& frame, const QUrl& url, QWidget* parent = nullptr);

    QString html() const { return m_html; }
    // Stores the fragment and lays the label out at once.
    void setHtml(const QString& html);

    // The page of a fragment: body font, colours and shadow, link look, paragraph
    // margins. The fragment goes in as markup; the colours and the family are
    // text and are escaped so that they stay inside their style values. The size
    // is truncated to whole pixels.
    static QString getStyledHTMLTextBlockForText(const QString& text, const QString& textColor,
                                                 const QString& linkColor, const QString& shadowColor,
                                                 const QString& fontFamily, double fontSize);

    // How many times the page has been built (once per layout pass with a fragment).
    int layoutCount() const { return m_layouts; }
    // A layout pass: builds and loads the fragment's page again.
    void layoutSubviews();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void setUp();

    QString m_html;
    int m_layouts = 0;
};

} // namespace inkora

#endif
