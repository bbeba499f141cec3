// Any bytes as a picture (PNG, JPEG, JPEG 2000 and the other readers): it decodes
// or gives nothing; a header claiming a huge size is refused before the pixels
// are allocated (run with -malloc_limit_mb to see it).
#include "FuzzSupport.h"

#include "platform/graphics/ImageIO.h"

using namespace inkora;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = fuzz::bytes(data, size);
    platform::ImageIO::read(bytes);
    platform::ImageIO::readThumbnail(bytes, 256);
    platform::ImageIO::readJPEG2000(bytes);
    return 0;
}
