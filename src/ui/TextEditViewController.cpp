/*
 * Keeps m_text a trimmed, cut copy of what a subclass's editor holds, and the Done button in step
 * with it.
 */
#ifndef INKORA_EXTENSION
#include "ui/TextEditViewController.h"

#include "ui/TextEntryRules.h"

namespace inkora {

void TextEditViewController::firstWillAppear()
{
    BaseViewController::firstWillAppear();
    // Cut before makeEditor, so the editor can start from text within the limit.
    m_text = TextEntryRules::cutToLength(m_text, m_maxLength);
    makeEditor(view());
    ViewControllerExtensions::addCancelButton(*this);
    ViewControllerExtensions::addDoneButton(*this);
    // Runs last because it reads the editor and the Done button.
    updateState();
}

void TextEditViewController::updateState()
{
    const std::optional<QString> typed = editorText();
    if (!typed)
        return;
    m_text = TextEntryRules::cutToLength(trimmed(*typed), m_maxLength);
    if (auto done = navigationItem().rightBarButtonItem())
        done->setEnabled(m_allowEmpty || !m_text.isEmpty());
}

bool TextEditViewController::allowsEdit(int length, const QString& replacement) const
{
    // Before the editor exists, the stored text is measured.
    const qsizetype current = editorText().value_or(m_text).size();
    return TextEntryRules::allowsEdit(current, length, replacement.size(), m_maxLength);
}

} // namespace inkora
#endif
