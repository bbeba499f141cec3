#pragma once
// One key of the legend editor: its swatch (a tap picks the colour) and its caption
// (a tap edits it in place; Escape, like the keyboard bar's Cancel, puts back what it
// was when the editing began).
#include "platform/graphics/Color.h"
#include "platform/uikit/TableView.h"

#include <QLineEdit>
#include <QPointer>

#include <optional>

namespace inkora {

class BaseLabel;
class LegendBoxView;
class LegendViewController;

class LegendTableViewCell : public TableViewCell {
    Q_OBJECT
public:
    LegendTableViewCell(const QRectF& frame, const platform::Color& color, QWidget* parent = nullptr);

    LegendBoxView* colorView() const { return m_colorView; }
    BaseLabel* captionLabel() const { return m_captionLabel; }
    QLineEdit* captionTextField() const { return m_captionTextField; }
    LegendViewController* parentEditor() const { return m_parent; }
    void setParentEditor(LegendViewController* editor);
    QString savedString() const { return m_savedString; }

    std::optional<platform::Color> color() const;
    void setColor(const std::optional<platform::Color>& color);
    QString caption() const;
    void setCaption(const QString& caption);
    bool isEditingCaption() const { return m_editing; }

    void colorTapped();
    void textTapped();
    void cancelTapped();
    void doneTapped();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void layoutParts();
    void textFieldDidBeginEditing();
    void textFieldDidEndEditing();

    LegendBoxView* m_colorView;
    BaseLabel* m_captionLabel;
    QLineEdit* m_captionTextField;
    QPointer<LegendViewController> m_parent;
    QString m_savedString;
    bool m_editing = false;
};

} // namespace inkora
