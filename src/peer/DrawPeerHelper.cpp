/*
 * Reports local canvas changes to the other peers, each as a typed message through a shared
 * MultiPeerInterface. The change methods build a payload and pass it to send(), which drops it
 * unless this device is in control and picks the stream or the data call by type. newInfoPicked()
 * writes to the interface directly, and receivedInfo() works the other way, from a received
 * document to the delegate.
 */
#include "peer/DrawPeerHelper.h"

#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "peer/MultiPeerInterface.h"
#include "platform/graphics/ImageIO.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

namespace inkora {

namespace {
// A null image gives empty bytes, so a change to an absent layer still goes out, with a payload of
// length zero.
QByteArray jp2(const platform::ImagePtr& image)
{
    return image ? platform::ImageIO::jpeg2000Data(*image, 1.0) : QByteArray();
}
} // namespace

DrawPeerHelper::DrawPeerHelper(std::shared_ptr<MultiPeerInterface> peerInterface, MainViewController* vc)
    : m_interface(std::move(peerInterface))
    , m_vc(vc)
{
}

DrawableImageView* DrawPeerHelper::drawableImage() const
{
    // The field is a QPointer, so this turns null once the view is destroyed.
    return m_canvas;
}

void DrawPeerHelper::setDrawableImage(DrawableImageView* canvas)
{
    m_canvas = canvas;
}

bool DrawPeerHelper::maySend() const
{
    // Asked anew for each message, so gaining or losing control takes effect with the next change.
    return m_interface && m_interface->isInControl();
}

void DrawPeerHelper::send(quint32 type, const QByteArray& payload)
{
    if (!maySend())
        return;
    // Payloads that hold an image travel as streams, the rest as data messages.
    const bool image = type == kNewInfo || type == kForeground || type == kBackground || type == kForegroundRect;
    if (image)
        m_interface->sendStreamWithType(type, quint32(payload.size()), payload.constData());
    else
        m_interface->sendType(type, quint32(payload.size()), payload.constData());
}

void DrawPeerHelper::newInfoPicked(const std::shared_ptr<DrawingInfo>& info)
{
    if (!info || !m_interface)
        return;
    // The document as the peers read it: both layers.
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    // QDataStream writes a 32-bit big-endian length before each array. An absent layer is a null
    // array, written as the length 0xFFFFFFFF with no bytes after it. The background comes first.
    out << jp2(info->background()) << jp2(info->foreground());
    m_interface->sendStreamWithType(kNewInfo, quint32(payload.size()), payload.constData());
}

void DrawPeerHelper::didUndo() { send(kUndo); }
void DrawPeerHelper::didRedo() { send(kRedo); }
void DrawPeerHelper::didMergeToForeground() { send(kMergeToForeground); }
void DrawPeerHelper::didMergeToBackground() { send(kMergeToBackground); }
void DrawPeerHelper::didChangeForeground(const platform::ImagePtr& image)
{
    // send() tests this too; testing here first spares the JPEG 2000 encoding of an image that
    // would be dropped.
    if (maySend())
        send(kForeground, jp2(image));
}
void DrawPeerHelper::didChangeBackground(const platform::ImagePtr& image)
{
    if (maySend())
        send(kBackground, jp2(image));
}
void DrawPeerHelper::didChangeForegroundRect(const QRectF& rect, const platform::ImagePtr& image)
{
    if (!maySend())
        return;
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    // Without this QDataStream writes each float as an 8-byte double, and the rectangle would take
    // 32 bytes instead of 16.
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    out << float(rect.x()) << float(rect.y()) << float(rect.width()) << float(rect.height());
    // The image has no length of its own: it runs from byte 16 to the end of the payload.
    send(kForegroundRect, payload + jp2(image));
}
void DrawPeerHelper::didSwapForegroundAndBackground() { send(kSwap); }
void DrawPeerHelper::didMaskToForeground() { send(kMaskToForeground); }
void DrawPeerHelper::didChangeBackgroundOnTopTo(bool onTop) { send(kBackgroundOnTop, QByteArray(1, onTop ? 1 : 0)); }
void DrawPeerHelper::flipped(bool horizontal, bool vertical, double degrees, const QRectF& cropped,
                             const QSizeF& resized)
{
    if (!maySend())
        return;
    // 32 bytes: two flags, the angle and the crop and resize as floats.
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    // The 16-bit zero is padding: 1 + 1 + 2 bytes put the angle at offset 4, and seven floats of 4
    // bytes end at 4 + 28 = 32.
    out << qint8(horizontal) << qint8(vertical) << qint16(0) << float(degrees) << float(cropped.x())
        << float(cropped.y()) << float(cropped.width()) << float(cropped.height()) << float(resized.width())
        << float(resized.height());
    send(kFlipped, payload);
}

void DrawPeerHelper::receivedInfo(const std::shared_ptr<DrawingInfo>& info)
{
    if (m_delegate && info)
        m_delegate->drawPeerHelperNewInfoAvailable(*this, info);
}

} // namespace inkora
