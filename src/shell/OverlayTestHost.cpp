/*
 * Puts a test picture on the canvas in a movable, scalable overlay when an environment variable
 * asks for it, and lets a shortcut burn it in. The set-up runs once, from a timer, and does
 * nothing if there is no canvas by then. Drawing stays disabled from that moment until the
 * shortcut is used.
 */
#include "shell/OverlayTestHost.h"

#include "canvas/DrawableImageView.h"
#include "overlays/OverlayPictureView.h"
#include "overlays/RotateScaleMoveView.h"
#include "shell/InkoraAppDelegate.h"
#include "shell/MainViewController.h"
#include "shell/helpers/DrawHelper.h"

#include <QImageReader>
#include <QKeySequence>
#include <QPainter>
#include <QShortcut>
#include <QTimer>
#include <QWidget>

namespace inkora {

namespace {

platform::ImagePtr testPicture(const QString& spec)
{
    // Any value other than "1" is taken as a file path; if it cannot be read, the drawn picture
    // below is used instead.
    if (spec != QLatin1String("1")) {
        QImageReader reader(spec);
        // Applies the orientation stored in the file, so a photo taken sideways comes out upright.
        reader.setAutoTransform(true);
        const QImage img = reader.read();
        if (!img.isNull())
            return platform::Image::fromQImage(img.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    QImage img(240, 180, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(230, 70, 50));
    QPainter p(&img);
    // The two blocks fill opposite corners in different colours, so a turned or mirrored overlay
    // can be told from an upright one.
    p.fillRect(0, 0, 120, 60, QColor(40, 170, 80));
    p.fillRect(200, 120, 40, 60, QColor(40, 60, 200));
    p.setPen(Qt::white);
    p.setFont(QFont(QStringLiteral("Liberation Sans"), 28, QFont::Bold));
    p.drawText(img.rect(), Qt::AlignCenter, QStringLiteral("Inkora"));
    return platform::Image::fromQImage(img);
}

} // namespace

void installOverlayTestHost(InkoraAppDelegate& delegate)
{
    const QString spec = qEnvironmentVariable("INKORA_TEST_OVERLAY");
    if (spec.isEmpty())
        return;
    // The timer and the shortcut keep this bare pointer, so the delegate has to outlive both.
    InkoraAppDelegate* d = &delegate;
    QTimer::singleShot(1500, [d, spec] {
        MainViewController* main = d->mainViewController();
        DrawableImageView* canvas = main && main->drawHelper() ? main->drawHelper()->drawableImage() : nullptr;
        if (!canvas)
            return;
        canvas->setEnableDrawing(false);
        auto* overlay = new RotateScaleMoveView;
        // Falls back to 1 so the division below never meets zero. A canvas at zoom 0.5 gives a UI
        // scale of 2.
        const double zoom = canvas->contentScale() > 0 ? canvas->contentScale() : 1.0;
        overlay->setUiScale(1.0 / zoom);
        overlay->setMinScale(0.05);
        overlay->setMaxScale(6);
        auto* content = new OverlayPictureView(testPicture(spec));
        // Leaves a margin of 0.3 of the content's size on each side: the 240 by 180 picture gets
        // bounds of 384 by 288 and sits at 72, 54.
        overlay->setBounds(QRectF(0, 0, content->width() * 1.6, content->height() * 1.6));
        overlay->setContentView(content);
        overlay->setContentFrame(QRectF(content->width() * 0.3, content->height() * 0.3, content->width(),
                                        content->height()));
        overlay->customOptions = {QStringLiteral("Glow")};
        overlay->customOptionBlock = [](RotateScaleMoveView& v, const QString&) { v.showShadowPopover(); };
        overlay->addDefaultLongTapBlockInView(d->window());
        canvas->addBurnableView(overlay);
        auto* burn = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), d->window());
        burn->setContext(Qt::ApplicationShortcut);
        QObject::connect(burn, &QShortcut::activated, [d] {
            // Looked up again on each press instead of captured, so a canvas that has since gone
            // or been replaced is handled.
            MainViewController* m = d->mainViewController();
            if (DrawableImageView* c = m && m->drawHelper() ? m->drawHelper()->drawableImage() : nullptr) {
                c->burnBurnableViews();
                c->setEnableDrawing(true);
            }
        });
    });
}

} // namespace inkora
