#ifndef INKORA_EXTENSION
#include "ui/MultilineEditViewController.h"

#include "platform/uikit/ViewAutoresizing.h"
#include "settings/Theme.h"
#include "ui/TextEntryRules.h"

namespace inkora {

MultilineEditViewController::MultilineEditViewController() = default;

void MultilineEditViewController::firstWillAppear()
{
    BaseViewController::firstWillAppear();
    m_text = TextEntryRules::cutToLength(m_text, m_maxLength);

    QWidget* v = view();
    auto* tv = new UIPlaceHolderTextView(v);
    tv->setGeometry(v->rect());
    ViewAutoresizing::setMask(tv, ViewAutoresizing::FlexibleWidth | ViewAutoresizing::FlexibleHeight);
    tv->setFont(GetThemeFontOfSize(20));
    tv->setPlaceholder(m_placeHolder);
    tv->setText(m_text);
    tv->setShouldChange([this](int start, int length, const QString& replacement) {
        return shouldChangeTextInRange(start, length, replacement);
    });
    connect(tv, &QPlainTextEdit::textChanged, this, [this] { updateState(); });
    tv->show();
    m_textView = tv;

    ViewControllerExtensions::addCancelButton(*this);
    ViewControllerExtensions::addDoneButton(*this);
    updateState();
}

void MultilineEditViewController::updateState()
{
    if (!m_textView)
        return;
    const QString typed = m_textView->text();
    const QString trimmed = m_allowNewlines ? TextEntryRules::trimmedOfSpace(typed)
                                            : TextEntryRules::trimmedOfSpaceAndNewlines(typed);
    m_text = TextEntryRules::cutToLength(trimmed, m_maxLength);
    if (auto done = navigationItem().rightBarButtonItem())
        done->setEnabled(m_allowEmpty || !m_text.isEmpty());
}

bool MultilineEditViewController::shouldChangeTextInRange(int, int length, const QString& replacement) const
{
    const qsizetype current = m_textView ? m_textView->text().size() : m_text.size();
    return TextEntryRules::allowsEdit(current, length, replacement.size(), m_maxLength);
}

} // namespace inkora
#endif
