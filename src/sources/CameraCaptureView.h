#pragma once
// A live preview of the default camera in a view, and a still capture from it.
// Without a camera, or when access is refused, capturing stops quietly: the
// view stays empty and captureStill answers false.
#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>

namespace inkora {

class CameraCaptureView : public QWidget {
    Q_OBJECT
public:
    using StillBlock = std::function<void(const QImage& image)>;

    explicit CameraCaptureView(QWidget* parent = nullptr);
    ~CameraCaptureView() override;

    // Whether the system lists a video input (always false in a build without
    // camera support).
    static bool cameraAvailable();

    // Starts the preview once; later calls do nothing while a session exists.
    void startCapturing();
    // Stops the session and lets the camera go.
    void stopCapturing();
    bool hasSession() const;
    bool isCapturing() const;
    // Takes a still picture; the block receives it (a null image on failure).
    bool captureStill(StillBlock block);

signals:
    // The session stopped on its own: no camera, access refused, a device error.
    void captureFailed();

private:
    struct Session;
    std::unique_ptr<Session> m_session;
};

} // namespace inkora
