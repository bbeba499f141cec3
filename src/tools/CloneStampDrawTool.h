#pragma once
#include "tools/SoftDrawTool.h"

#include <QRectF>

#include <functional>
#include <memory>
#include <optional>

namespace inkora {

// The clone stamp: copies one part of the foreground onto another. A long press picks
// the source point (a magnifier in the screen's top-left corner shows the pixels under
// the finger); when the press ends the magnifier shrinks into a brush-sized indicator
// at the source. Strokes then stamp, at every stamp position, a square copied from the
// source, clipped to the soft brush's fading disc. Three modes decide how the source
// follows the strokes: normal (it travels with the stroke and stays where the stroke
// left it), locked (always the same spot), anchor (a fixed offset, set by the first
// stroke after the source was picked).
//
// The indicator, the magnifier and the anchor line are shown by the screens: the tool
// computes what they show and where, and tells a Host.
class CloneStampDrawTool : public SoftDrawTool {
public:
    enum Mode { Normal = 0, Locked = 1, Anchor = 2 };

    // What the indicator shows, in the units the event names.
    struct Indicator {
        // The source square (imageRef); the screen shows it geometry-flipped.
        std::shared_ptr<MutableUIImage> image;
        // Where it ends up: in the host screen's coordinates for the magnifier (its centre
        // in the top-left corner), in canvas coordinates for the indicator on the canvas.
        QPointF center;
        double side = 0;
        double cornerRadius = 0;
        double borderWidth = 2;
        // Where the animation starts (same coordinates as the event's start; see Event).
        QPointF startCenter;
        double startSide = 0;
        double startCornerRadius = 0;
        double duration = 0.5;
    };

    enum class Event {
        // The magnifier appears (or the indicator grows into it): it starts at
        // startCenter (canvas coordinates) with startSide and startCornerRadius and
        // moves to `center` in the host screen, side baseSize, black background, with
        // a border that pulses from red to yellow.
        StartPicking,
        // The pixels or the position changed (center in canvas coordinates; the
        // magnifier keeps its place while picking).
        Update,
        // The magnifier moves into the canvas, keeping its place on screen, and shrinks
        // to a brush-sized square at the source (center, canvas coordinates); its
        // background goes from black to clear.
        MoveToCloneStart,
        // The width changed: the indicator's bounds and radius animate to the new size.
        Resize,
        // The indicator fades out over half a second and is removed.
        Hide,
    };

    struct AnchorLine {
        QPointF from; // centre of the source square, canvas coordinates
        QPointF to;   // the clone point
        double zoom = 1;
        // White line of width 1/zoom over a black one of 3/zoom, dashes (3/zoom, 15/zoom),
        // square caps.
    };

    struct Host {
        std::function<void(Event, const Indicator&)> indicator;
        // nullopt removes the line.
        std::function<void(const std::optional<AnchorLine>&)> anchorLine;
    };

    void setupDefaults() override;
    void reset() override;
    bool usesLongTap() const override { return true; }
    void beginAtPoint(QPointF point, bool isTap) override;
    void moved(QPointF point) override;
    void tapped(QPointF point) override;
    void longTapped(QPointF point, int state) override;
    void setColor(const platform::Color&) override {} // the tool has no colour
    void setAdjustedWidth(double width) override;
    void setCloneStampMode(int mode) override;
    long long maxIterations() const override { return 500; }

    void stampInContext(platform::GraphicsContext& context, QPointF from, QPointF to) override;
    void renderInContext(platform::GraphicsContext& context, QPointF point) override;
    // Copies the square of imageRef's size centred on the source point; answers it.
    QRectF updateImageRefAtPoint(QPointF source);
    void updateImageRefWithRect(const QRectF& rect, const MutableUIImage* mask);
    void updateClonePoint();
    // 1 while picking with the magnifier, else the canvas's zoom.
    double zoomScale() const;
    // Called by the canvas instead of reset when the clone stamp is chosen again while
    // current: the width follows the settings, the source stays.
    void updateSize();

    void createPreviewView();
    void startPreviewView();
    void movePreviewViewToCloneStart();
    void hidePreviewView();

    int cloneStampMode() const { return m_cloneStampMode; }
    QPointF clonePoint() const { return m_clonePoint; }
    void setClonePoint(QPointF p) { m_clonePoint = p; }
    QPointF cloneAnchorPoint() const { return m_cloneAnchorPoint; }
    const std::shared_ptr<MutableUIImage>& imageRef() const { return m_imageRef; }
    QRectF sourceRect() const { return m_sourceRect; }
    double baseSize() const { return m_baseSize; }
    double animationDuration() const { return m_animationDuration; }
    bool isLongTapping() const { return m_isLongTapping; }
    bool isDrawing() const { return m_isDrawing; }
    // A replayed stroke sets its source before it begins.
    void setIsDrawing(bool on) { m_isDrawing = on; }
    bool picking() const { return m_picking; }
    bool isPreviewShown() const { return m_previewShown; }
    const Indicator& indicator() const { return m_indicator; }
    bool isAnchorLineShown() const { return m_anchorLineShown; }
    void setHost(Host host) { m_host = std::move(host); }

private:
    void tell(Event event);
    void drawAnchorLine();
    void removeAnchorLine();

    int m_cloneStampMode = Normal;
    QPointF m_clonePoint{0, 0};
    QPointF m_cloneAnchorPoint{-1, -1};
    std::shared_ptr<MutableUIImage> m_imageRef;
    QRectF m_sourceRect;
    double m_baseSize = 64;
    double m_animationDuration = 0.5;
    bool m_isLongTapping = false;
    bool m_isDrawing = false;
    bool m_picking = false;
    bool m_previewShown = false;
    bool m_anchorLineShown = false;
    Indicator m_indicator;
    Host m_host;
};

} // namespace inkora
