#include "tools/RandomSource.h"

#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <utility>

namespace inkora {

namespace {

RandomSource::Generator& current()
{
    static RandomSource::Generator g;
    return g;
}

// arc4random's values taken 256 at a time: one call to the kernel's source fills
// them, where one value a call would cost a system call each (a pattern build takes
// thousands). Main thread only, like next().
std::uint32_t systemNext()
{
    static std::uint32_t values[256];
    static std::size_t used = std::size(values);
    if (used == std::size(values)) {
        arc4random_buf(values, sizeof values);
        used = 0;
    }
    return values[used++];
}

} // namespace

std::uint32_t RandomSource::next()
{
    const Generator& g = current();
    return g ? g() : systemNext();
}

void RandomSource::setGenerator(Generator generator)
{
    current() = std::move(generator);
}

RandomSource::Generator RandomSource::seeded(std::uint64_t seed)
{
    std::uint64_t state = seed ? seed : 0x9E3779B97F4A7C15ull;
    return [state]() mutable {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return static_cast<std::uint32_t>((state * 0x2545F4914F6CDD1Dull) >> 32);
    };
}

RandomSource::Scoped::Scoped(std::uint64_t seed)
    : m_previous(current())
{
    setGenerator(seeded(seed));
}

RandomSource::Scoped::~Scoped()
{
    setGenerator(std::move(m_previous));
}

} // namespace inkora
