/*
 * Supplies the multi-line editor for the text screen it derives from. makeEditor builds and wires
 * the widget, editorText reads what was typed, and trimmed strips its ends by the newline setting.
 * An edit is first put to allowsEdit and, once made, reported through updateState.
 */
#ifndef INKORA_EXTENSION
#include "ui/MultilineEditViewController.h"

#include "platform/uikit/ViewAutoresizing.h"
#include "settings/Theme.h"
#include "ui/TextEntryRules.h"

namespace inkora {

MultilineEditViewController::MultilineEditViewController() = default;

void MultilineEditViewController::makeEditor(QWidget* v)
{
    auto* tv = new UIPlaceHolderTextView(v);
    tv->setGeometry(v->rect());
    ViewAutoresizing::setMask(tv, ViewAutoresizing::FlexibleWidth | ViewAutoresizing::FlexibleHeight);
    tv->setFont(GetThemeFontOfSize(20));
    tv->setPlaceholder(placeHolder());
    tv->setText(text());
    // Attached after setText, so the initial text is neither checked by allowsEdit nor reported as
    // a change.
    tv->setShouldChange([this](int start, int length, const QString& replacement) {
        return shouldChangeTextInRange(start, length, replacement);
    });
    connect(tv, &QPlainTextEdit::textChanged, this, [this] { updateState(); });
    tv->show();
    m_textView = tv;
}

std::optional<QString> MultilineEditViewController::editorText() const
{
    // Null before makeEditor and again once the widget is deleted; nullopt tells that apart from
    // an empty text.
    if (!m_textView)
        return std::nullopt;
    return m_textView->text();
}

QString MultilineEditViewController::trimmed(const QString& typed) const
{
    return m_allowNewlines ? TextEntryRules::trimmedOfSpace(typed) : TextEntryRules::trimmedOfSpaceAndNewlines(typed);
}

bool MultilineEditViewController::shouldChangeTextInRange(int, int length, const QString& replacement) const
{
    return allowsEdit(length, replacement);
}

} // namespace inkora
#endif
