// Done in stamp mode with 50 stamp overlays of 256² (every fifth tilted 25° about
// the vertical axis, every seventh with a green glow of radius 6) on a 4096²
// drawing: the burn into the foreground with its one undo record (the drawing's
// pixels under the union of the stamps, LZ4-compressed and written to a file).
//
// The reference does the same work with libraries, on the same bytes, at the same
// thread count: OpenCV GaussianBlur for the glows and warpPerspective for the
// tilted stamps (each stamp into a tile of its own box), Cairo for laying the tiles
// over the drawing, source over, in bands of rows; the drawing's pixels under the
// same union rectangle copied out before drawing, compressed with LZ4 and written.
// Ours and the reference alternate (bench/Fair.h); the size of our undo record is
// printed as well.
#ifdef INKORA_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include "Fair.h"

#include "canvas/DrawUndoManager.h"
#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"
#include "effects/StampOverlay.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Paths.h"
#include "ui/LayerShadow.h"

#include <cairo.h>
#include <lz4.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace inkora;

namespace {

constexpr int kSide = 4096;
constexpr int kStamp = 256;
constexpr int kCount = 50;
constexpr double kGlowRadius = 6; // the Gaussian's standard deviation
constexpr int kGlowPad = 12;      // twice the radius, as far as the glow is drawn

bool tilted(int i) { return i % 5 == 0; }
bool glowing(int i) { return i % 7 == 3; }

QPointF centreOf(int i)
{
    return QPointF(300 + (i % 10) * 380, 400 + (i / 10) * 760);
}

const QImage& stampPicture(int i)
{
    static std::vector<QImage> pictures;
    if (pictures.empty())
        for (int k = 0; k < kCount; ++k) {
            QImage img(kStamp, kStamp, QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(QColor::fromHsv((k * 37) % 360, 200, 230));
            p.setPen(QPen(Qt::black, 8));
            p.drawEllipse(QRectF(12, 12, kStamp - 24, kStamp - 24));
            pictures.push_back(img);
        }
    return pictures[std::size_t(i)];
}

std::shared_ptr<DrawingInfo> document()
{
    QImage white(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    white.fill(Qt::white);
    platform::Paths::ensureDir(platform::Paths::documents());
    return DrawingInfo::create(platform::Image::fromQImage(white), nullptr, QStringLiteral("bench.img"),
                               platform::Paths::join(platform::Paths::documents(), QStringLiteral("bench.img")));
}

void addStamps(DrawableImageView& canvas)
{
    for (int i = 0; i < kCount; ++i) {
        auto* v = new StampOverlay(QRectF(QPointF(0, 0), QSizeF(kStamp, kStamp)));
        v->disableAutoCentering = true;
        v->setImage(platform::Image::fromQImage(stampPicture(i)));
        canvas.addBurnableView(v);
        v->setCenter(centreOf(i));
        if (tilted(i))
            v->rotateY(25);
        if (glowing(i) && v->imageView()) {
            LayerShadow s;
            s.color = platform::Color::rgb(0, 1, 0);
            s.opacity = 0.8;
            s.radius = kGlowRadius;
            s.offset = QSizeF(0, 0);
            LayerShadow::setOnView(v->imageView(), s);
        }
    }
}

// The newest undo record: its size and the rectangle it holds.
struct Record {
    qint64 bytes = -1;
    QRect rect;
};

Record newestUndoRecord()
{
    Record out;
    QDateTime newest;
    QDirIterator it(DrawUndoManager::folder(), QDir::Files);
    while (it.hasNext()) {
        const QFileInfo f(it.next());
        if (!newest.isValid() || f.lastModified() >= newest) {
            newest = f.lastModified();
            out.bytes = f.size();
            QFile file(f.filePath());
            if (file.open(QIODevice::ReadOnly))
                if (auto r = DrawUndoManager::recordRect(file.read(32)))
                    out.rect = r->toRect();
        }
    }
    return out;
}

bool writeFile(const std::string& path, const char* bytes, std::size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = true;
    while (size > 0) {
        const ssize_t put = ::write(fd, bytes, size);
        if (put <= 0) {
            ok = false;
            break;
        }
        bytes += put;
        size -= std::size_t(put);
    }
    return ::close(fd) == 0 && ok;
}

// The reference's drawing and undo record, Cairo over the same kind of bytes
// (4096² BGRA premultiplied, y down: row order does not change the work).
class Reference {
public:
    Reference(QRect undoRect, std::string recordPath, int threads)
        : m_undo(undoRect)
        , m_path(std::move(recordPath))
        , m_threads(threads)
    {
        m_target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
        m_white.assign(std::size_t(cairo_image_surface_get_stride(m_target)) * kSide, 0xff);
        m_before.resize(std::size_t(m_undo.width()) * 4 * std::size_t(m_undo.height()));
        m_packed.resize(std::size_t(LZ4_compressBound(int(m_before.size()))) + 32);
        m_tiles.resize(kCount);
#ifdef INKORA_HAVE_OPENCV
        auto project = [](double x, double y) {
            const double a = 25 * M_PI / 180, d = 500;
            const double px = x * std::cos(a), pz = -x * std::sin(a);
            const double w = 1 - pz / d;
            return cv::Point2f(float(px / w), float(y / w));
        };
        const double h = kStamp / 2.0;
        m_projected = {project(-h, -h), project(h, -h), project(h, h), project(-h, h)};
#endif
    }
    ~Reference() { cairo_surface_destroy(m_target); }

    void reset()
    {
        cairo_surface_flush(m_target);
        std::memcpy(cairo_image_surface_get_data(m_target), m_white.data(), m_white.size());
        cairo_surface_mark_dirty(m_target);
    }

    void run()
    {
        // What the undo record keeps: the pixels under the union, before drawing.
        cairo_surface_flush(m_target);
        const unsigned char* data = cairo_image_surface_get_data(m_target);
        const std::size_t stride = std::size_t(cairo_image_surface_get_stride(m_target));
        const std::size_t rowBytes = std::size_t(m_undo.width()) * 4;
        platform::Dispatch::apply(
            std::size_t(m_undo.height()),
            [&](std::size_t y) {
                std::memcpy(m_before.data() + y * rowBytes,
                            data + (std::size_t(m_undo.y()) + y) * stride + std::size_t(m_undo.x()) * 4, rowBytes);
            },
            std::size_t(m_threads));

        platform::Dispatch::apply(std::size_t(kCount), [&](std::size_t i) { makeTile(int(i)); },
                                  std::size_t(m_threads));

        constexpr int kBand = 64;
        platform::Dispatch::apply(
            std::size_t(kSide / kBand),
            [&](std::size_t band) {
                cairo_t* cr = cairo_create(m_target);
                cairo_rectangle(cr, 0, double(band) * kBand, kSide, kBand);
                cairo_clip(cr);
                for (const Tile& t : m_tiles) {
                    if (t.y + t.h <= double(band) * kBand || t.y >= double(band + 1) * kBand)
                        continue;
                    cairo_set_source_surface(cr, t.surface.get(), t.x, t.y);
                    cairo_paint(cr);
                }
                cairo_destroy(cr);
            },
            std::size_t(m_threads));
        cairo_surface_mark_dirty(m_target);

        const int packed = LZ4_compress_default(reinterpret_cast<const char*>(m_before.data()), m_packed.data() + 32,
                                                int(m_before.size()), int(m_packed.size() - 32));
        writeFile(m_path, m_packed.data(), std::size_t(32 + std::max(0, packed)));
    }

private:
    struct Tile {
        std::shared_ptr<cairo_surface_t> surface;
        std::vector<unsigned char> bytes;
        double x = 0, y = 0, w = 0, h = 0;
    };

    static std::shared_ptr<cairo_surface_t> wrap(unsigned char* data, int w, int h, int stride)
    {
        return std::shared_ptr<cairo_surface_t>(
            cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, w, h, stride), cairo_surface_destroy);
    }

    void makeTile(int i)
    {
        Tile& t = m_tiles[std::size_t(i)];
        const QImage& img = stampPicture(i);
        const QPointF c = centreOf(i);
        int side = kStamp, offset = 0;
        unsigned char* src = const_cast<uchar*>(img.constBits());
        int srcStride = int(img.bytesPerLine());
#ifdef INKORA_HAVE_OPENCV
        std::vector<unsigned char> glow;
        if (glowing(i)) {
            // The glow: the stamp's alpha blurred, green at 0.8, under the stamp.
            side = kStamp + 2 * kGlowPad;
            offset = kGlowPad;
            cv::Mat alpha(side, side, CV_8UC1, cv::Scalar(0));
            cv::Mat stamp(kStamp, kStamp, CV_8UC4, src, std::size_t(srcStride));
            cv::extractChannel(stamp, alpha(cv::Rect(kGlowPad, kGlowPad, kStamp, kStamp)), 3);
            cv::Mat blurred;
            cv::GaussianBlur(alpha, blurred, cv::Size(0, 0), kGlowRadius);
            glow.assign(std::size_t(side) * side * 4, 0);
            for (int y = 0; y < side; ++y) {
                const unsigned char* a = blurred.ptr<unsigned char>(y);
                unsigned char* d = glow.data() + std::size_t(y) * side * 4;
                for (int x = 0; x < side; ++x) {
                    const unsigned char v = (unsigned char)(a[x] * 0.8 + 0.5);
                    d[4 * x + 1] = v;
                    d[4 * x + 3] = v;
                }
            }
            auto surface = wrap(glow.data(), side, side, side * 4);
            auto stampSurface = wrap(src, kStamp, kStamp, srcStride);
            cairo_t* cr = cairo_create(surface.get());
            cairo_set_source_surface(cr, stampSurface.get(), kGlowPad, kGlowPad);
            cairo_paint(cr);
            cairo_destroy(cr);
            cairo_surface_flush(surface.get());
            src = glow.data();
            srcStride = side * 4;
        }
        if (tilted(i)) {
            // Into a transparent tile of twice the stamp's box, the projected corners
            // as the homography's target.
            const int box = 2 * kStamp;
            t.bytes.assign(std::size_t(box) * box * 4, 0);
            cv::Mat dst(box, box, CV_8UC4, t.bytes.data(), std::size_t(box) * 4);
            cv::Mat in(side, side, CV_8UC4, src, std::size_t(srcStride));
            const float k = float(side) / float(kStamp);
            const std::vector<cv::Point2f> from{{0, 0}, {float(side), 0}, {float(side), float(side)}, {0, float(side)}};
            std::vector<cv::Point2f> to;
            for (const auto& p : m_projected)
                to.emplace_back(p.x * k + float(kStamp), p.y * k + float(kStamp));
            cv::warpPerspective(in, dst, cv::getPerspectiveTransform(from, to), dst.size(), cv::INTER_LINEAR,
                                cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0, 0));
            t.surface = wrap(t.bytes.data(), box, box, box * 4);
            t.x = c.x() - kStamp;
            t.y = c.y() - kStamp;
            t.w = t.h = box;
            return;
        }
        if (glowing(i)) {
            t.bytes = std::move(glow);
            src = t.bytes.data();
        }
#endif
        t.surface = wrap(src, side, side, srcStride);
        t.x = c.x() - kStamp / 2.0 - offset;
        t.y = c.y() - kStamp / 2.0 - offset;
        t.w = t.h = side;
    }

    cairo_surface_t* m_target = nullptr;
    std::vector<unsigned char> m_white;
    QRect m_undo;
    std::vector<unsigned char> m_before;
    std::vector<char> m_packed;
    std::vector<Tile> m_tiles;
    std::string m_path;
    int m_threads = 1;
#ifdef INKORA_HAVE_OPENCV
    std::vector<cv::Point2f> m_projected;
#endif
};

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (qEnvironmentVariableIsEmpty("INKORA_HOME"))
        qputenv("INKORA_HOME", home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    inkora::bench::rowsOnly(argc, argv);
    QApplication app(argc, argv);
    const int threads = int(platform::Dispatch::workerCount(8));
#ifdef INKORA_HAVE_OPENCV
    // The reference shares its stamps out over the same workers as ours: OpenCV
    // itself runs each call on one thread.
    cv::setNumThreads(1);
#endif

    auto info = document();
    DrawableImageView canvas(info);
    bool burned = false;
    auto ours = [&] {
        canvas.burnBurnableViews();
        canvas.drawUndoManager()->waitUntilIdle();
        burned = true;
    };
    auto prepareOurs = [&] {
        if (burned) {
            canvas.undo();
            canvas.drawUndoManager()->waitUntilIdle();
            burned = false;
        }
        addStamps(canvas);
    };
    // One burn first: it tells the rectangle of the undo record.
    prepareOurs();
    ours();
    const Record record = newestUndoRecord();
    if (record.rect.isEmpty()) {
        std::fprintf(stderr, "no undo record was written\n");
        return 1;
    }

    Reference reference(record.rect, QDir(home.path()).filePath(QStringLiteral("reference-undo.raw")).toStdString(),
                        threads);
    inkora::bench::Row row;
    row.hotPath = "stamp burn with its undo record";
    row.reference = "Cairo + OpenCV (GaussianBlur, warpPerspective) + LZ4";
    row.threads = threads;
    row.sizes = "50 stamps of 256² (10 tilted, 7 glowing) on 4096², undo rect " + std::to_string(record.rect.width())
                + "×" + std::to_string(record.rect.height());
    row.goal = "<= 1.5";
    inkora::bench::Options opt;
    opt.batchMs = 0; // one burn per timed call: each needs its stamps placed anew
    opt.maxBatch = 1;
    opt.prepare = prepareOurs;
    opt.prepareRef = [&] { reference.reset(); };
    inkora::bench::compare(row, ours, [&] { reference.run(); }, opt);
    std::printf("our one undo record: %lld bytes for %d × %d pixels\n", static_cast<long long>(record.bytes),
                record.rect.width(), record.rect.height());
#ifndef INKORA_HAVE_OPENCV
    std::printf("(OpenCV not found: the reference draws tilted stamps flat and no glow)\n");
#endif
    return 0;
}
