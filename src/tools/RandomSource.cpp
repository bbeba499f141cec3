#include "tools/RandomSource.h"

#include <cstdlib>
#include <utility>

namespace inkora {

namespace {

RandomSource::Generator& current()
{
    static RandomSource::Generator g;
    return g;
}

} // namespace

std::uint32_t RandomSource::next()
{
    const Generator& g = current();
    return g ? g() : arc4random();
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
