#pragma once
#include "platform/graphics/Image.h"
#include "tools/StrokeDrawTool.h"

#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace inkora {

class MutableUIImage;

// The scissors: a freehand lasso over the foreground, then cut, copy, share, paste,
// square, circle or start over from an options menu opened by a tap. The lasso is a
// stroke that never reaches the drawing (the tool is temporary and buffered, so the
// canvas only shows it). Cut and copy put the cut-out on the clipboard as a PNG image.
//
// The magnifier and the two menus are shown by the screens: the tool tells a Host what
// to show and the screen reports the choice back (balloonetDidSelectItem,
// balloonetDidDismiss, hostFrameChanged).
class ScissorsDrawTool : public StrokeDrawTool {
public:
    enum class Popover { Options, Confirmation };

    // The magnifier: a round image view at (4, 4, 80, 80) of the canvas screen, corner
    // radius 40, yellow border 2, clipping; a 4 × 4 black mark with a yellow border of 1
    // at (38, 38) marks the touched pixel. It slides in from above the top edge and back
    // out in 0.2 s.
    static constexpr double kMagnifierX = 4, kMagnifierY = 4, kMagnifierSide = 80;
    static constexpr double kMagnifierAnimation = 0.2;

    struct Host {
        // The drag began: slide the magnifier in.
        std::function<void()> showMagnifier;
        // The 64 × 64 pixels around the finger (orientation down-mirrored: the bitmap's
        // rows run bottom to top), to fill the magnifier's circle.
        std::function<void(const platform::ImagePtr& image)> updateMagnifier;
        // The drag ended: slide it out and remove it.
        std::function<void()> hideMagnifier;
        // A popover string list at a point of the canvas (arrow directions 2, then 4);
        // the title is empty for the options.
        std::function<void(Popover which, const QString& title, const QStringList& items, QPointF canvasPoint)>
            showPopover;
        // Close a popover (animated).
        std::function<void(Popover which)> dismissPopover;
    };

    void setupDefaults() override;
    void reset() override;
    void beginAtPoint(QPointF point, bool isTap) override;
    void moved(QPointF point) override;
    void moveEnded() override;
    void tapped(QPointF point) override;
    using StrokeDrawTool::drawToContext;
    // The lasso twice: the colour at the width (the yellow band), then black at width 2.
    void drawToContext(platform::GraphicsContext& context, const platform::Color& color, double width) override;

    void doCut() { doCutCopy(true, false); }
    void doCopy() { doCutCopy(false, false); }
    void doShare() { doCutCopy(false, true); }
    void doCutCopy(bool cut, bool share);
    void doPaste();
    void doSquare();
    void doCircle();
    void dismissPopovers();

    // The screen's reports.
    void balloonetDidSelectItem(Popover which, const QString& item);
    void balloonetDidDismiss(Popover which);
    // The host screen's frame changed (a rotation, a resize): the popovers close.
    void hostFrameChanged();

    // The options in menu order, localized ("Paste" only while the clipboard holds an image).
    QStringList optionItems() const;
    bool isOptionsOpen() const { return m_optionsOpen; }
    bool isConfirmationOpen() const { return m_confirmOpen; }
    QPointF popoverPoint() const { return m_popoverPoint; }

    // The clipboard's image side: whether it holds any image, its image (nullptr when
    // none), and putting an image on it (PNG, plus the platform's image form).
    static bool pasteboardHasImage();
    static platform::ImagePtr pasteboardImage();
    static void setPasteboardImage(const platform::Image& image);

    bool pathStarted() const { return m_pathStarted; }
    int refreshAdditionalSegmentCount() const { return m_refreshAdditionalSegmentCount; }
    bool isMagnifierShown() const { return m_magnifierShown; }
    const platform::ImagePtr& magnifierImage() const { return m_magnifierImage; }
    // The last cut-out made (also when sharing).
    const std::shared_ptr<MutableUIImage>& lastCutOut() const { return m_lastCutOut; }

    void setPasteBlock(std::function<void()> block) { m_pasteBlock = std::move(block); }
    void setShareBlock(std::function<void(const platform::ImagePtr&)> block) { m_shareBlock = std::move(block); }
    void setHost(Host host) { m_host = std::move(host); }

private:
    // A valid, non-empty bounding box of the lasso, or nothing.
    std::optional<QRectF> lassoBounds() const;
    void updateMagnifier(QPointF point);

    std::function<void()> m_pasteBlock;
    std::function<void(const platform::ImagePtr&)> m_shareBlock;
    bool m_pathStarted = false;
    int m_refreshAdditionalSegmentCount = 0;
    bool m_magnifierShown = false;
    platform::ImagePtr m_magnifierImage;
    bool m_optionsOpen = false;
    bool m_confirmOpen = false;
    QPointF m_popoverPoint;
    std::shared_ptr<MutableUIImage> m_lastCutOut;
    Host m_host;
};

} // namespace inkora
