// Done in stamp mode with 50 stamp overlays of 256² (every fifth tilted, every
// seventh with a glow) on a 4096² drawing: the burn into the foreground with its
// one undo record, against drawing the same pictures at the same places with Cairo
// (the flat ones) and OpenCV warpPerspective (the tilted ones) in the same run, one
// thread each. The cases alternate within every repetition. Prints the undo
// record's size and ours / reference.
#ifdef INKORA_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include "canvas/DrawUndoManager.h"
#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "canvas/MutableUIImage.h"
#include "overlays/StampOverlay.h"
#include "platform/foundation/Paths.h"
#include "text/LayerShadow.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace inkora;

namespace {

constexpr int kSide = 4096;
constexpr int kStamp = 256;
constexpr int kCount = 50;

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
            s.radius = 6;
            s.offset = QSizeF(0, 0);
            LayerShadow::setOnView(v->imageView(), s);
        }
    }
}

qint64 newestUndoFileSize()
{
    qint64 size = -1;
    QDateTime newest;
    QDirIterator it(DrawUndoManager::folder(), QDir::Files);
    while (it.hasNext()) {
        const QFileInfo f(it.next());
        if (!newest.isValid() || f.lastModified() >= newest) {
            newest = f.lastModified();
            size = f.size();
        }
    }
    return size;
}

qint64 g_undoBytes = -1;

void BM_Ours(benchmark::State& state)
{
    auto info = document();
    DrawableImageView canvas(info);
    for (auto _ : state) {
        state.PauseTiming();
        addStamps(canvas);
        state.ResumeTiming();
        canvas.burnBurnableViews();
        canvas.drawUndoManager()->waitUntilIdle();
        state.PauseTiming();
        g_undoBytes = newestUndoFileSize();
        canvas.undo();
        canvas.drawUndoManager()->waitUntilIdle();
        state.ResumeTiming();
    }
}

// The same pictures at the same boxes: Cairo for the flat ones; OpenCV for the
// tilted ones (the overlay's projected corners as the homography's target).
void BM_Reference(benchmark::State& state)
{
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
    std::vector<cairo_surface_t*> sources;
    for (int i = 0; i < kCount; ++i) {
        const QImage& img = stampPicture(i);
        sources.push_back(cairo_image_surface_create_for_data(const_cast<uchar*>(img.constBits()), CAIRO_FORMAT_ARGB32,
                                                              img.width(), img.height(), int(img.bytesPerLine())));
    }
#ifdef INKORA_HAVE_OPENCV
    // Where a 25° tilt about the vertical axis (perspective 1/500) puts the corners.
    auto project = [](double x, double y) {
        const double a = 25 * M_PI / 180, d = 500;
        const double px = x * std::cos(a), pz = -x * std::sin(a);
        const double w = 1 - pz / d;
        return cv::Point2f(float(px / w), float(y / w));
    };
    const double h = kStamp / 2.0;
    const std::vector<cv::Point2f> from{{0, 0}, {kStamp, 0}, {kStamp, kStamp}, {0, kStamp}};
    std::vector<cv::Point2f> to{project(-h, -h), project(h, -h), project(h, h), project(-h, h)};
#endif
    for (auto _ : state) {
        cairo_t* cr = cairo_create(target);
        for (int i = 0; i < kCount; ++i) {
            const QPointF c = centreOf(i);
#ifdef INKORA_HAVE_OPENCV
            if (tilted(i)) {
                cairo_surface_flush(target);
                cv::Mat dst(kSide, kSide, CV_8UC4, cairo_image_surface_get_data(target),
                            size_t(cairo_image_surface_get_stride(target)));
                const cv::Rect roi(int(c.x()) - kStamp, int(c.y()) - kStamp, 2 * kStamp, 2 * kStamp);
                std::vector<cv::Point2f> local;
                for (const auto& p : to)
                    local.emplace_back(p.x + float(kStamp), p.y + float(kStamp));
                const QImage& img = stampPicture(i);
                cv::Mat src(kStamp, kStamp, CV_8UC4, const_cast<uchar*>(img.constBits()), size_t(img.bytesPerLine()));
                cv::Mat sub = dst(roi);
                cv::warpPerspective(src, sub, cv::getPerspectiveTransform(from, local), sub.size(), cv::INTER_LINEAR,
                                    cv::BORDER_TRANSPARENT);
                cairo_surface_mark_dirty(target);
                continue;
            }
#endif
            cairo_set_source_surface(cr, sources[std::size_t(i)], c.x() - kStamp / 2.0, c.y() - kStamp / 2.0);
            cairo_paint(cr);
        }
        cairo_destroy(cr);
        cairo_surface_flush(target);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
    }
    for (auto* s : sources)
        cairo_surface_destroy(s);
    cairo_surface_destroy(target);
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
                auto& t = times[r.run_name.function_name];
                t.first += r.GetAdjustedRealTime();
                ++t.second;
            }
    }
    double mean(const std::string& name) const
    {
        auto it = times.find(name);
        return it == times.end() || it->second.second == 0 ? -1 : it->second.first / it->second.second;
    }
    std::map<std::string, std::pair<double, int>> times;
};

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (qEnvironmentVariableIsEmpty("INKORA_HOME"))
        qputenv("INKORA_HOME", home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#ifdef INKORA_HAVE_OPENCV
    cv::setNumThreads(1);
#endif
    for (int round = 0; round < 3; ++round) {
        benchmark::RegisterBenchmark("stamps/ours", BM_Ours)->UseRealTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("stamps/reference", BM_Reference)->UseRealTime()->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.mean("stamps/ours"), ref = reporter.mean("stamps/reference");
    std::printf("ours (burn of %d stamps of %d², %d tilted, %d with glow, into %d², with its undo record): %.2f ms\n",
                kCount, kStamp, (kCount + 4) / 5, kCount / 7, kSide, ours);
    std::printf("the one undo record: %lld bytes\n", static_cast<long long>(g_undoBytes));
#ifdef INKORA_HAVE_OPENCV
    std::printf("reference (Cairo flat + OpenCV warpPerspective tilted): %.2f ms\n", ref);
#else
    std::printf("reference (Cairo only: OpenCV not found, tilted ones drawn flat): %.2f ms\n", ref);
#endif
    if (ours > 0 && ref > 0)
        std::printf("ratio ours / reference = %.3f (goal: at most 1.5)\n", ours / ref);
    benchmark::Shutdown();
    return 0;
}
