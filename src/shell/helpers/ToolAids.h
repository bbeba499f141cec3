#pragma once
#include <QImage>
#include <QWidget>

#include <memory>

namespace inkora {

class CloneStampDrawTool;
class DrawableImageView;
class FillDrawTool;

// The on-screen aids of the tools that show more than paint: the fill's live preview
// over the canvas with its tolerance panel at the bottom of `screen`, and the clone
// stamp's magnifier, source marker and anchor line. Each tool tells its host what to
// show; these build the widgets and hand the panel's buttons back to the tool.
void installFillAids(DrawableImageView* canvas, QWidget* screen, const std::shared_ptr<FillDrawTool>& fill);
void installCloneStampAids(DrawableImageView* canvas, QWidget* screen,
                           const std::shared_ptr<CloneStampDrawTool>& clone);

// A round picture of the pixels under the finger, with a rim and the touched pixel
// marked at its centre. The scissors show one of 80 points in the screen's top-left
// corner while the lasso is drawn; the clone stamp one while its source is picked.
class Magnifier : public QWidget {
public:
    Magnifier(QWidget* parent, QColor rim, bool markCentre);
    void setPixels(const QImage& pixels);
    const QImage& pixels() const { return m_pixels; }
    void setRound(bool round) { m_round = round; update(); }
    void setBackground(QColor c) { m_background = c; update(); }
    QColor background() const { return m_background; }
    void setRim(QColor c) { m_rim = c; update(); }
    QColor rim() const { return m_rim; }
    // The rim's width in pixels, drawn inside the bounds.
    void setRimWidth(double w) { m_rimWidth = w; update(); }
    double rimWidth() const { return m_rimWidth; }
    // A rounded square of this corner radius instead of the round or square shape.
    void setCornerRadius(double r) { m_cornerRadius = r; update(); }
    double cornerRadius() const { return m_cornerRadius; }
    void setOpacity(double o) { m_opacity = o; update(); }
    double opacity() const { return m_opacity; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage m_pixels;
    QColor m_rim;
    QColor m_background = Qt::transparent;
    bool m_markCentre = false;
    bool m_round = true;
    double m_rimWidth = 2;
    double m_cornerRadius = -1; // none: the round or square shape
    double m_opacity = 1;
};

} // namespace inkora
