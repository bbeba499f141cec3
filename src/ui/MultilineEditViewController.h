#pragma once
// Asks for a text of several lines; closing it without Done or Cancel counts
// as accepted.
#ifndef INKORA_EXTENSION
#include "ui/BaseViewController.h"
#include "ui/UIPlaceHolderTextView.h"

#include <QPointer>
#include <QString>

namespace inkora {

class MultilineEditViewController : public BaseViewController {
    Q_OBJECT
public:
    MultilineEditViewController();

    QString text() const { return m_text; }
    void setText(const QString& t) { m_text = t; }
    QString placeHolder() const { return m_placeHolder; }
    void setPlaceHolder(const QString& p) { m_placeHolder = p; }
    qint32 maxLength() const { return m_maxLength; }
    void setMaxLength(qint32 n) { m_maxLength = n; }
    bool allowEmpty() const { return m_allowEmpty; }
    void setAllowEmpty(bool on) { m_allowEmpty = on; }
    // Whether line breaks at the ends survive the trimming.
    bool allowNewlines() const { return m_allowNewlines; }
    void setAllowNewlines(bool on) { m_allowNewlines = on; }
    UIPlaceHolderTextView* textView() const { return m_textView; }

    void firstWillAppear() override;
    void updateState();
    bool shouldChangeTextInRange(int location, int length, const QString& replacement) const;

    bool cancelByDefault() const override { return false; }

private:
    QString m_text;
    QString m_placeHolder;
    qint32 m_maxLength = 0;
    bool m_allowEmpty = false;
    bool m_allowNewlines = false;
    QPointer<UIPlaceHolderTextView> m_textView;
};

} // namespace inkora
#endif
