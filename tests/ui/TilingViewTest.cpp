// The tiled picture inside the zooming scroll view: at each zoom the tiles of the
// matching level of detail are read and drawn at their places, edge tiles cut to
// the picture, missing tiles leave their square empty, and the outlines show.
#include "TestSupport.h"

#include "ui/ImageScrollView.h"
#include "ui/TilingView.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace inkora;

namespace {

// Level 1 tiles are blue-ish, level 1/2 red-ish; green and the other channel count
// the column and the row.
QColor tileColour(int level, int col, int row)
{
    return level == 1000 ? QColor(20 + 40 * col, 30 + 60 * row, 200) : QColor(200, 20 + 40 * col, 30 + 60 * row);
}

// A picture of 600 × 400 points cut into 256-pixel tiles at levels 1 and 1/2, the
// edge tiles only as large as the picture reaches.
struct Tiles {
    QTemporaryDir dir;
    Tiles()
    {
        qputenv("INKORA_RESOURCES", dir.path().toUtf8());
        for (int level : {1000, 500}) {
            const int w = 600 * level / 1000, h = 400 * level / 1000;
            for (int row = 0; row * 256 < h; ++row)
                for (int col = 0; col * 256 < w; ++col) {
                    if (level == 1000 && col == 1 && row == 1)
                        continue; // a tile the set lacks
                    QImage tile(std::min(256, w - col * 256), std::min(256, h - row * 256), QImage::Format_RGB32);
                    tile.fill(tileColour(level, col, row));
                    tile.save(dir.filePath(QStringLiteral("big_%1_%2_%3.png").arg(level).arg(col).arg(row)));
                }
        }
    }
    ~Tiles() { qunsetenv("INKORA_RESOURCES"); }
};

} // namespace

TEST(TilingView, DrawsThePictureFromTheTilesOfTheLevelTheZoomAsksFor)
{
    Tiles tiles;
    EXPECT_EQ(TilingView::levelForZoom(2.0), 1.0);
    EXPECT_EQ(TilingView::levelForZoom(0.6), 1.0);
    EXPECT_EQ(TilingView::levelForZoom(0.5), 0.5);
    EXPECT_EQ(TilingView::levelForZoom(0.3), 0.5);
    EXPECT_EQ(TilingView::levelForZoom(0.2), 0.25);
    EXPECT_EQ(TilingView::levelForZoom(0.01), 0.125);

    ImageScrollView scroll(QRectF(0, 0, 600, 400));
    scroll.setDisableShadow(true);
    auto* picture = new TilingView(QStringLiteral("big"), QSizeF(600, 400));
    EXPECT_TRUE(picture->tileForScale(1.0, 0, 2).size() == QSize(88, 256));
    EXPECT_TRUE(picture->tileForScale(1.0, 1, 1).isNull());
    scroll.displayView(picture);
    scroll.show();
    ASSERT_DOUBLE_EQ(scroll.fitScale(), 1.0);

    struct Probe {
        QPoint at;
        QColor colour;
    };
    // At the fit (zoom 1): the full level, each tile at its place; the missing tile
    // leaves the scroll view's own background.
    QImage shot = test::grabAndSave(&scroll, QStringLiteral("tiling-level-1"));
    for (const Probe& p : {Probe{{100, 100}, tileColour(1000, 0, 0)}, Probe{{300, 100}, tileColour(1000, 1, 0)},
                           Probe{{590, 10}, tileColour(1000, 2, 0)}, Probe{{100, 390}, tileColour(1000, 0, 1)},
                           Probe{{550, 350}, tileColour(1000, 2, 1)}})
        EXPECT_EQ(shot.pixelColor(p.at), p.colour) << p.at.x() << "," << p.at.y();
    EXPECT_NE(shot.pixelColor(300, 300), tileColour(1000, 1, 1));
    EXPECT_NE(shot.pixelColor(300, 300).blue(), 200);

    // Half the size: the half level, whose 256-pixel tiles each cover 512 points.
    scroll.setFrame(QRectF(0, 0, 300, 200));
    ASSERT_DOUBLE_EQ(scroll.fitScale(), 0.5);
    ASSERT_DOUBLE_EQ(scroll.zoomScale(), 0.5);
    shot = test::grabAndSave(&scroll, QStringLiteral("tiling-level-half"));
    for (const Probe& p : {Probe{{50, 50}, tileColour(500, 0, 0)}, Probe{{250, 50}, tileColour(500, 0, 0)},
                           Probe{{280, 150}, tileColour(500, 1, 0)}})
        EXPECT_EQ(shot.pixelColor(p.at), p.colour) << p.at.x() << "," << p.at.y();

    // Outlined tiles: white along the tile edges, the tile's colour inside.
    picture->setAnnotates(true);
    shot = test::grabAndSave(&scroll, QStringLiteral("tiling-annotated"));
    EXPECT_EQ(shot.pixelColor(256, 100), QColor(Qt::white));
    EXPECT_EQ(shot.pixelColor(100, 100), tileColour(500, 0, 0));
}
