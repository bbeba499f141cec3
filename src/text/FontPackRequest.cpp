/*
 * Downloads the font files of one package into the fonts folder. When the listing has arrived,
 * executeFinished turns its file names into a queue, and a few threads empty that queue through
 * downloadToFile. runJobs joins them, so executeFinished returns only after the last transfer has
 * ended. m_lock guards the queue, and cancel sets its flag under it, so cancelling stops the
 * handing out of jobs. The files are only written here; listing them takes a later refresh of the
 * font registry.
 */
#include "text/FontPackRequest.h"

#include "platform/foundation/Dispatch.h"
#include "services/ApplicationServer.h"
#include "services/PackageImage.h"
#include "text/FontHelper.h"
#include "base/DeviceHardware.h"
#include "ui/ProgressHud.h"

#include <QDir>
#include <QFile>
#include <QVariantList>
#include <QVariantMap>

#include <curl/curl.h>

#include <cstdio>
#include <thread>
#include <unistd.h>
#include <vector>

namespace inkora {

namespace {

// curl treats a return other than the offered byte count as an error, so a full disk ends the
// transfer. fwrite counts items, hence the multiplication.
size_t writeToFile(char* data, size_t size, size_t count, void* user)
{
    return std::fwrite(data, size, count, static_cast<std::FILE*>(user)) * size;
}

QUrl listingUrl(const QString& packageId)
{
    return ApplicationServer::packageImagesURL(packageId, DeviceHardware::isIPad() ? QStringLiteral("tablet")
                                                                                   : QStringLiteral("phone"));
}

} // namespace

FontPackRequest::FontPackRequest(const QString& packageId, const QString& fontsDirectory)
    : HttpServiceRequest(listingUrl(packageId), ExpectedClass::Array), m_packageId(packageId),
      m_fontsDirectory(fontsDirectory)
{
    // Global setup should be done before several threads create curl handles; the static runs it
    // once, with the first request built.
    static const bool curlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)curlReady;
    // The last listing stays at the package's download path and answers when offline.
    if (request()) {
        request()->setDownloadPath(PackageImagesRequest::downloadPathForProductId(packageId));
        request()->setAllowOfflineDownloadPath(true);
    }
}

FontPackRequest::~FontPackRequest() = default;

void FontPackRequest::cancel()
{
    {
        // With the flag set and the queue emptied under one lock, no worker can take another job.
        // Transfers already running go on to their end or timeout.
        std::lock_guard lock(m_lock);
        m_cancelled = true;
        m_queue.clear();
    }
    HttpServiceRequest::cancel();
}

bool FontPackRequest::downloadToFile(const QUrl& url, const QString& target, long timeoutSeconds, QString* error)
{
    const QString dir = QFileInfo(target).absolutePath();
    // The temporary file lies beside the target because rename cannot cross file systems.
    // ".download-XXXXXX.part" has its six X replaced in place, so the buffer must be writable.
    QByteArray pattern =
        QDir(dir).filePath(FontHelper::temporaryFilePrefix() + QStringLiteral("XXXXXX")).toLocal8Bit();
    const QByteArray suffix = FontHelper::temporaryFileSuffix().toLocal8Bit();
    pattern += suffix;
    // The length of the suffix, 5 for ".part", tells mkstemps where the X's end.
    const int fd = ::mkstemps(pattern.data(), int(suffix.size()));
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("cannot create a temporary file");
        return false;
    }
    // Once this succeeds the stream owns the descriptor and fclose closes both; on failure the
    // descriptor has to be closed by hand.
    std::FILE* out = ::fdopen(fd, "wb");
    if (!out) {
        ::close(fd);
        ::unlink(pattern.constData());
        return false;
    }
    CURL* curl = curl_easy_init();
    bool ok = false;
    if (curl) {
        const QByteArray u = url.toEncoded();
        curl_easy_setopt(curl, CURLOPT_URL, u.constData());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &writeToFile);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, out);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeoutSeconds);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
        // Keeps curl from using signals for timeouts, which does not work with several threads.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        // A status of 400 or more becomes an error, so the body of an error page is not kept as a
        // font.
        curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // A stalled server: less than 1 byte a second for 60 s ends the transfer.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, std::min(60L, timeoutSeconds));
        const CURLcode rc = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        ok = rc == CURLE_OK && status >= 200 && status < 300;
        if (!ok && error)
            *error = QString::fromLatin1(curl_easy_strerror(rc));
        curl_easy_cleanup(curl);
    }
    // Flush and sync stand left of && so that they run in any case and can only turn success into
    // failure. The data should be on disk before the rename gives it its final name.
    ok = (std::fflush(out) == 0) && ok;
    ok = (::fsync(::fileno(out)) == 0) && ok;
    std::fclose(out);
    // Only a complete file replaces the target (atomically, in the same folder).
    if (ok && std::rename(pattern.constData(), QFile::encodeName(target).constData()) == 0)
        return true;
    ::unlink(pattern.constData());
    return false;
}

void FontPackRequest::executeFinished()
{
    HttpServiceRequest::executeFinished();
    parseResult();
    m_written = 0;
    m_failed = 0;
    m_refused.clear();
    if (error() || !result().canConvert<QVariantList>()) {
        // A listing that failed or is not a list is not kept: the next run fetches again.
        if (!m_cancelled && request() && !request()->downloadPath().isEmpty())
            QFile::remove(request()->downloadPath());
        return;
    }
    const QVariantList list = result().toList();
    // An empty list is a failed listing.
    if (list.isEmpty()) {
        setError(platform::Error{QStringLiteral("NSURLErrorDomain"), 500, QString(), {}});
        return;
    }
    // Two jobs for one name would write the same target, so a repeat is refused like a bad name:
    // "a.ttf", "a.ttf", "../b.ttf" give one job and two refusals. An entry without "FileName"
    // yields an empty name and is refused too.
    QSet<QString> seen;
    std::deque<QString> jobs;
    for (const QVariant& entry : list) {
        const QString name = entry.toMap().value(QStringLiteral("FileName")).toString();
        // Only one plain file name may become a file of the fonts folder.
        if (!FontHelper::isSafeFileName(name) || seen.contains(name)) {
            m_refused << name;
            continue;
        }
        seen.insert(name);
        jobs.push_back(name);
    }
    // Counted before the queue is moved away below.
    const int total = int(jobs.size());
    {
        std::lock_guard lock(m_lock);
        // A cancel between the listing and now is honoured: nothing is started.
        if (m_cancelled)
            return;
        m_queue = std::move(jobs);
    }
    runJobs(total);
}

void FontPackRequest::runJobs(int total)
{
    if (total <= 0)
        return;
    // A progress block can reach the main thread after the request is gone, so it holds a weak
    // reference. The workers may use this directly because they are joined before runJobs returns.
    std::weak_ptr<ServiceRequest> weak = weak_from_this();
    auto worker = [this, total, weak] {
        for (;;) {
            QString name;
            {
                // Held only while a name is taken; the download runs unlocked, so other workers
                // and cancel do not wait for it.
                std::lock_guard lock(m_lock);
                if (m_cancelled || m_queue.empty())
                    return;
                name = std::move(m_queue.front());
                m_queue.pop_front();
            }
            const QString target = QDir(m_fontsDirectory).filePath(name);
            const bool ok = downloadToFile(ApplicationServer::packageFileFileURL(m_packageId, name), target,
                                           kDownloadTimeoutSeconds);
            ++(ok ? m_written : m_failed);
            // The main thread alone counts and moves the HUD.
            platform::Dispatch::main([weak, total] {
                auto self = std::static_pointer_cast<FontPackRequest>(weak.lock());
                if (!self)
                    return;
                ++self->m_finished;
                if (self->m_hud)
                    self->m_hud->setProgress(double(self->m_finished) / total);
                if (self->m_fileProgress)
                    self->m_fileProgress(self->m_finished, total);
            });
        }
    };
    std::vector<std::thread> pool;
    // With fewer files than the limit, one thread per file is enough.
    const int threads = std::min(kMaxConcurrentDownloads, total);
    pool.reserve(threads);
    for (int i = 0; i < threads; ++i)
        pool.emplace_back(worker);
    for (std::thread& t : pool)
        t.join();
}

} // namespace inkora
