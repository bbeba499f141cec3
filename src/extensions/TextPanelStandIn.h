#pragma once
// STAND-IN for TextViewController (the text panel), to be replaced by the real
// class when it lands: it offers only the calls the photo editor makes of it
// (title, sample text hidden at first, bar buttons, the text-changed block, the
// overlay it edits, bringing up the keyboard) and edits the overlay's text in one
// field.
#include "overlays/TextOverlay.h"
#include "ui/BaseViewController.h"

#include <QPointer>

#include <functional>

#include <QLineEdit>

namespace inkora {

class TextPanelStandIn : public BaseViewController, public TextOverlayEditor {
    Q_OBJECT
public:
    using TextChangedBlock = std::function<void(TextPanelStandIn&)>;

    TextPanelStandIn();
    ~TextPanelStandIn() override;

    void setHideSampleTextInitially(bool on) { m_hideSampleText = on; }
    bool hideSampleTextInitially() const { return m_hideSampleText; }
    void setTextChangedBlock(TextChangedBlock block) { m_textChanged = std::move(block); }

    // TextOverlayEditor
    void setOverlay(TextOverlay* overlay) override;
    void updateOverlay() override;
    TextOverlay* overlay() const { return m_overlay; }

    // Focuses the text field.
    void showKeyboard();
    // Types into the field as a person would (the overlay follows).
    void setText(const QString& text);
    QString text() const;
    QLineEdit* field() const { return m_field; }

protected:
    void loadView() override;

private:
    QPointer<TextOverlay> m_overlay;
    QPointer<QLineEdit> m_field;
    QString m_text;
    bool m_hideSampleText = false;
    TextChangedBlock m_textChanged;
};

} // namespace inkora
