/*
 * Supplies the one-line field for the text screen that TextEditViewController runs: it builds the
 * field, reads its text back and trims it. Each change of the text calls updateState, while a
 * validator holds the length within the screen's limit.
 */
#ifndef INKORA_EXTENSION
#include "ui/SingleLineEditViewController.h"

#include "platform/uikit/ViewAutoresizing.h"
#include "platform/uikit/ViewHelpers.h"
#include "settings/Theme.h"
#include "ui/TextEntryRules.h"

#include <QValidator>

namespace inkora {

namespace {

// Refuses any edit that would make the field longer than the screen allows.
class LengthValidator : public QValidator {
public:
    LengthValidator(QLineEdit* field, std::function<int()> maxLength)
        : QValidator(field), m_maxLength(std::move(maxLength))
    {
    }
    State validate(QString& input, int&) const override
    {
        // The input is the whole text as it would stand after the edit. Invalid makes QLineEdit
        // refuse the edit, so an overlong paste is dropped entirely, not cut short.
        return TextEntryRules::allowsEdit(input.size(), 0, 0, m_maxLength()) ? Acceptable : Invalid;
    }

private:
    std::function<int()> m_maxLength;
};

} // namespace

SingleLineEditViewController::SingleLineEditViewController() = default;

void SingleLineEditViewController::firstWillAppear()
{
    TextEditViewController::firstWillAppear();
    if (m_autoFocus && m_textField)
        m_textField->setFocus(Qt::OtherFocusReason);
}

void SingleLineEditViewController::makeEditor(QWidget* v)
{
    auto* field = new QLineEdit(v);
    field->setGeometry(0, 0, v->width(), 40);
    ViewAutoresizing::setMask(field, ViewAutoresizing::FlexibleWidth);
    field->setPlaceholderText(placeHolder());
    // Set before the validator and the signal are attached, so the starting text does not trigger
    // updateState.
    field->setText(text());
    field->setFont(GetThemeFontOfSize(20));
    // White, rounded by 5, 5 points of blank space on the left, text centred vertically.
    field->setStyleSheet(QStringLiteral("QLineEdit { background: white; color: black; border: none;"
                                        " border-radius: 5px; padding-left: 5px; }"));
    field->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QPointer<SingleLineEditViewController> self(this);
    // The limit is read anew at each check, so a later change of maxLength applies. The field owns
    // the validator, and the guarded pointer covers a screen that is already gone.
    field->setValidator(new LengthValidator(field, [self] { return self ? int(self->maxLength()) : 0; }));
    connect(field, &QLineEdit::textChanged, this, [this] { updateState(); });
    field->show();
    m_textField = field;
}

std::optional<QString> SingleLineEditViewController::editorText() const
{
    // No value means there is no field, which differs from a field left empty.
    if (!m_textField)
        return std::nullopt;
    return m_textField->text();
}

QString SingleLineEditViewController::trimmed(const QString& typed) const
{
    return TextEntryRules::trimmedOfSpaceAndNewlines(typed);
}

bool SingleLineEditViewController::shouldChangeCharactersInRange(int, int length, const QString& replacement) const
{
    return allowsEdit(length, replacement);
}

} // namespace inkora
#endif
