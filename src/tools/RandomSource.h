#pragma once
#include <cstdint>
#include <functional>

namespace inkora {

// The one source of random numbers of the brushes (spray and chalk patterns, the
// pattern picked for every stamp). By default it is glibc's arc4random; tests install
// a seeded generator so that patterns are reproducible.
class RandomSource {
public:
    using Generator = std::function<std::uint32_t()>;

    // The next 32-bit unsigned random value.
    static std::uint32_t next();
    // Replaces the generator (an empty one restores arc4random). Main thread only,
    // like the tools that draw from it.
    static void setGenerator(Generator generator);
    static void useSystem() { setGenerator({}); }
    // A small deterministic generator (xorshift64*) started from the seed.
    static Generator seeded(std::uint64_t seed);

    // Installs a seeded generator for a scope and restores the previous one.
    class Scoped {
    public:
        explicit Scoped(std::uint64_t seed);
        ~Scoped();
        Scoped(const Scoped&) = delete;
        Scoped& operator=(const Scoped&) = delete;

    private:
        Generator m_previous;
    };
};

} // namespace inkora
