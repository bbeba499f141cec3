// JPEG 2000 encode and decode of a 2048² drawing layer (lossless, four components,
// as layer exports, textures and peer pictures use it) through our ImageIO, next
// to OpenJPEG called directly on the same pixels with the same parameters and the
// same number of codec threads. Interleaved rounds (bench/Fair.h); prints the median
// of each and the median ratio.
#include "Fair.h"
#include "StrokedLayer.h"
#include "platform/graphics/ImageIO.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <openjpeg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

using namespace inkora;

namespace {

// Times lossless JPEG 2000 encoding and decoding of one drawing layer through platform::ImageIO
// and through OpenJPEG's C API. main draws the layer once, gives it to ImageIO as an image and to
// the reference as four int planes, and tries each codec step before any timing. OpenJPEG reaches
// memory through callbacks that share one Buffer. The encode comparison rewrites ours and theirs,
// which the decode comparison then reads, so each decoder works on its own encoder's output.
constexpr int kSide = 2048;

// pos is the one cursor for reads, writes, skips and seeks. It may lie past the end of data, since
// skipping and seeking never resize it.
struct Buffer {
    std::vector<unsigned char> data;
    OPJ_OFF_T pos = 0;
};

OPJ_SIZE_T writeFn(void* b, OPJ_SIZE_T n, void* u)
{
    auto* w = static_cast<Buffer*>(u);
    // Grows only when the write ends past the current size: 50 bytes at pos 100 turn 120 bytes
    // into 150. After a seek back, bytes are overwritten in place and the tail is kept.
    if (std::size_t(w->pos + OPJ_OFF_T(n)) > w->data.size())
        w->data.resize(std::size_t(w->pos + OPJ_OFF_T(n)));
    std::memcpy(w->data.data() + w->pos, b, n);
    w->pos += OPJ_OFF_T(n);
    return n;
}
OPJ_SIZE_T readFn(void* b, OPJ_SIZE_T n, void* u)
{
    auto* r = static_cast<Buffer*>(u);
    const OPJ_OFF_T left = OPJ_OFF_T(r->data.size()) - r->pos;
    // OpenJPEG's read callback reports the end of the stream with this value, not with 0.
    if (left <= 0)
        return OPJ_SIZE_T(-1);
    // A short read is allowed: with 10 bytes left and 65536 asked for, 10 are copied, and the next
    // call reports the end.
    const OPJ_SIZE_T k = std::min<OPJ_SIZE_T>(n, OPJ_SIZE_T(left));
    std::memcpy(b, r->data.data() + r->pos, k);
    r->pos += OPJ_OFF_T(k);
    return k;
}
OPJ_OFF_T skipFn(OPJ_OFF_T n, void* u)
{
    auto* r = static_cast<Buffer*>(u);
    r->pos += n;
    return n;
}
OPJ_BOOL seekFn(OPJ_OFF_T n, void* u)
{
    static_cast<Buffer*>(u)->pos = n;
    return OPJ_TRUE;
}

int threads()
{
    // hardware_concurrency may return 0 when the count is unknown, which becomes 1; 16 becomes 8.
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

// The reference encoder: planar 8-bit RGBA already unpremultiplied, the encoder
// parameters ImageIO uses for lossless layers.
std::vector<unsigned char> referenceEncode(const std::vector<std::vector<int>>& planes)
{
    // Zeroed so that fields not set below keep a 0,0 origin and unsigned samples.
    opj_image_cmptparm_t params[4] = {};
    for (auto& c : params) {
        c.dx = c.dy = 1;
        c.w = c.h = kSide;
        c.prec = 8;
    }
    opj_image_t* img = opj_image_create(4, params, OPJ_CLRSPC_SRGB);
    // opj_image_create leaves the image extent unset, and the encoder takes the picture's size
    // from it.
    img->x1 = img->y1 = kSide;
    img->comps[3].alpha = 1;
    for (int c = 0; c < 4; ++c)
        std::memcpy(img->comps[c].data, planes[c].data(), planes[c].size() * sizeof(int));
    opj_cparameters_t cp;
    opj_set_default_encoder_parameters(&cp);
    cp.tcp_numlayers = 1;
    // Rate allocation with a single layer at rate 0 discards no data, and irreversible 0 selects
    // the reversible wavelet. Lossless output needs both.
    cp.cp_disto_alloc = 1;
    cp.irreversible = 0;
    cp.tcp_rates[0] = 0;
    // Six resolutions mean five halvings, from 2048 down to 64.
    cp.numresolution = 6;
    cp.tcp_mct = 1;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
    opj_setup_encoder(codec, &cp, img);
    opj_codec_set_threads(codec, threads());
    Buffer out;
    opj_stream_t* s = opj_stream_create(1 << 16, OPJ_FALSE);
    // The null free callback leaves out owned by this function, so it must outlive the stream.
    opj_stream_set_user_data(s, &out, nullptr);
    opj_stream_set_write_function(s, writeFn);
    opj_stream_set_skip_function(s, skipFn);
    opj_stream_set_seek_function(s, seekFn);
    const bool ok = opj_start_compress(codec, img, s) && opj_encode(codec, s) && opj_end_compress(codec, s);
    opj_stream_destroy(s);
    opj_destroy_codec(codec);
    opj_image_destroy(img);
    if (!ok)
        out.data.clear();
    out.data.resize(std::size_t(out.pos));
    return out.data;
}

bool referenceDecode(const std::vector<unsigned char>& bytes)
{
    Buffer in{bytes, 0};
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_JP2);
    opj_dparameters_t dp;
    opj_set_default_decoder_parameters(&dp);
    opj_setup_decoder(codec, &dp);
    opj_codec_set_threads(codec, threads());
    opj_stream_t* s = opj_stream_create(1 << 16, OPJ_TRUE);
    opj_stream_set_user_data(s, &in, nullptr);
    // A callback stream cannot tell its own length, so the decoder is given it here.
    opj_stream_set_user_data_length(s, bytes.size());
    opj_stream_set_read_function(s, readFn);
    opj_stream_set_skip_function(s, skipFn);
    opj_stream_set_seek_function(s, seekFn);
    // Stays null if the header cannot be read, hence the check before destroying it.
    opj_image_t* img = nullptr;
    const bool ok = opj_read_header(s, codec, &img) && opj_decode(codec, s, img) && opj_end_decompress(codec, s);
    opj_stream_destroy(s);
    opj_destroy_codec(codec);
    if (img)
        opj_image_destroy(img);
    return ok;
}

template <typename T>
void benchmark_sink(const T& v)
{
    // The volatile write is a side effect the compiler must keep, so the decode result counts as
    // used.
    static volatile bool any = false;
    any = any || bool(v);
}

} // namespace

int main(int argc, char** argv)
{
    // Must precede QGuiApplication, whose constructor chooses the platform plugin; offscreen needs
    // no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QImage source = inkora::bench::strokedLayer(kSide);
    const platform::ImagePtr image = platform::Image::fromQImage(source);
    // The reference gets the same pixels, already planar and unpremultiplied.
    std::vector<std::vector<int>> planes(4, std::vector<int>(std::size_t(kSide) * kSide));
    const QImage straight = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < kSide; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(straight.constScanLine(y));
        for (int x = 0; x < kSide; ++x) {
            const std::size_t i = std::size_t(y) * kSide + x;
            planes[0][i] = qRed(row[x]);
            planes[1][i] = qGreen(row[x]);
            planes[2][i] = qBlue(row[x]);
            planes[3][i] = qAlpha(row[x]);
        }
    }
    namespace fb = inkora::bench;
    QByteArray ours = platform::ImageIO::jpeg2000Data(*image, 1.0);
    std::vector<unsigned char> theirs = referenceEncode(planes);
    if (ours.isEmpty() || theirs.empty() || !platform::ImageIO::readJPEG2000(ours) || !referenceDecode(theirs)) {
        std::fprintf(stderr, "a codec step failed\n");
        return 1;
    }
    const std::string sizes = std::to_string(kSide) + "^2 RGBA lossless, " + std::to_string(ours.size() / 1000) +
                              " / " + std::to_string(theirs.size() / 1000) + " kB";
    fb::Options opt;
    opt.maxBatch = 2;
    fb::compare({"jpeg2000 encode", "OpenJPEG direct", threads(), sizes, "<= 1.1"},
                [&] { ours = platform::ImageIO::jpeg2000Data(*image, 1.0); },
                [&] { theirs = referenceEncode(planes); }, opt);
    fb::compare({"jpeg2000 decode", "OpenJPEG direct", threads(), sizes, "<= 1.1"},
                [&] { benchmark_sink(platform::ImageIO::readJPEG2000(ours)); },
                [&] { referenceDecode(theirs); }, opt);
    return 0;
}
