#pragma once
// Premultiplied 8-bit pixel arithmetic shared by the canvas's repaint and burn:
// one rounding, so the screen and the burned layer agree.
#include <cstdint>

namespace inkora {

// x · a / 255 on each channel, rounded as the painter rounds it.
inline std::uint32_t byteMul(std::uint32_t x, std::uint32_t a)
{
    std::uint32_t t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080);
    x &= 0xff00ff00;
    return x | t;
}

// Premultiplied "source over": top + bottom × (1 − top alpha).
inline std::uint32_t over(std::uint32_t top, std::uint32_t bottom)
{
    const std::uint32_t a = top >> 24;
    if (a == 255)
        return top;
    if (a == 0 && top == 0)
        return bottom;
    return top + byteMul(bottom, 255 - a);
}

} // namespace inkora
