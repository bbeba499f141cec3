/*
 * Edits an overlay's text through a single line field. The field's change signal drives
 * everything: it stores the text in `m_text`, restyles the overlay's label, then calls the
 * text-changed block. Text set from code takes the same path, so typed and scripted edits behave
 * alike.
 */
#include "extensions/TextPanelStandIn.h"

#include "platform/foundation/Dispatch.h"
#include "text/OutlineLabel.h"
#include "text/OutlineTextLayout.h"

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace inkora {

TextPanelStandIn::TextPanelStandIn() = default;
TextPanelStandIn::~TextPanelStandIn() = default;

void TextPanelStandIn::loadView()
{
    BaseViewController::loadView();
    auto* layout = new QVBoxLayout(view());
    layout->setContentsMargins(12, 12, 12, 12);
    auto* hint = new QLabel(QStringLiteral("Text"), view());
    layout->addWidget(hint);
    m_field = new QLineEdit(view());
    m_field->setObjectName(QStringLiteral("textPanelField"));
    // Filled before the signal is connected, so building the view does not report a change.
    m_field->setText(m_text);
    layout->addWidget(m_field);
    layout->addStretch(1);
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& t) {
        m_text = t;
        updateOverlay();
        if (m_textChanged)
            m_textChanged(*this);
    });
}

void TextPanelStandIn::setOverlay(TextOverlay* overlay)
{
    m_overlay = overlay;
    updateOverlay();
}

void TextPanelStandIn::updateOverlay()
{
    if (!m_overlay || !m_overlay->label())
        return;
    // An empty field shows the sample word "Text" on the overlay unless the sample is hidden;
    // `m_text` itself stays empty.
    m_overlay->label()->setText(m_text.isEmpty() && !m_hideSampleText ? QStringLiteral("Text") : m_text);
    OutlineLabel* label = m_overlay->label();
    label->setTextColor(platform::Color::blackColor());
    label->setShadowColor(std::nullopt);
    label->setNumberOfLines(0);
    label->setLineBreakMode(0);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setBold(true);
    label->setFont(OutlineTextLayout::fontWithPointSize(font, 48));
    // The overlay draws a cached picture of its label: have it drawn anew, now and
    // once the label has settled.
    m_overlay->setContentFrame(m_overlay->contentFrame());
    // The overlay may be deleted before the delay ends, so the block holds a guarded pointer and
    // does not capture the panel.
    QPointer<TextOverlay> overlay = m_overlay;
    platform::Dispatch::mainAfter(TextOverlay::kLabelUpdateDelay + 0.1, [overlay] {
        if (overlay)
            overlay->setContentFrame(overlay->contentFrame());
    });
}

void TextPanelStandIn::showKeyboard()
{
    // Called for its side effect: `m_field` exists only after loadView() has run.
    view();
    if (m_field)
        m_field->setFocus();
}

void TextPanelStandIn::setText(const QString& text)
{
    view();
    // QLineEdit signals only real changes, so setting the same text again neither updates the
    // overlay nor calls the block.
    m_field->setText(text);
}

QString TextPanelStandIn::text() const { return m_text; }

} // namespace inkora
