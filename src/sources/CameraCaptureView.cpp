/*
 * Runs the default camera through one Session object, whose presence in m_session means that
 * capturing was started. startCapturing builds the camera, the still capture and the preview and
 * wires their signals; captureStill leaves its block in the session, and the signal that answers
 * takes it out again. stopCapturing empties m_session before it takes the parts down. In a build
 * without INKORA_HAVE_MULTIMEDIA no session is made, and starting only emits captureFailed.
 */
#include "sources/CameraCaptureView.h"

#include "platform/foundation/Log.h"

#include <QVBoxLayout>

#if defined(INKORA_HAVE_MULTIMEDIA)
#include <QCamera>
#include <QCameraDevice>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoWidget>
#endif

namespace inkora {

#if defined(INKORA_HAVE_MULTIMEDIA)
struct CameraCaptureView::Session {
    QMediaCaptureSession capture;
    QCamera* camera = nullptr;
    QImageCapture* still = nullptr;
    QVideoWidget* preview = nullptr;
    // The block waiting for the still being taken; empty when none is awaited.
    StillBlock pending;
};
#else
// Empty but defined, because unique_ptr needs a complete type to destroy what it holds.
struct CameraCaptureView::Session {};
#endif

CameraCaptureView::CameraCaptureView(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

CameraCaptureView::~CameraCaptureView()
{
    stopCapturing();
}

bool CameraCaptureView::cameraAvailable()
{
#if defined(INKORA_HAVE_MULTIMEDIA)
    return !QMediaDevices::videoInputs().isEmpty();
#else
    return false;
#endif
}

bool CameraCaptureView::hasSession() const
{
    return bool(m_session);
}

bool CameraCaptureView::isCapturing() const
{
#if defined(INKORA_HAVE_MULTIMEDIA)
    // Unlike hasSession, this turns true only once the camera itself reports that it is active.
    return m_session && m_session->camera && m_session->camera->isActive();
#else
    return false;
#endif
}

void CameraCaptureView::startCapturing()
{
    if (m_session)
        return;
#if defined(INKORA_HAVE_MULTIMEDIA)
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    if (device.isNull()) {
        INKORA_LOG(QStringLiteral("camera: no video input"));
        // Emitted inside this call, so a listener has to be connected before startCapturing.
        emit captureFailed();
        return;
    }
    m_session = std::make_unique<Session>();
    Session& s = *m_session;
    s.camera = new QCamera(device, this);
    s.still = new QImageCapture(this);
    s.preview = new QVideoWidget(this);
    layout()->addWidget(s.preview);
    s.capture.setCamera(s.camera);
    s.capture.setImageCapture(s.still);
    s.capture.setVideoOutput(s.preview);
    // Continuous automatic exposure, white balance and focus where supported.
    if (s.camera->isExposureModeSupported(QCamera::ExposureAuto))
        s.camera->setExposureMode(QCamera::ExposureAuto);
    if (s.camera->isWhiteBalanceModeSupported(QCamera::WhiteBalanceAuto))
        s.camera->setWhiteBalanceMode(QCamera::WhiteBalanceAuto);
    if (s.camera->isFocusModeSupported(QCamera::FocusModeAuto))
        s.camera->setFocusMode(QCamera::FocusModeAuto);
    connect(s.camera, &QCamera::errorOccurred, this, [this](QCamera::Error, const QString& text) {
        INKORA_LOG(QStringLiteral("camera: ") + text);
        stopCapturing();
        emit captureFailed();
    });
    connect(s.still, &QImageCapture::imageCaptured, this, [this](int, const QImage& image) {
        if (!m_session || !m_session->pending)
            return;
        // Moved out and cleared before the call, so one block is answered once and may itself ask
        // for another still.
        auto block = std::move(m_session->pending);
        m_session->pending = nullptr;
        block(image);
    });
    connect(s.still, &QImageCapture::errorOccurred, this, [this](int, QImageCapture::Error, const QString& text) {
        INKORA_LOG(QStringLiteral("camera capture: ") + text);
        if (!m_session || !m_session->pending)
            return;
        auto block = std::move(m_session->pending);
        m_session->pending = nullptr;
        block(QImage());
    });
    // Started last, when the outputs and signal handlers are in place to receive what the camera
    // sends.
    s.camera->start();
#else
    emit captureFailed();
#endif
}

void CameraCaptureView::stopCapturing()
{
    if (!m_session)
        return;
#if defined(INKORA_HAVE_MULTIMEDIA)
    // From here on hasSession is false, and a nested call returns at once. A block still waiting
    // for its picture goes with the session, uncalled.
    std::unique_ptr<Session> s = std::move(m_session);
    if (s->camera) {
        s->camera->disconnect(this);
        s->camera->stop();
    }
    if (s->still)
        s->still->disconnect(this);
    // The capture session lets go of its parts before they are deleted below.
    s->capture.setCamera(nullptr);
    s->capture.setImageCapture(nullptr);
    s->capture.setVideoOutput(nullptr);
    delete s->preview;
    delete s->still;
    delete s->camera;
#else
    m_session.reset();
#endif
}

bool CameraCaptureView::captureStill(StillBlock block)
{
#if defined(INKORA_HAVE_MULTIMEDIA)
    if (!m_session || !m_session->still || !m_session->still->isReadyForCapture())
        return false;
    // Stored before capture(), so the handlers find the block whenever the answer comes.
    m_session->pending = std::move(block);
    return m_session->still->capture() >= 0;
#else
    (void)block;
    return false;
#endif
}

} // namespace inkora
