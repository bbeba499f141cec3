#pragma once
// Asks for a text of several lines; closing it without Done or Cancel counts
// as accepted.
#ifndef INKORA_EXTENSION
#include "ui/TextEditViewController.h"
#include "ui/UIPlaceHolderTextView.h"

#include <QPointer>

namespace inkora {

class MultilineEditViewController : public TextEditViewController {
    Q_OBJECT
public:
    MultilineEditViewController();

    // Whether line breaks at the ends survive the trimming.
    bool allowNewlines() const { return m_allowNewlines; }
    void setAllowNewlines(bool on) { m_allowNewlines = on; }
    UIPlaceHolderTextView* textView() const { return m_textView; }

    bool shouldChangeTextInRange(int location, int length, const QString& replacement) const;

    bool cancelByDefault() const override { return false; }

protected:
    void makeEditor(QWidget* view) override;
    std::optional<QString> editorText() const override;
    QString trimmed(const QString& typed) const override;

private:
    bool m_allowNewlines = false;
    QPointer<UIPlaceHolderTextView> m_textView;
};

} // namespace inkora
#endif
