/*
 * Decides which dot names show: names that are always shown are taken first, then every other name
 * in candidate order shows only if its rectangle touches none already placed. A grid of cells
 * indexes each placed rectangle under every cell it covers, so an overlap test looks only at
 * nearby names. nameAt answers hit tests from the same decision.
 */
#include "ShownNames.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace
{
    // Names are at most 80 by 15 pixels: a grid of cells that size finds the few names a new
    // one could overlap, so the decision stays cheap with hundreds of dots.
    constexpr float cellWidth = 80.0f, cellHeight = 16.0f;

    struct Grid
    {
        std::map<std::pair<int, int>, std::vector<juce::Rectangle<float>>> cells;

        template <typename Visit>
        bool forCellsOf (juce::Rectangle<float> bounds, Visit&& visit)
        {
            // A rectangle maps to every cell it touches: one spanning x 70 to 150 gives columns
            // floor(70/80)=0 to floor(150/80)=1, so it is filed in, or checked against, both.
            const auto left = static_cast<int> (std::floor (bounds.getX() / cellWidth));
            const auto right = static_cast<int> (std::floor (bounds.getRight() / cellWidth));
            const auto top = static_cast<int> (std::floor (bounds.getY() / cellHeight));
            const auto bottom = static_cast<int> (std::floor (bounds.getBottom() / cellHeight));

            for (int x = left; x <= right; ++x)
                for (int y = top; y <= bottom; ++y)
                    if (! visit (cells[{ x, y }]))
                        return false;

            return true;
        }

        bool overlapsAny (juce::Rectangle<float> bounds)
        {
            return ! forCellsOf (bounds, [&bounds] (const auto& rects) {
                return std::none_of (rects.begin(), rects.end(), [&bounds] (const auto& r) {
                    return r.intersects (bounds);
                });
            });
        }

        void add (juce::Rectangle<float> bounds)
        {
            forCellsOf (bounds, [&bounds] (auto& rects) {
                rects.push_back (bounds);
                return true;
            });
        }
    };
} // namespace

void ShownNames::update (std::vector<Candidate> candidates)
{
    // Equal candidates mean an equal decision, so nothing is recomputed; the size check forces a
    // first decision.
    if (candidates == current && isShown.size() == current.size())
        return;

    current = std::move (candidates);
    isShown.assign (current.size(), false);

    // Names far outside any sensible field are not placed at all.
    const auto placeable = [] (const juce::Rectangle<float>& r) {
        // A NaN coordinate also fails this test, so such a name is never shown; the bound keeps
        // the cell indices and the number of cells walked small.
        return std::abs (r.getX()) < 1.0e6f && std::abs (r.getY()) < 1.0e6f;
    };

    Grid grid;

    for (size_t i = 0; i < current.size(); ++i)
    {
        // Always-shown names show even if they overlap each other, and are placed first so that
        // ordinary names give way to them.
        if (current[i].alwaysShown)
        {
            isShown[i] = true;

            if (placeable (current[i].bounds))
                grid.add (current[i].bounds);
        }
    }

    for (size_t i = 0; i < current.size(); ++i)
    {
        const auto& bounds = current[i].bounds;

        // An earlier candidate wins over a later one it overlaps.
        if (current[i].alwaysShown || ! placeable (bounds) || grid.overlapsAny (bounds))
            continue;

        isShown[i] = true;
        grid.add (bounds);
    }
}

juce::String ShownNames::nameAt (juce::Point<float> point) const
{
    // Always-shown names are searched first because they are drawn on top; within each pass the
    // first candidate containing the point wins.
    for (const bool onTop : { true, false })
        for (size_t i = 0; i < current.size(); ++i)
            if (isShown[i] && current[i].alwaysShown == onTop && current[i].bounds.contains (point))
                return current[i].id;

    return {};
}
