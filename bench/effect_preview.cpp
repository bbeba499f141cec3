// The effect preview under a slider sweep: each step changes the model's value, the
// preview renders on its worker, the picture reaches the view and is painted; the
// time from the change to the painted picture is one latency. A 1024 × 768 preview of
// a point effect (sepia), the positional blur and Kuwahara ("Oil"). Each step also
// times, interleaved, the same kernel rendering the same bytes bare (no view, no
// threads hand-over) and OpenCV's nearest operation; the rows print the p95 of each.
// Then Done at full size on a 4096 × 3072 layer next to the same OpenCV operation.
#include "Fair.h"
#include "SyntheticPhoto.h"
#include "effects/GpuFilterWrapper.h"
#include "effects/ImageFilterInfo.h"
#include "effects/ImageFilterView.h"
#include "platform/device/DeviceProfile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace inkora;
using platform::Image;
using platform::ImagePtr;
using platform::PixelStorage;

namespace {

constexpr int kThreads = 8; // the kernels split rows into at most 8 bands

ImagePtr photo(int w, int h)
{
    return bench::syntheticPhoto(w, h);
}

double percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::size_t(std::ceil(q * double(v.size()))) - 1;
    return v[std::min(i, v.size() - 1)];
}

// OpenCV's nearest operation to each effect, on the same bytes.
struct Nearest {
    const char* name;
    std::function<void(const cv::Mat&, cv::Mat&)> run;
};

Nearest nearestFor(const std::string& caption)
{
    if (caption == "Filter_Sepia")
        return {"cv::transform 4x4", [](const cv::Mat& s, cv::Mat& d) {
                    cv::transform(s, d, cv::Matx44f(0.272f, 0.534f, 0.131f, 0, 0.349f, 0.686f, 0.168f, 0, 0.393f,
                                                    0.769f, 0.189f, 0, 0, 0, 0, 1));
                }};
    if (caption == "Filter_Blur")
        return {"GaussianBlur 9x9", [](const cv::Mat& s, cv::Mat& d) { cv::GaussianBlur(s, d, cv::Size(9, 9), 2.0); }};
    // Kuwahara's statistics: the mean and the mean of squares over 4 × 4 boxes.
    return {"boxFilter+sqrBoxFilter 4x4", [](const cv::Mat& s, cv::Mat& d) {
                static thread_local cv::Mat squares;
                cv::boxFilter(s, d, CV_32F, cv::Size(4, 4));
                cv::sqrBoxFilter(s, squares, CV_32F, cv::Size(4, 4));
            }};
}

cv::Mat wrap(const Image& image)
{
    return cv::Mat(image.pixelHeight(), image.pixelWidth(), CV_8UC4, const_cast<std::uint8_t*>(image.bytes()),
                   std::size_t(image.bytesPerRow()));
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    inkora::bench::rowsOnly(argc, argv);
    QApplication app(argc, argv);
    cv::setNumThreads(kThreads);
    // A desktop screen of 1280 × 800 at scale 1, whatever the offscreen one says: the
    // preview then renders at the pad limit, 1024 × 768.
    platform::DeviceProfile profile = platform::DeviceProfile::desktop();
    profile.idiom = platform::DeviceProfile::Idiom::Pad;
    profile.screenBounds = QSizeF(1280, 800);
    profile.screenScale = 1.0;
    platform::DeviceProfile::setCurrent(profile);
    namespace fb = inkora::bench;
    const auto records = ImageFilterInfo::allFilters();
    const ImagePtr layer = photo(1024, 768);
    const ImagePtr big = photo(4096, 3072);
    const cv::Mat layerMat = wrap(*layer), bigMat = wrap(*big);
    const int steps = std::max(60, fb::rounds() * 12);

    for (const char* caption : {"Filter_Sepia", "Filter_Blur", "Filter_Oil"}) {
        const auto info = std::find_if(records.begin(), records.end(),
                                       [&](const ImageFilterInfo& r) { return caption == std::string(r.caption); });
        if (info == records.end()) {
            std::fprintf(stderr, "no effect %s\n", caption);
            return 1;
        }
        const Nearest nearest = nearestFor(caption);
        ImageFilterView view;
        view.resize(1024, 768);
        view.show();
        ImageFilterPtr model = info->createFilter();
        int shown = 0;
        view.setFrameShownHook([&shown] { ++shown; });
        view.setFilter(model, layer, 0);
        const auto waitShown = [&](int before) {
            QElapsedTimer t;
            t.start();
            while (shown == before && t.elapsed() < 20000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            view.repaint(); // the picture painted, as the screen gets it
            return shown != before;
        };
        waitShown(0);
        const QSizeF out = view.outputSize();
        auto gpu = std::dynamic_pointer_cast<GpuFilterWrapper>(model);
        if (!gpu) {
            std::fprintf(stderr, "%s is not a kernel effect\n", caption);
            return 1;
        }
        // The slider's range (an effect without one still re-renders on a change).
        const float lo = info->minValue1, hi = info->maxValue1 > info->minValue1 ? info->maxValue1 : info->minValue1 + 1;
        std::vector<double> latency, bare, reference;
        cv::Mat dst;
        bool lost = false;
        for (int i = 0; i < steps; ++i) {
            const float value = lo + (hi - lo) * float((i % 20) + 1) / 21.0f;
            const auto step = [&] {
                const int before = shown;
                const double t0 = fb::nowMs();
                view.setFilterValue(value + (value == model->filterValue1() ? 0.01f : 0.0f));
                if (!view.renderPending()) { // a value the effect ignores: the change itself re-renders
                    model->setDirty(true);
                    view.updateDisplay();
                }
                lost = !waitShown(before) || lost;
                latency.push_back(fb::nowMs() - t0);
            };
            const auto kernel = [&] {
                auto snapshot = gpu->filter()->clone();
                const double t0 = fb::nowMs();
                const ImagePtr r = snapshot->processImage(*layer);
                bare.push_back(fb::nowMs() - t0);
            };
            const auto opencv = [&] {
                const double t0 = fb::nowMs();
                nearest.run(layerMat, dst);
                reference.push_back(fb::nowMs() - t0);
            };
            if (i % 2 == 0) {
                step();
                kernel();
                opencv();
            } else {
                opencv();
                kernel();
                step();
            }
        }
        if (lost)
            std::fprintf(stderr, "%s: a rendering never reached the view\n", caption);
        const std::string sizes = std::to_string(int(out.width())) + "x" + std::to_string(int(out.height())) +
                                  " preview, p95 of " + std::to_string(steps) + " slider steps";
        const double p = percentile(latency, 0.95), pb = percentile(bare, 0.95), pr = percentile(reference, 0.95);
        const std::string name = std::string("preview sweep p95 ") + caption;
        fb::printRow({name, "bare kernel render", kThreads, sizes, "p95 < 33 ms"}, {p, pb, pb > 0 ? p / pb : 0}, true);
        fb::printRow({name, std::string("OpenCV ") + nearest.name, kThreads, sizes, "p95 < 33 ms"},
                     {p, pr, pr > 0 ? p / pr : 0}, true);

        // Done: the same model at the layer's full size.
        ImageFilterView full;
        full.resize(1024, 768);
        full.show();
        ImageFilterPtr fullModel = info->createFilter();
        full.setFilter(fullModel, big, 0);
        fullModel->setFilterValue1(lo + (hi - lo) / 2);
        for (int k = 0; k < 200 && full.renderPending(); ++k)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        fb::Options opt;
        opt.maxBatch = 3;
        ImagePtr result;
        // The blur's Done (9 taps a pass, like the 9 × 9 Gaussian) stands against its
        // goal; the others' nearest operations do other work.
        const bool blur = caption == std::string("Filter_Blur");
        fb::compare({std::string("Done full size ") + caption, std::string("OpenCV ") + nearest.name, kThreads,
                     "4096x3072", blur ? "<= 1.5" : "",
                     // cv::transform runs on one thread whatever cv::setNumThreads says
                     caption == std::string("Filter_Sepia") ? 1 : 0},
                    [&] { full.newFinalImageWithSize(QSizeF(4096, 3072), [&](const ImagePtr& r) { result = r; }); },
                    [&] { nearest.run(bigMat, dst); }, opt);
        if (!result || result->pixelWidth() != 4096)
            std::fprintf(stderr, "%s: the full-size rendering failed\n", caption);
        full.setFrameShownHook({});
        full.cleanup();
        view.setFrameShownHook({});
        view.cleanup();
        // Renderings still in flight finish before their views go.
        for (int k = 0; k < 50 && (view.renderPending() || full.renderPending()); ++k)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    return 0;
}
