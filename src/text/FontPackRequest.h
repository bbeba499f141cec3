#pragma once
// FontPackRequest: the server's font package. The listing comes from the package
// list request of the application server; then every listed file whose name is a
// safe plain file name is fetched into the fonts folder, at most 16 transfers at
// once on a pool of our own threads, each written to a temporary file in the folder
// and renamed over the target only when complete. Progress (files done / files)
// goes to the main thread; cancel stops the listing and drops the files not
// started (running transfers finish).
#include "services/HttpServiceRequest.h"
#include "ui/ProgressHud.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

namespace inkora {

class ProgressHud;

class FontPackRequest : public HttpServiceRequest {
public:
    static constexpr int kMaxConcurrentDownloads = 16;
    static constexpr long kDownloadTimeoutSeconds = 300;
    static QString packageId() { return QStringLiteral("com.veltmark.inkora.fontpack2"); }

    // A request for a package's list, whose files go into `fontsDirectory`.
    FontPackRequest(const QString& packageId, const QString& fontsDirectory);
    ~FontPackRequest() override;

    // The HUD whose progress the downloads advance (held weakly).
    void setHud(ProgressHud* hud) { m_hud = hud; }
    ProgressHud* hud() const { return m_hud; }
    // Told on the main thread after every file (done, total).
    void setFileProgressBlock(std::function<void(int done, int total)> block) { m_fileProgress = std::move(block); }

    void cancel() override;
    bool isCancelled() const { return m_cancelled.load(); }

    // What the last run did: files written, files that failed, names refused.
    int filesWritten() const { return m_written.load(); }
    int filesFailed() const { return m_failed.load(); }
    const QStringList& refusedNames() const { return m_refused; }

    // Fetches one URL into `target` through a temporary file of the same folder;
    // true when the whole body arrived with a success status and was renamed over
    // the target. A failure leaves the target as it was.
    static bool downloadToFile(const QUrl& url, const QString& target, long timeoutSeconds, QString* error = nullptr);

protected:
    void executeFinished() override;

private:
    void runJobs(int total);

    QString m_packageId;
    QString m_fontsDirectory;
    QPointer<ProgressHud> m_hud;
    std::function<void(int, int)> m_fileProgress;
    std::mutex m_lock;                // guards the queue and the cancelled flag's meaning
    std::deque<QString> m_queue;      // file names still to start
    std::atomic<bool> m_cancelled{false};
    std::atomic<int> m_written{0}, m_failed{0};
    QStringList m_refused;
    int m_finished = 0;               // main thread only
};

} // namespace inkora
