#pragma once
// What the text-asking screens share: the text (pre-filled before showing, the
// trimmed, cut copy of the editor afterwards), its placeholder, an optional
// length limit and whether an empty text may be accepted; Done is enabled only
// for an acceptable text.
#ifndef INKORA_EXTENSION
#include "ui/BaseViewController.h"

#include <QString>

#include <optional>

class QWidget;

namespace inkora {

class TextEditViewController : public BaseViewController {
    Q_OBJECT
public:
    QString text() const { return m_text; }
    void setText(const QString& t) { m_text = t; }
    QString placeHolder() const { return m_placeHolder; }
    void setPlaceHolder(const QString& p) { m_placeHolder = p; }
    // Above 0: at most that many UTF-16 units.
    qint32 maxLength() const { return m_maxLength; }
    void setMaxLength(qint32 n) { m_maxLength = n; }
    bool allowEmpty() const { return m_allowEmpty; }
    void setAllowEmpty(bool on) { m_allowEmpty = on; }

    // Cuts the pre-filled text to the limit, makes the editor, Cancel and Done.
    void firstWillAppear() override;
    // Takes the editor's text, trimmed and cut, and enables Done for it.
    void updateState();

protected:
    // Makes, shows and keeps the editor in the screen's view.
    virtual void makeEditor(QWidget* view) = 0;
    // The editor's text; nothing before the editor is made.
    virtual std::optional<QString> editorText() const = 0;
    virtual QString trimmed(const QString& typed) const = 0;
    // Whether replacing `length` units with `replacement` keeps within the limit.
    bool allowsEdit(int length, const QString& replacement) const;

private:
    QString m_text;
    QString m_placeHolder;
    qint32 m_maxLength = 0;
    bool m_allowEmpty = false;
};

} // namespace inkora
#endif
