#pragma once
// The fill of a laid-out text through cached glyph coverage: each glyph is rasterised
// once per font, device scale and sub-pixel phase (an eighth of a pixel at text sizes,
// a quarter or a half for very large glyphs), and a text's coverage is the sum of its
// glyphs' coverage, so a long text costs a few copies per glyph instead of a path fill
// of every outline. Used for the fill passes when the context's transform is a plain
// scale and translation.
#include "platform/graphics/GraphicsContext.h"
#include "ui/OutlineTextLayout.h"

#include <QPointF>

namespace inkora::GlyphCoverage {

// Fills `layout`, its top-left at `origin` in user space, with the context's fill
// colour (alpha, blend, clips and shadow as a path fill). False, and nothing drawn,
// when the context's transform rotates or skews, or no coverage can be allocated: the
// caller then fills the outlines.
bool fill(platform::GraphicsContext& context, const TextLayoutResult& layout, const QPointF& origin);

// Drops the cached glyphs (tests, benchmarks).
void clearCache();

} // namespace inkora::GlyphCoverage
