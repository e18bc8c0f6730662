/*
 * Checks how dot names on the pad are thinned out. ShownNames takes candidate boxes in order and
 * reports which are shown and which name takes a press. The pad test builds fields of 8, 64 and
 * 256 dots and rebuilds each shown name's box to check that none overlap. A fresh ShownNames is
 * made for each case, so no state carries between cases.
 */
#include "DotLabelSprites.h"
#include "MasterXYPadComponent.h"
#include "ShownNames.h"

#include <gtest/gtest.h>

// In a crowded field a dot's name gives way to a name already shown, and the selected and
// hovered dots' names are always shown, on top.

TEST (ShownNames, ANameThatWouldOverlapAShownOneGivesWay)
{
    using Candidate = ShownNames::Candidate;
    // a covers x 0 to 50 and y 0 to 15; overlapsA shares a 10 by 10 corner with it; clearOfA
    // starts below it at y 20; overlapsOnlyTheSecond meets overlapsA in x 85 to 90 and y 12 to 20
    // but never touches a.
    const juce::Rectangle<float> a (0, 0, 50, 15), overlapsA (40, 5, 50, 15), clearOfA (0, 20, 50, 15),
        overlapsOnlyTheSecond (85, 12, 50, 15);

    const struct
    {
        const char* what;
        std::vector<Candidate> candidates;
        std::vector<bool> shown;
    } cases[] = {
        { "apart", { { "a", a }, { "b", clearOfA } }, { true, true } },
        { "the later gives way", { { "a", a }, { "b", overlapsA } }, { true, false } },
        { "an always shown one wins", { { "a", a }, { "b", overlapsA, true } }, { false, true } },
        { "two always shown both show", { { "a", a, true }, { "b", overlapsA, true } }, { true, true } },
        { "one that gave way takes no room",
          { { "a", a }, { "b", overlapsA }, { "c", overlapsOnlyTheSecond } },
          { true, false, true } },
    };

    for (const auto& testCase : cases)
    {
        ShownNames names;
        names.update (testCase.candidates);
        EXPECT_EQ (names.shown(), testCase.shown) << testCase.what;
    }

    ShownNames names;
    names.update ({ { "a", a }, { "b", overlapsA, true } });
    // The point 45, 10 lies inside both a and overlapsA; b is always shown and drawn on top, so
    // the press goes to it.
    EXPECT_EQ (names.nameAt ({ 45.0f, 10.0f }), juce::String ("b")) << "the one on top takes the press";
    // The point 5, 5 lies only inside a, which gave way to b, so no name answers and the result is
    // an empty string.
    EXPECT_EQ (names.nameAt ({ 5.0f, 5.0f }), juce::String()) << "a name that gave way takes none";
}

TEST (MasterXYPadNames, NoTwoShownNamesOverlapAndTheSelectedOneAlwaysShows)
{
    DotLabelSprites measure;

    for (const int count : { 8, 64, 256 })
    {
        SelectionModel selection { juce::String() };
        MasterXYPadComponent pad (selection);
        pad.setBounds (0, 0, 1000, 560);
        SharedStatusManager::StatusMap statuses;
        // Seeding with the count keeps each field's pans and ratios the same from run to run.
        juce::Random random (count);

        for (int i = 0; i < count; ++i)
        {
            const auto id = juce::String::toHexString (static_cast<juce::int64> (0x1000 + i)).paddedLeft ('0', 32);
            auto& status = statuses[id];
            status.pluginID = id;
            status.trackName = "Track " + juce::String (i + 1);
            status.pan = random.nextFloat() * 2.0f - 1.0f;
            status.ratio = random.nextFloat();
        }

        // The chosen instance is the middle entry in the map's key order.
        const auto chosen = std::next (statuses.begin(), count / 2)->first;
        selection.setSelection ({ chosen });
        pad.setStatuses (statuses);

        const auto scene = pad.makeScene();
        std::vector<juce::Rectangle<float>> shown;

        for (const auto& dot : scene.dots)
        {
            if (! dot.nameShown)
                continue;

            // Each shown name's box starts 9 pixels right of and 10 above its dot's centre,
            // truncated toward zero to whole pixels, and is 15 high and as wide as DotLabelSprites
            // measures the name; a centre at 100.6, 50.2 gives a corner of 109, 40.
            const auto corner = juce::Point<float> (static_cast<float> (static_cast<int> (dot.centre.x + 9.0f)),
                                                    static_cast<float> (static_cast<int> (dot.centre.y - 10.0f)));
            shown.push_back (juce::Rectangle<float> (measure.widthOf (dot.name), 15.0f).withPosition (corner));

            // No dot is hovered here, so the selected dot's name is the only one expected on top.
            EXPECT_EQ (dot.nameOnTop, dot.selected) << count << " instances: only the selected name goes on top";
        }

        const auto chosenDot =
            std::find_if (scene.dots.begin(), scene.dots.end(), [] (const auto& d) { return d.selected; });
        ASSERT_NE (chosenDot, scene.dots.end());
        EXPECT_TRUE (chosenDot->nameShown) << count << " instances: the selected name gave way";

        for (size_t i = 0; i < shown.size(); ++i)
            for (size_t j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE (shown[i].intersects (shown[j])) << count << " instances: names " << i << " and " << j;

        if (count == 8)
        {
            EXPECT_GE (shown.size(), 6u) << "eight spread dots keep most of their names";
        }
        else
        {
            EXPECT_LT (shown.size(), static_cast<size_t> (count)) << "a crowded field leaves names out";
        }
    }
}
