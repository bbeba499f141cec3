#pragma once
// A text view that shows a grey hint while it is empty.
#ifndef INKORA_EXTENSION
#include <QColor>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>

#include <functional>

namespace inkora {

class UIPlaceHolderTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kPlaceholderTag = 999;
    // (start, replaced length, replacement): whether an edit may happen.
    using ShouldChange = std::function<bool(int start, int length, const QString& replacement)>;

    explicit UIPlaceHolderTextView(QWidget* parent = nullptr);

    QString placeholder() const { return m_placeholder; }
    void setPlaceholder(const QString& p);
    // The hint's colour: the one set, else the theme's placeholder colour.
    QColor placeholderColor() const;
    void setPlaceholderColor(const QColor& c);
    // Made the first time the view is shown with a placeholder.
    QLabel* placeHolderLabel() const { return m_label; }

    // Sets the text, then updates the hint.
    void setText(const QString& text);
    QString text() const { return toPlainText(); }
    void textChanged();

    // Edits typed, pasted or dropped ask this first.
    void setShouldChange(ShouldChange fn) { m_shouldChange = std::move(fn); }

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void preparePlaceholder();
    void applyPlaceholderColor();
    bool allows(const QString& replacement) const;

    QString m_placeholder;
    QColor m_placeholderColor; // invalid: the theme's
    QPointer<QLabel> m_label;
    ShouldChange m_shouldChange;
};

} // namespace inkora
#endif
