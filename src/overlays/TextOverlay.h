#pragma once
// TextOverlay: the movable overlay of the text mode. It carries an OutlineLabel and
// scales by resizing the label (from its reference bounds), so the text is laid out
// and drawn sharp at every size; the layer transform keeps only the rotations and the
// perspective term.
#include "overlays/RotateScaleMoveView.h"

namespace inkora {

class OutlineLabel;
class TextOverlay;

// What the text panel offers the overlay it edits (the text panel implements it).
class TextOverlayEditor {
public:
    virtual ~TextOverlayEditor() = default;
    // From now on the panel edits this overlay.
    virtual void setOverlay(TextOverlay* overlay) = 0;
    // Copies the panel's current text and style onto the overlay's label.
    virtual void updateOverlay() = 0;
};

class TextOverlay : public RotateScaleMoveView {
    Q_OBJECT
public:
    static constexpr double kPerspectiveModifier = 500;
    static constexpr double kLabelUpdateDelay = 0.5;
    static constexpr double kLabelOutlineFlatness = 4;
    static constexpr double kLabelPaddingPad = 10;
    static constexpr double kLabelPaddingPhone = 4;

    explicit TextOverlay(const QRectF& frame = QRectF(), QWidget* parent = nullptr);

    // Null until the text panel has been bound.
    OutlineLabel* label() const { return m_label; }

    // Makes the label, makes it the content, and binds overlay and panel. A second
    // call keeps the first label.
    void viewControllerCreated(TextOverlayEditor* panel);
    // The panel copies its current text and style onto the label.
    void viewControllerChanged(TextOverlayEditor* panel);

private:
    OutlineLabel* m_label = nullptr;
};

} // namespace inkora
