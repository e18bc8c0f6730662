#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

/**
    Draws many antialiased circles and rings into an opaque RGB image as the framework fills
    them as one path per colour, for a fraction of the cost.

    A ring is a circle with a smaller one inside it turning the other way (a disc has no inner
    circle), built as the same four curves the framework uses for an ellipse, flattened and
    turned into rows of edges the way the framework's edge table does it; only the right half
    is walked, and mirrored into the left. Those rows are made
    for a size and a height within the pixel, and kept: a ring of the same size at the same
    height within its pixel (a dot that has not moved, or moved across) only moves them to its
    place, to a 256th of a pixel across and by whole rows down. No row is built for the parts
    of the image a ring does not reach.

    All the shapes of one fill are one colour. Where they overlap they cover like one path:
    within a row, their coverage adds up to full before it is spread over the pixels, which is
    what the framework does for the sub-paths of a single path. Coordinates are in the image's
    pixels.

    What a fill blended is remembered for each colour once its rings were the same twice, so
    that the same rings again (a dot's outline, or every ring while nothing moves but the glow
    beneath) only blend those pixels.
*/
class RingRasteriser
{
public:
    /** A circle's line of the given width, centred on the radius, or a filled disc. */
    struct Ring
    {
        juce::Point<float> centre;
        float radius = 0.0f;
        float width = 0.0f; // 0 for a disc

        bool operator== (const Ring& other) const noexcept;
    };

    /** Fills every ring in one colour onto the image, which must be RGB. The same rings in the
        same colour as that colour's last two fills, onto an image of the same layout, blend the
        pixels the last one blended, at the same levels, with none of its work. */
    void fill (juce::Image::BitmapData& target, juce::Colour colour, const std::vector<Ring>& rings);

    /** A circle as four curves, the way the framework draws an ellipse, clockwise or the other
        way round. */
    static void addCircle (juce::Path& path, juce::Point<float> centre, float radius, bool anticlockwise);

    /** A point where the coverage of a row changes: from x (in 256ths of a pixel) on, the row
        is covered to `level` out of 255. */
    struct Edge
    {
        int x, level;
    };

    /** One blend a fill made: of a pixel (count 0) or of a run of them, at a level, from a
        byte offset into the image. */
    struct Blend
    {
        int offset, count, level;
    };

private:
    /** A run of a row's edges from where its coverage starts to where it falls to nothing
        again: the two arcs either side of a ring's hole are two parts. Its extent is in
        256ths of a pixel. */
    struct Part
    {
        int row, firstEdge, endEdge, left, right;
    };

    /** A ring's rows, as the framework's edge table would hold them, for a ring centred on
        the left edge of a pixel at some height within it, and cut into parts. */
    struct Shape
    {
        int top = 0; // the first row, from the row of the centre
        std::vector<Edge> edges;
        std::vector<Part> parts;    // row by row
        std::uint64_t lastFill = 0; // the last fill that drew it
    };

    struct Placed
    {
        const Shape* shape;
        int shiftX, shiftY; // in 256ths of a pixel across, in rows down
    };

    /** A placed part in a row of the image: where it begins and ends across, in 256ths of a
        pixel, and its edges with how far they are moved across. */
    struct RowPart
    {
        int left, right, shift, count;
        const Edge* edges;
    };

    struct ShapeKey
    {
        std::uint32_t radius, width, rowFraction; // the floats' bits

        bool operator== (const ShapeKey& other) const noexcept
        {
            return radius == other.radius && width == other.width && rowFraction == other.rowFraction;
        }
    };

    struct ShapeKeyHash
    {
        size_t operator() (const ShapeKey& key) const noexcept
        {
            return std::hash<std::uint64_t>() ((std::uint64_t { key.radius } << 32)
                                               ^ (std::uint64_t { key.width } << 16) ^ key.rowFraction);
        }
    };

    /** The last fill of one colour: its rings, the image's layout and the blends they made. */
    struct RememberedFill
    {
        juce::uint32 colour = 0;
        std::vector<Ring> rings;
        int width = 0, height = 0, lineStride = 0;
        std::vector<Blend> blends;
        bool blendsNoted = false; // the blends of the last fill, made when its rings came again
        std::uint64_t lastFill = 0;
    };

    RememberedFill& rememberedFillOf (juce::uint32 colour);
    void spreadRings (juce::Image::BitmapData& target,
                      juce::Colour colour,
                      const std::vector<Ring>& rings,
                      std::vector<Blend>* blends);
    const Shape& shapeFor (const Ring& ring, float rowFraction);
    /** One of the four curves of addCircle(), counted from the one leaving the top. */
    static void addQuarter (juce::Path& path, juce::Point<float> centre, float radius, bool anticlockwise, int quarter);
    static void addRightHalfOfCircle (juce::Path& path, juce::Point<float> centre, float radius, bool anticlockwise);

    /** The rows of a shape centred on x = 0, from the right half of its path. */
    Shape makeShape (const juce::Path& path);
    void fillRow (const juce::Image::BitmapData& target,
                  int y,
                  juce::PixelARGB colour,
                  RowPart* partsBegin,
                  RowPart* partsEnd,
                  std::vector<Blend>* blends);

    std::unordered_map<ShapeKey, std::unique_ptr<Shape>, ShapeKeyHash> shapes;
    std::uint64_t fills = 0;
    std::vector<RememberedFill> rememberedFills;

    // Room for making a shape: its windings as they are made, then gathered row by row.
    struct RowWinding
    {
        int row;
        Edge edge;
    };

    std::vector<RowWinding> windings;
    std::vector<int> windingRowStarts, windingCursor;
    std::vector<Edge> windingsByRow, wholeRow;
    std::vector<Placed> placed;
    std::vector<RowPart> rowParts;
    std::vector<int> rowCounts, rowCursor;
    std::vector<Edge> merged;
};
