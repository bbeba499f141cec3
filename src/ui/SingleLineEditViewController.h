#pragma once
// Asks for one line of text; the trimmed text is read in the `dismissed` block.
#ifndef INKORA_EXTENSION
#include "ui/TextEditViewController.h"

#include <QLineEdit>
#include <QPointer>

namespace inkora {

class SingleLineEditViewController : public TextEditViewController {
    Q_OBJECT
public:
    SingleLineEditViewController();

    bool autoFocus() const { return m_autoFocus; }
    void setAutoFocus(bool on) { m_autoFocus = on; }
    QLineEdit* textField() const { return m_textField; }

    void firstWillAppear() override;
    // Whether an edit of the field may happen (the whole edit, or none of it).
    bool shouldChangeCharactersInRange(int location, int length, const QString& replacement) const;
    void textFieldDidBeginEditing() {}

    bool cancelByDefault() const override { return true; }

protected:
    void makeEditor(QWidget* view) override;
    std::optional<QString> editorText() const override;
    QString trimmed(const QString& typed) const override;

private:
    bool m_autoFocus = false;
    QPointer<QLineEdit> m_textField;
};

} // namespace inkora
#endif
