// Any bytes as a message from a nearby peer: the frames found lie inside the
// message, and the walk ends at the first frame that would run past its end.
#include "FuzzSupport.h"

#include "platform/nearby/NearbyFraming.h"

using namespace inkora;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* begin = reinterpret_cast<const char*>(data);
    const char* end = begin + size;
    std::uint64_t covered = 0;
    const int frames = platform::nearby::forEachFrame(begin, size, [&](const platform::nearby::FrameView& f) {
        if (f.payload < begin || f.payload > end || std::uint64_t(end - f.payload) < f.length)
            std::abort();
        covered += platform::nearby::kFrameHeaderSize + f.length;
        return true;
    });
    if (frames < 0 || covered > size)
        std::abort();
    return 0;
}
