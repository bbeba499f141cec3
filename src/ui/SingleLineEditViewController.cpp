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
        return TextEntryRules::allowsEdit(input.size(), 0, 0, m_maxLength()) ? Acceptable : Invalid;
    }

private:
    std::function<int()> m_maxLength;
};

} // namespace

SingleLineEditViewController::SingleLineEditViewController() = default;

void SingleLineEditViewController::firstWillAppear()
{
    BaseViewController::firstWillAppear();
    m_text = TextEntryRules::cutToLength(m_text, m_maxLength);

    QWidget* v = view();
    auto* field = new QLineEdit(v);
    field->setGeometry(0, 0, v->width(), 40);
    ViewAutoresizing::setMask(field, ViewAutoresizing::FlexibleWidth);
    field->setPlaceholderText(m_placeHolder);
    field->setText(m_text);
    field->setFont(GetThemeFontOfSize(20));
    // White, rounded by 5, 5 points of blank space on the left, text centred vertically.
    field->setStyleSheet(QStringLiteral("QLineEdit { background: white; color: black; border: none;"
                                        " border-radius: 5px; padding-left: 5px; }"));
    field->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QPointer<SingleLineEditViewController> self(this);
    field->setValidator(new LengthValidator(field, [self] { return self ? int(self->m_maxLength) : 0; }));
    connect(field, &QLineEdit::textChanged, this, [this] { updateState(); });
    field->show();
    m_textField = field;

    ViewControllerExtensions::addCancelButton(*this);
    ViewControllerExtensions::addDoneButton(*this);
    updateState();
    if (m_autoFocus)
        field->setFocus(Qt::OtherFocusReason);
}

void SingleLineEditViewController::updateState()
{
    if (!m_textField)
        return;
    m_text = TextEntryRules::cutToLength(TextEntryRules::trimmedOfSpaceAndNewlines(m_textField->text()), m_maxLength);
    if (auto done = navigationItem().rightBarButtonItem())
        done->setEnabled(m_allowEmpty || !m_text.isEmpty());
}

bool SingleLineEditViewController::shouldChangeCharactersInRange(int, int length, const QString& replacement) const
{
    const qsizetype current = m_textField ? m_textField->text().size() : m_text.size();
    return TextEntryRules::allowsEdit(current, length, replacement.size(), m_maxLength);
}

} // namespace inkora
#endif
