#include "RingRasteriser.h"

#include "FloatCompare.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace
{
    // Shapes beyond this many are dropped unless one of the last few fills drew them.
    constexpr size_t shapesKeptAnyway = 512;
    constexpr std::uint64_t fillsAShapeOutlives = 8;

    std::uint32_t bitsOf (float value)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits;
    }

    // Colours whose fills are remembered beyond this many are forgotten unless one of the last
    // few fills was in them.
    constexpr size_t fillsRememberedAnyway = 16;
    constexpr std::uint64_t fillsARememberedFillOutlives = 8;

    /** Blends one colour onto a pixel, or a run of them, at a level out of 255, as the
        framework's solid fill does. */
    void blendPixel (juce::PixelRGB& pixel, juce::PixelARGB colour, int level) noexcept
    {
        if (level >= 255)
            pixel.blend (colour);
        else
            pixel.blend (colour, static_cast<juce::uint32> (level));
    }

    void blendRun (juce::PixelRGB* pixels, int count, juce::PixelARGB colour, int level) noexcept
    {
        auto shade = colour;

        if (level < 255)
            shade.multiplyAlpha (level);

        if (shade.getAlpha() >= 0xff)
        {
            for (int i = 0; i < count; ++i)
                pixels[i].set (shade);
        }
        else
        {
            for (int i = 0; i < count; ++i)
                pixels[i].blend (shade);
        }
    }

    /** Blends one colour onto a row of pixels, noting each blend when asked to. */
    struct RowBlender
    {
        juce::PixelRGB* line;
        int width;
        juce::PixelARGB colour;
        std::vector<RingRasteriser::Blend>* blends;
        const juce::uint8* imageStart;

        void pixel (int x, int level) const noexcept
        {
            if (x < 0 || x >= width)
                return;

            note (x, 0, level);
            blendPixel (line[x], colour, level);
        }

        void run (int x, int count, int level) const noexcept
        {
            const auto first = std::max (0, x), end = std::min (width, x + count);

            if (end <= first)
                return;

            note (first, end - first, level);
            blendRun (line + first, end - first, colour, level);
        }

        void note (int x, int count, int level) const noexcept
        {
            if (blends != nullptr)
                blends->push_back (
                    { static_cast<int> (reinterpret_cast<const juce::uint8*> (line + x) - imageStart), count, level });
        }
    };

    /** Spreads one row's coverage over its pixels, the way the framework walks a line of an
        edge table: partly covered pixels get the coverage that falls in them, whole runs get
        their level. Edges are in 256ths of a pixel, moved across by `shift`. */
    void spreadRow (const RingRasteriser::Edge* edges, int count, int shift, const RowBlender& blender)
    {
        if (count < 2)
            return;

        int x = edges[0].x + shift;
        int accumulated = 0;

        for (int i = 0; i < count - 1; ++i)
        {
            const int level = edges[i].level;
            const int endX = edges[i + 1].x + shift;
            const int endOfRun = endX >> 8;

            if (endOfRun == (x >> 8))
            {
                accumulated += (endX - x) * level;
            }
            else
            {
                accumulated += (0x100 - (x & 0xff)) * level;
                accumulated >>= 8;
                x >>= 8;

                if (accumulated > 0)
                    blender.pixel (x, accumulated);

                if (level > 0)
                {
                    const int runLength = endOfRun - ++x;

                    if (runLength > 0)
                        blender.run (x, runLength, level);
                }

                accumulated = (endX & 0xff) * level;
            }

            x = endX;
        }

        accumulated >>= 8;

        if (accumulated > 0)
            blender.pixel (x >> 8, accumulated);
    }
} // namespace

void RingRasteriser::addQuarter (juce::Path& path, juce::Point<float> c, float r, bool anticlockwise, int quarter)
{
    // The second pair of quarters mirrors the first through the centre.
    const auto k = r * 0.55228475f;
    const auto y = quarter < 2 ? 1.0f : -1.0f;
    const auto x = anticlockwise ? -y : y;

    if (quarter % 2 == 0)
        path.cubicTo (c.x + x * k, c.y - y * r, c.x + x * r, c.y - y * k, c.x + x * r, c.y);
    else
        path.cubicTo (c.x + x * r, c.y + y * k, c.x + x * k, c.y + y * r, c.x, c.y + y * r);
}

void RingRasteriser::addCircle (juce::Path& path, juce::Point<float> c, float r, bool anticlockwise)
{
    path.startNewSubPath (c.x, c.y - r);

    for (int quarter = 0; quarter < 4; ++quarter)
        addQuarter (path, c, r, anticlockwise, quarter);

    path.closeSubPath();
}

void RingRasteriser::addRightHalfOfCircle (juce::Path& path, juce::Point<float> c, float r, bool anticlockwise)
{
    // The two quarters of addCircle() that run on the right, in the same direction.
    path.startNewSubPath (c.x, anticlockwise ? c.y + r : c.y - r);

    for (const auto quarter : anticlockwise ? std::array<int, 2> { 2, 3 } : std::array<int, 2> { 0, 1 })
        addQuarter (path, c, r, anticlockwise, quarter);
}

RingRasteriser::Shape RingRasteriser::makeShape (const juce::Path& path)
{
    const auto bounds = path.getBounds();
    Shape shape;
    shape.top = static_cast<int> (std::floor (bounds.getY())) - 1;
    const auto rows = std::max (0, static_cast<int> (std::ceil (bounds.getBottom())) + 1 - shape.top);

    // The edge table's own walk: each flattened segment adds, in every row it crosses, an edge
    // at its x half-way down each step, winding by how much of the row the step spans.
    const int topLimit = 256 * shape.top, heightLimit = 256 * rows;
    juce::PathFlatteningIterator segment (path);
    windings.clear();

    while (segment.next())
    {
        auto y1 = juce::roundToInt (segment.y1 * 256.0f) - topLimit;
        auto y2 = juce::roundToInt (segment.y2 * 256.0f) - topLimit;

        if (y1 == y2)
            continue;

        const auto startY = y1;
        int direction = -1;

        if (y1 > y2)
        {
            std::swap (y1, y2);
            direction = 1;
        }

        y1 = std::max (y1, 0);
        y2 = std::min (y2, heightLimit);

        if (y1 >= y2)
            continue;

        const double startX = 256.0f * segment.x1;
        const double multiplier = (segment.x2 - segment.x1) / (segment.y2 - segment.y1);
        const auto stepSize = juce::jlimit (1, 256, 256 / (1 + (int) std::abs (multiplier)));

        do
        {
            const auto step = std::min ({ stepSize, y2 - y1, 256 - (y1 & 255) });
            const auto x = juce::roundToInt (startX + multiplier * ((y1 + (step >> 1)) - startY));
            auto& winding = windings.emplace_back();
            winding.row = y1 >> 8;
            winding.edge.x = x;
            winding.edge.level = direction * step;
            y1 += step;
        } while (y1 < y2);
    }

    // The windings gathered row by row, in the order they were made, without a list per row.
    windingRowStarts.assign (static_cast<size_t> (rows) + 1, 0);

    for (const auto& winding : windings)
        ++windingRowStarts[static_cast<size_t> (winding.row) + 1];

    for (size_t row = 0; row < static_cast<size_t> (rows); ++row)
        windingRowStarts[row + 1] += windingRowStarts[row];

    windingsByRow.resize (windings.size());
    windingCursor.assign (windingRowStarts.begin(), windingRowStarts.end() - 1);

    for (const auto& winding : windings)
        windingsByRow[static_cast<size_t> (windingCursor[static_cast<size_t> (winding.row)]++)] = winding.edge;

    // A row's windings on the left are those on the right mirrored, turning the other way;
    // summed from the left they become levels: any winding at all is cover, full at 256.
    shape.edges.reserve (2 * windings.size());
    shape.parts.reserve (static_cast<size_t> (2 * rows));

    for (size_t row = 0; row < static_cast<size_t> (rows); ++row)
    {
        const auto begin = windingsByRow.begin() + windingRowStarts[row];
        const auto end = windingsByRow.begin() + windingRowStarts[row + 1];

        if (begin == end)
            continue;

        std::sort (begin, end, [] (const Edge& a, const Edge& b) { return a.x < b.x; });
        wholeRow.clear();

        for (auto i = end; i != begin;)
        {
            --i;
            wholeRow.push_back ({ -i->x, -i->level });
        }

        wholeRow.insert (wholeRow.end(), begin, end);

        const auto rowStart = static_cast<int> (shape.edges.size());
        int level = 0;

        for (auto i = wholeRow.begin(); i != wholeRow.end();)
        {
            const auto x = i->x;

            for (; i != wholeRow.end() && i->x == x; ++i)
                level += i->level;

            shape.edges.push_back ({ x, std::abs (level) >= 256 ? 255 : std::abs (level) });
        }

        shape.edges.back().level = 0;

        // The row's parts end where its coverage falls to nothing.
        const auto rowEnd = static_cast<int> (shape.edges.size());

        for (auto first = rowStart; first < rowEnd;)
        {
            auto last = first;

            while (shape.edges[static_cast<size_t> (last)].level != 0)
                ++last;

            if (last > first)
                shape.parts.push_back ({ static_cast<int> (row),
                                         first,
                                         last + 1,
                                         shape.edges[static_cast<size_t> (first)].x,
                                         shape.edges[static_cast<size_t> (last)].x });

            first = last + 1;
        }
    }

    return shape;
}

const RingRasteriser::Shape& RingRasteriser::shapeFor (const Ring& ring, float rowFraction)
{
    const ShapeKey key { bitsOf (ring.radius), bitsOf (ring.width), bitsOf (rowFraction) };

    if (const auto found = shapes.find (key); found != shapes.end())
    {
        found->second->lastFill = fills;
        return *found->second;
    }

    const juce::Point<float> centre (0.0f, rowFraction);
    juce::Path path;

    // A shape is centred on x = 0, where its left half mirrors its right.
    if (ring.width > 0.0f)
    {
        addRightHalfOfCircle (path, centre, ring.radius + ring.width * 0.5f, false);
        addRightHalfOfCircle (path, centre, std::max (0.0f, ring.radius - ring.width * 0.5f), true);
    }
    else
    {
        addRightHalfOfCircle (path, centre, ring.radius, false);
    }

    auto& shape = *shapes.emplace (key, std::make_unique<Shape> (makeShape (path))).first->second;
    shape.lastFill = fills;
    return shape;
}

bool RingRasteriser::Ring::operator== (const Ring& other) const noexcept
{
    return centre == other.centre && FloatCompare::exactlyEqual (radius, other.radius)
           && FloatCompare::exactlyEqual (width, other.width);
}

RingRasteriser::RememberedFill& RingRasteriser::rememberedFillOf (juce::uint32 colour)
{
    if (rememberedFills.size() > fillsRememberedAnyway)
        rememberedFills.erase (std::remove_if (rememberedFills.begin(),
                                               rememberedFills.end(),
                                               [this] (const RememberedFill& remembered) {
                                                   return remembered.lastFill + fillsARememberedFillOutlives < fills;
                                               }),
                               rememberedFills.end());

    const auto found =
        std::find_if (rememberedFills.begin(), rememberedFills.end(), [colour] (const RememberedFill& remembered) {
            return remembered.colour == colour;
        });

    if (found != rememberedFills.end())
        return *found;

    auto& remembered = rememberedFills.emplace_back();
    remembered.colour = colour;
    return remembered;
}

void RingRasteriser::fill (juce::Image::BitmapData& target, juce::Colour colour, const std::vector<Ring>& rings)
{
    if (rings.empty() || target.pixelFormat != juce::Image::RGB || target.pixelStride != 3)
        return;

    ++fills;
    auto& remembered = rememberedFillOf (colour.getARGB());
    remembered.lastFill = fills;

    const bool sameAsLastFill = remembered.rings == rings && remembered.width == target.width
                                && remembered.height == target.height && remembered.lineStride == target.lineStride;

    if (sameAsLastFill && remembered.blendsNoted)
    {
        const auto argb = colour.getPixelARGB();

        for (const auto& blend : remembered.blends)
        {
            auto* pixels = reinterpret_cast<juce::PixelRGB*> (target.data + blend.offset);

            if (blend.count == 0)
                blendPixel (*pixels, argb, blend.level);
            else
                blendRun (pixels, blend.count, argb, blend.level);
        }

        return;
    }

    // Rings that changed since the last fill (levels under music) are likely to change again,
    // so their blends are noted only once a fill finds them as they were: noting every pixel
    // of every frame would cost as much as blending it.
    if (! sameAsLastFill)
    {
        remembered.rings = rings;
        remembered.width = target.width;
        remembered.height = target.height;
        remembered.lineStride = target.lineStride;
    }

    remembered.blends.clear();
    remembered.blendsNoted = sameAsLastFill;
    spreadRings (target, colour, rings, sameAsLastFill ? &remembered.blends : nullptr);
}

void RingRasteriser::spreadRings (juce::Image::BitmapData& target,
                                  juce::Colour colour,
                                  const std::vector<Ring>& rings,
                                  std::vector<Blend>* blends)
{
    // Anything that is not a finite size somewhere near the image draws nothing.
    const auto reach = 4.0f * static_cast<float> (std::max (target.width, target.height)) + 1000.0f;
    placed.clear();

    // Rings whose size keeps changing leave shapes behind; they go before this fill holds any.
    if (shapes.size() > shapesKeptAnyway)
        for (auto shape = shapes.begin(); shape != shapes.end();)
            shape = shape->second->lastFill + fillsAShapeOutlives < fills ? shapes.erase (shape) : std::next (shape);

    for (const auto& ring : rings)
    {
        if (! (std::abs (ring.centre.x) < reach && std::abs (ring.centre.y) < reach && ring.radius >= 0.0f
               && ring.radius < reach && ring.width >= 0.0f && ring.width < reach))
            continue;

        const auto rows = std::floor (ring.centre.y);
        placed.push_back ({ &shapeFor (ring, ring.centre.y - rows),
                            juce::roundToInt (ring.centre.x * 256.0f),
                            static_cast<int> (rows) });
    }

    // Which parts of rings reach each row of the image, bucketed by row. A part only has to
    // be spread together with the parts of other rings that reach into the same pixels.
    rowCounts.assign (static_cast<size_t> (target.height) + 1, 0);

    const auto forEachRowPart = [&] (auto&& visit) {
        for (int index = 0; index < static_cast<int> (placed.size()); ++index)
        {
            const auto& p = placed[static_cast<size_t> (index)];
            const auto& parts = p.shape->parts;

            for (int part = 0; part < static_cast<int> (parts.size()); ++part)
            {
                const auto& shapePart = parts[static_cast<size_t> (part)];
                const auto y = p.shiftY + p.shape->top + shapePart.row;

                if (y >= 0 && y < target.height)
                    visit (y,
                           RowPart { shapePart.left + p.shiftX,
                                     shapePart.right + p.shiftX,
                                     p.shiftX,
                                     shapePart.endEdge - shapePart.firstEdge,
                                     p.shape->edges.data() + shapePart.firstEdge });
            }
        }
    };

    forEachRowPart ([this] (int y, const RowPart&) { ++rowCounts[static_cast<size_t> (y) + 1]; });

    for (size_t y = 1; y < rowCounts.size(); ++y)
        rowCounts[y] += rowCounts[y - 1];

    rowParts.resize (static_cast<size_t> (rowCounts.back()));
    rowCursor.assign (rowCounts.begin(), rowCounts.end() - 1);
    forEachRowPart ([this] (int y, const RowPart& part) {
        rowParts[static_cast<size_t> (rowCursor[static_cast<size_t> (y)]++)] = part;
    });

    const auto argb = colour.getPixelARGB();

    for (int y = 0; y < target.height; ++y)
    {
        const auto first = rowCounts[static_cast<size_t> (y)], end = rowCounts[static_cast<size_t> (y) + 1];

        if (first == end)
            continue;

        fillRow (target, y, argb, rowParts.data() + first, rowParts.data() + end, blends);
    }
}

void RingRasteriser::fillRow (const juce::Image::BitmapData& target,
                              int y,
                              juce::PixelARGB colour,
                              RowPart* partsBegin,
                              RowPart* partsEnd,
                              std::vector<Blend>* blends)
{
    const RowBlender blender { reinterpret_cast<juce::PixelRGB*> (target.getLinePointer (y)),
                               target.width,
                               colour,
                               blends,
                               target.data };
    std::sort (partsBegin, partsEnd, [] (const RowPart& a, const RowPart& b) { return a.left < b.left; });
    const auto numParts = static_cast<size_t> (partsEnd - partsBegin);
    const auto* parts = partsBegin;

    for (size_t start = 0; start < numParts;)
    {
        // Parts that share a pixel of this row are spread together, as one path's would be.
        auto end = start + 1;
        auto right = parts[start].right;

        for (; end < numParts && (parts[end].left >> 8) <= (right >> 8); ++end)
            right = std::max (right, parts[end].right);

        if (end == start + 1)
        {
            spreadRow (parts[start].edges, parts[start].count, parts[start].shift, blender);
            start = end;
            continue;
        }

        merged.clear();

        for (auto i = start; i < end; ++i)
        {
            const auto& part = parts[i];
            int previous = 0;

            for (int e = 0; e < part.count; ++e)
            {
                merged.push_back ({ part.edges[e].x + part.shift, part.edges[e].level - previous });
                previous = part.edges[e].level;
            }
        }

        std::sort (merged.begin(), merged.end(), [] (const Edge& a, const Edge& b) { return a.x < b.x; });

        // The changes summed from the left give the parts' coverage together, full at most.
        size_t written = 0;
        int level = 0;

        for (size_t i = 0; i < merged.size();)
        {
            const auto x = merged[i].x;

            for (; i < merged.size() && merged[i].x == x; ++i)
                level += merged[i].level;

            merged[written++] = { x, juce::jlimit (0, 255, level) };
        }

        spreadRow (merged.data(), static_cast<int> (written), 0, blender);
        start = end;
    }
}
