#pragma once
// TilingView: a very large picture drawn from pre-cut tile files, one set of tiles
// per level of detail, so that only the tiles in view are ever read. Shown as the
// content of an ImageScrollView, it is told the zoom and draws the level nearest at
// or above it: 1, 1/2, 1/4 or 1/8 (above 1 the full level is magnified).
//
// A tile is the resource "<name>_<level × 1000>_<column>_<row>.png", kTileSize
// pixels square at its level (tiles along the right and bottom edges may be
// smaller: each is drawn into its square cut to the picture's bounds).
#include "platform/uikit/GestureRecognizer.h"

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

class QPainter;

namespace inkora {

class TilingView : public QWidget, public platform::ContentScaledView {
    Q_OBJECT
public:
    static constexpr int kTileSize = 256;
    static constexpr int kLevelsOfDetail = 4;

    // `size` is the whole picture's size in points (level 1).
    TilingView(const QString& imageName, const QSizeF& size, QWidget* parent = nullptr);

    const QString& imageName() const { return m_imageName; }
    // Outlines every drawn tile in white.
    bool annotates() const { return m_annotates; }
    void setAnnotates(bool on);

    // The tile of a level, or a null image when there is none.
    QImage tileForScale(double scale, int row, int col) const;
    // The level of detail drawn at a zoom.
    static double levelForZoom(double zoom);
    // Draws the tiles that cover `rect` (own coordinates) at the level `scale`;
    // the painter maps own coordinates to its device.
    void drawRect(QPainter& painter, const QRectF& rect, double scale) const;

    // platform::ContentScaledView
    double contentScale() const override { return m_zoom; }
    void setContentScale(double scale) override;
    QSizeF contentSize() const override { return m_size; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_imageName;
    QSizeF m_size;
    double m_zoom = 1.0;
    bool m_annotates = false;
};

} // namespace inkora
