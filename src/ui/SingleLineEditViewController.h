#pragma once
// Asks for one line of text; the trimmed text is read in the `dismissed` block.
#ifndef INKORA_EXTENSION
#include "ui/BaseViewController.h"

#include <QLineEdit>
#include <QPointer>
#include <QString>

namespace inkora {

class SingleLineEditViewController : public BaseViewController {
    Q_OBJECT
public:
    SingleLineEditViewController();

    // Set before showing to pre-fill; afterwards the trimmed, cut copy of the field.
    QString text() const { return m_text; }
    void setText(const QString& t) { m_text = t; }
    QString placeHolder() const { return m_placeHolder; }
    void setPlaceHolder(const QString& p) { m_placeHolder = p; }
    // Above 0: at most that many UTF-16 units.
    qint32 maxLength() const { return m_maxLength; }
    void setMaxLength(qint32 n) { m_maxLength = n; }
    bool allowEmpty() const { return m_allowEmpty; }
    void setAllowEmpty(bool on) { m_allowEmpty = on; }
    bool autoFocus() const { return m_autoFocus; }
    void setAutoFocus(bool on) { m_autoFocus = on; }
    QLineEdit* textField() const { return m_textField; }

    void firstWillAppear() override;
    void updateState();
    // Whether an edit of the field may happen (the whole edit, or none of it).
    bool shouldChangeCharactersInRange(int location, int length, const QString& replacement) const;
    void textFieldDidBeginEditing() {}

    bool cancelByDefault() const override { return true; }

private:
    QString m_text;
    QString m_placeHolder;
    qint32 m_maxLength = 0;
    bool m_allowEmpty = false;
    bool m_autoFocus = false;
    QPointer<QLineEdit> m_textField;
};

} // namespace inkora
#endif
