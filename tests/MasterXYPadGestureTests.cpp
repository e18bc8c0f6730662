/*
 * Drives the master XY pad with simulated presses, drags, clicks, double-clicks and wheel moves,
 * and checks how each gesture changes the instances' pan and depth, the selection, and the named
 * undo steps it leaves. LivePad joins a PadRig with a DesktopComponent and turns pan and depth
 * into pixel points. Most tests follow the same order: place dots, refresh, gesture at the
 * computed points, refresh again, then read plain parameter values back. Each test builds its own
 * rig, so no state carries over between tests. Some tests call the pad's methods directly, such as
 * hit testing, spread starts and the timer tick, to reach cases a mouse cannot isolate.
 */
#include "GuiHarness.h"
#include "PadRig.h"

#include <cmath>
#include <functional>

namespace
{
    // Modifier sets shared by the gesture tests: Command drives spreads and trims, Shift toggles
    // selection or locks a drag to one axis, and adding Alt or Shift to Command switches to the
    // pan-only spread or the pan trim.
    const auto command = juce::ModifierKeys (juce::ModifierKeys::commandModifier);
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    const auto commandAlt = juce::ModifierKeys (juce::ModifierKeys::commandModifier | juce::ModifierKeys::altModifier);
    const auto commandShift =
        juce::ModifierKeys (juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier);

    /** A pad on the desktop over real processors, taking real mouse events. At 1000 x 560 the
        field spans x 58..942 and y 40..520. */
    struct LivePad : PadRig
    {
        // PadRig is the base, so it is built first and its pad exists before the desktop member
        // wraps it at the 1000 x 560 size that the pixel arithmetic below assumes.
        explicit LivePad (int instances)
            : PadRig (instances)
            , desktop (*pad, 1000, 560)
        {
        }

        // Maps pan -1..1 onto x 58..942 (442 px per unit) and depth ratio 0..1 onto y 520..40,
        // with the higher ratio nearer the top. Example: pan 0, ratio 0.5 gives (500, 280), and
        // pan -0.5, ratio 0.25 gives (279, 400).
        static juce::Point<float> at (float pan, float ratio)
        {
            return { 58.0f + (pan + 1.0f) * 442.0f, 40.0f + (1.0f - ratio) * 480.0f };
        }

        // The dot's pixel position as PadRig reports it, converted so it can be offset by float
        // pixel amounts.
        juce::Point<float> dotOf (size_t index) { return dot (index).toFloat(); }

        // These four forward a point and its modifiers to the desktop, so each event reaches the
        // pad through ordinary mouse delivery.
        void press (juce::Point<float> p, juce::ModifierKeys mods = {}) { desktop.press (p.x, p.y, mods); }
        void drag (juce::Point<float> p, juce::ModifierKeys mods = {}) { desktop.drag (p.x, p.y, mods); }
        void release (juce::Point<float> p, juce::ModifierKeys mods = {}) { desktop.release (p.x, p.y, mods); }
        void click (juce::Point<float> p, juce::ModifierKeys mods = {}) { desktop.click (p.x, p.y, mods); }

        /** A press, drag steps along the way, and a release at the end. */
        void dragFromTo (juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods = {}, int steps = 4)
        {
            // The modifiers are held for every event of the gesture, since the pad may read them
            // on press, drag or release.
            press (from, mods);

            // The last step, i equal to steps, lands exactly on the target. A 40 px move in 4
            // steps therefore drags through 10, 20, 30 and 40 px before the release.
            for (int i = 1; i <= steps; ++i)
                drag (from + (to - from) * (static_cast<float> (i) / static_cast<float> (steps)), mods);

            release (to, mods);
        }

        // Plain values are read back from the processors, so a check sees what a gesture actually
        // sent and not only what the pad drew.
        float pan (size_t index) { return link[index].getPlainValue ("pan"); }
        float ratio (size_t index) { return link[index].getPlainValue ("ratio"); }
        /** Newest first. */
        juce::StringArray undoSteps() { return link.undo().getUndoManager().getUndoDescriptions(); }

        // Replaces the whole selection, so an empty list clears it. Indices are turned into
        // instance ids because the selection model stores ids.
        void select (std::initializer_list<size_t> indices)
        {
            SelectionModel::IDSet ids;

            for (auto index : indices)
                ids.insert (link.id (index));

            selection.setSelection (ids);
        }

        // Owns the on-screen host that takes the simulated events; it keeps a reference to the
        // base's pad.
        DesktopComponent desktop;
    };

    // The field is 480 px tall, so one pixel of vertical drag changes depth by 1/480.
    constexpr float onePixelOfDepth = 1.0f / 480.0f;

    /** Pan and depth move in steps of 0.001. */
    constexpr float valueStep = 0.0006f;
} // namespace

//==============================================================================
TEST (PadHitTesting, TheNearestVisibleDotWithinThirtyPixelsTiesGoingToTheSmallerID)
{
    // Dot 2 is hidden but still has a position, so the checks can prove that hidden dots are
    // skipped and not merely far away.
    LivePad rig (3);
    rig.setFlag (2, &AstrelCommand::visible, false);
    rig.refresh();

    // Exact binary ratios put the dots at whole pixels, 15 px either side of (500, 280).
    auto statuses = rig.link.registry().getStatuses();
    // Ratio 0.53125 gives y = 40 + 0.46875 * 480 = 265, and 0.46875 gives y = 295. That is an
    // exact 15 px above and below the press point.
    statuses.at (rig.link.id (0)).ratio = 0.53125f;
    statuses.at (rig.link.id (1)).ratio = 0.46875f;
    statuses.at (rig.link.id (2)).pan = 0.6f;
    rig.pad->setStatuses (statuses);

    // Filled by each call with the distance to the dot found, or the float maximum when none is
    // found.
    float distance = 0.0f;
    // Both dots are exactly 15 px away, so the tie goes to whichever id compares smaller, whatever
    // index it has.
    const auto smaller = juce::jmin (rig.link.id (0), rig.link.id (1));
    EXPECT_EQ (rig.pad->findClosestVisibleDotID ({ 500.0f, 280.0f }, 5.0f, distance), smaller);
    EXPECT_FLOAT_EQ (distance, 15.0f);

    // (530, 265) lies exactly 30 px right of dot 0 at (500, 265) and 42.4 px from dot 1, so the 30
    // px limit is inclusive.
    EXPECT_EQ (rig.pad->findClosestVisibleDotID ({ 530.0f, 265.0f }, 0.0f, distance), rig.link.id (0))
        << "exactly 30 px";
    // Just past 30 px, no dot is found and the distance is reported as the float maximum.
    EXPECT_EQ (rig.pad->findClosestVisibleDotID ({ 530.01f, 265.0f }, 100.0f, distance), juce::String());
    EXPECT_EQ (distance, std::numeric_limits<float>::max());
    // The press sits at distance 0 from hidden dot 2 and still finds nothing.
    EXPECT_EQ (rig.pad->findClosestVisibleDotID (rig.LivePad::at (0.6f, 0.5f), 30.0f, distance), juce::String())
        << "hidden";

    // The same through the mouse: a press selects what it hits, a press beside clears.
    rig.click ({ 530.0f, 265.0f });
    // The mouse path uses the same hit test, so the inclusive 30 px press selects dot 0.
    EXPECT_EQ (rig.selection.getSelectedIDs(), SelectionModel::IDSet ({ rig.link.id (0) }));
    // (531, 250) is 34.4 px from dot 0 and farther from dot 1, so this press hits nothing and
    // clears the selection.
    rig.click ({ 531.0f, 250.0f });
    EXPECT_TRUE (rig.selection.getSelectedIDs().empty());
}

// The depth guide is the horizontal line through the one selected dot and the pan guide the
// vertical one. Each counts within 6 px, only inside the field and only outside the 30 px reach of
// any dot.
TEST (PadHitTesting, GuidesOnlyInsideTheFieldAndNeverWithinReachOfADot)
{
    using Guide = MasterXYPadComponent::GuideKind;
    LivePad rig (2);
    // Dot 0 is the selected one, so its guide lines run along y = 280 and x = 500.
    rig.place (0, 0.0f, 0.5f); // (500, 280)
    // Dot 1 at x = 721 sits on dot 0's depth line, so the (700, 280) case is 21 px from it and
    // inside its 30 px reach.
    rig.place (1, 0.5f, 0.5f); // (721, 280)
    rig.refresh();
    rig.select ({ 0 });

    // Each row gives a point, the guide expected there and a label printed on failure.
    const struct
    {
        float x, y;
        Guide expected;
        const char* what;
    } cases[] = {
        { 300.0f, 280.0f, Guide::depth, "on the depth line" },
        { 300.0f, 286.0f, Guide::depth, "6 px off the depth line" },
        { 300.0f, 286.5f, Guide::none, "beyond 6 px" },
        { 500.0f, 100.0f, Guide::pan, "on the pan line" },
        { 494.0f, 460.0f, Guide::pan, "6 px off the pan line" },
        { 700.0f, 280.0f, Guide::none, "on the depth line but 21 px from the other dot" },
        { 510.0f, 285.0f, Guide::none, "on the dot itself" },
        { 57.0f, 280.0f, Guide::none, "left of the field" },
        { 942.0f, 280.0f, Guide::none, "the field's right edge is outside" },
    };

    // Every case runs against the same single selection of dot 0.
    for (const auto& c : cases)
        EXPECT_EQ (rig.pad->hitTestSelectionGuide ({ c.x, c.y }), c.expected) << c.what;

    // With two dots selected no guide is offered, even on a point that was on the depth line.
    rig.select ({ 0, 1 });
    EXPECT_EQ (rig.pad->hitTestSelectionGuide ({ 300.0f, 280.0f }), Guide::none) << "guides need a single selection";
}

//==============================================================================
namespace
{
    // The four drags that move dots, each expected to leave its own undo step name.
    enum class DragKind
    {
        oneDot,
        twoDots,
        depthGuide,
        panGuide
    };

    // One parameter set: the kind of drag and the single undo description it must leave.
    struct DragCase
    {
        DragKind kind;
        std::string undoName;
    };

    class PadDrags : public testing::TestWithParam<DragCase>
    {
    };
} // namespace

// Dot 0 starts at (279, 400). Each drag moves 40 px right and 48 px up, worth 40 * 2 / 884 =
// 0.0905 of pan and 48 / 480 = 0.1 of depth.
TEST_P (PadDrags, EachCompletedDragMovesTheInstancesAndIsOneNamedUndoStep)
{
    const auto kind = GetParam().kind;
    LivePad rig (3);
    rig.place (0, -0.5f, 0.25f);
    rig.place (1, 0.5f, 0.75f);
    rig.place (2, 0.0f, 0.5f);
    rig.refresh();

    // Kept apart from from, which guide drags move off the dot.
    const auto guideBase = rig.dotOf (0);
    juce::Point<float> from = rig.dotOf (0), to = from + juce::Point<float> (40.0f, -48.0f);

    // The other kinds keep the rig's starting selection; the press on dot 0 picks it.
    if (kind == DragKind::twoDots)
        rig.select ({ 0, 1 });

    // Guide drags start on a guide line, away from every dot's reach.
    if (kind == DragKind::depthGuide || kind == DragKind::panGuide)
    {
        rig.select ({ 0 });
        // The depth-guide press is 3 px below the depth line at (479, 403); the pan-guide press is
        // 3 px left of the pan line at (276, 250). Both are within the 6 px band and farther than
        // 30 px from every dot.
        from = kind == DragKind::depthGuide ? guideBase + juce::Point<float> (200.0f, 3.0f)
                                            : guideBase + juce::Point<float> (-3.0f, -150.0f);
        to = from + juce::Point<float> (40.0f, -48.0f);
    }

    rig.dragFromTo (from, to);
    rig.refresh();

    // A depth-guide drag leaves pan alone and a pan-guide drag leaves depth alone; the dot drags
    // change both.
    const bool movesPan = kind != DragKind::depthGuide;
    const bool movesDepth = kind != DragKind::panGuide;
    EXPECT_NEAR (rig.pan (0), movesPan ? -0.5f + 40.0f * 2.0f / 884.0f : -0.5f, valueStep);
    EXPECT_NEAR (rig.ratio (0), movesDepth ? 0.25f + 48.0f / 480.0f : 0.25f, valueStep);
    // Dot 1 follows the drag only in the two-dot case.
    EXPECT_NEAR (rig.pan (1), kind == DragKind::twoDots ? 0.5f + 40.0f * 2.0f / 884.0f : 0.5f, valueStep);
    EXPECT_NEAR (rig.ratio (2), 0.5f, 1.0e-6f) << "an unselected dot stays";

    // The whole multi-event drag leaves exactly one step, so the intermediate drag events do not
    // each add one.
    EXPECT_EQ (rig.undoSteps(), juce::StringArray (GetParam().undoName.c_str()));
    // A single undo must restore both of dot 0's values.
    ASSERT_TRUE (rig.link.undo().undo());
    rig.refresh();
    EXPECT_NEAR (rig.pan (0), -0.5f, 1.0e-6f);
    EXPECT_NEAR (rig.ratio (0), 0.25f, 1.0e-6f);
}

INSTANTIATE_TEST_SUITE_P (Gestures,
                          PadDrags,
                          testing::Values (DragCase { DragKind::oneDot, "Move Dot" },
                                           DragCase { DragKind::twoDots, "Move Dots" },
                                           DragCase { DragKind::depthGuide, "Adjust Depth" },
                                           DragCase { DragKind::panGuide, "Adjust Pan" }));

// Shift on a dot toggles it in the selection. A plain press on a dot that is already selected
// keeps a multi-selection, so the whole group can be dragged.
TEST (PadGestures, ShiftPressTogglesAndAPressOnASelectedDotKeepsTheSelection)
{
    LivePad rig (3);
    rig.place (0, -0.5f, 0.5f);
    rig.place (1, 0.5f, 0.5f);
    rig.place (2, 0.0f, 0.2f);
    rig.refresh();
    // Dots sit at (279, 280), (721, 280) and (500, 424).
    rig.select ({ 0 });

    // Shift on the only selected dot deselects it and moves nothing.
    rig.dragFromTo (rig.dotOf (0), rig.dotOf (0) + juce::Point<float> (50.0f, 0.0f), shift);
    rig.refresh();
    EXPECT_TRUE (rig.selection.getSelectedIDs().empty());
    EXPECT_FLOAT_EQ (rig.pan (0), -0.5f);
    EXPECT_TRUE (rig.undoSteps().isEmpty());

    // Shift on others adds them, and the whole new selection moves.
    rig.click (rig.dotOf (0));
    // Dot 1 is added by the Shift press and then moves with dot 0. A 48 px rise adds 0.1, taking
    // both from 0.5 to 0.6.
    rig.dragFromTo (rig.dotOf (1), rig.dotOf (1) + juce::Point<float> (0.0f, -48.0f), shift);
    rig.refresh();
    EXPECT_EQ (rig.selection.getSelectedIDs().size(), 2u);
    EXPECT_NEAR (rig.ratio (0), 0.6f, valueStep);
    EXPECT_NEAR (rig.ratio (1), 0.6f, valueStep);

    // A plain press on a selected dot keeps both; one on an unselected dot selects only it.
    rig.click (rig.dotOf (1));
    EXPECT_EQ (rig.selection.getSelectedIDs().size(), 2u);
    // Pressing an unselected dot replaces the selection with that dot alone.
    rig.click (rig.dotOf (2));
    EXPECT_EQ (rig.selection.getSelectedIDs(), SelectionModel::IDSet ({ rig.link.id (2) }));
}

// With Shift, only the larger of the two offsets is applied. Here 30 px right beats 10 px up, so
// pan gains 30 * 2 / 884 and depth stays exactly 0.5.
TEST (PadGestures, ShiftDragMovesAlongTheLargerAxisOnly)
{
    LivePad rig (1);
    rig.place (0, 0.0f, 0.5f);
    rig.refresh();

    rig.dragFromTo (rig.dotOf (0), rig.dotOf (0) + juce::Point<float> (30.0f, 10.0f), shift);
    rig.refresh();
    EXPECT_NEAR (rig.pan (0), 60.0f / 884.0f, valueStep);
    EXPECT_FLOAT_EQ (rig.ratio (0), 0.5f);
}

// Dragging a group clamps each dot on its own instead of stopping the group at the first edge. Dot
// 0's depth still rises by the full 200 px, while dot 1 sticks at the top.
TEST (PadGestures, DotsArePinnedAtTheFieldEdgeEachOnItsOwn)
{
    LivePad rig (2);
    rig.place (0, -0.5f, 0.25f);
    rig.place (1, -0.8f, 0.75f);
    rig.refresh();
    rig.select ({ 0, 1 });

    // -400 px is -0.905 of pan, taking dot 0 to -1.405 and dot 1 to -1.705, both clamped to -1.
    // +200 px is +0.4167 of depth, giving 0.667 and 1.167, the latter clamped to 1.
    rig.dragFromTo (rig.dotOf (0), rig.dotOf (0) + juce::Point<float> (-400.0f, -200.0f));
    rig.refresh();
    EXPECT_FLOAT_EQ (rig.pan (0), -1.0f);
    EXPECT_FLOAT_EQ (rig.pan (1), -1.0f);
    EXPECT_NEAR (rig.ratio (0), 0.25f + 200.0f * onePixelOfDepth, valueStep);
    EXPECT_FLOAT_EQ (rig.ratio (1), 1.0f);
}

// A click on a selected dot opens no move: no pan or ratio value is queued for any selected
// instance, no undo step is left and no undo gesture stays open.
TEST (PadGestures, PressAndReleaseWithoutMovementLeavesNothing)
{
    LivePad rig (2);
    // Dot 1 keeps its default position, but it is selected so that its queue is checked as well.
    rig.place (0, 0.3f, 0.3f);
    rig.refresh();
    rig.select ({ 0, 1 });

    rig.click (rig.dotOf (0));

    for (size_t i : { 0u, 1u })
        for (const auto& queued : rig.link.registry().takeQueuedCommands (rig.link.id (i)))
            EXPECT_FALSE (queued.values.pan || queued.values.ratio) << "no values are sent";

    rig.refresh();
    EXPECT_FLOAT_EQ (rig.pan (0), 0.3f);
    EXPECT_TRUE (rig.undoSteps().isEmpty());
    EXPECT_FALSE (rig.pad->isUndoGestureActive());
}

// The press is on empty field, so the band replaces the earlier selection of dot 2. Only the
// visible dots inside the band are selected, and the band is drawn only up to the field's right
// edge at 942.
TEST (PadGestures, RubberBandIsClippedToTheFieldAndSelectsTheVisibleDotsInside)
{
    LivePad rig (4);
    rig.place (0, 0.2f, 0.8f);
    rig.place (1, 0.9f, 0.6f);
    rig.place (2, -0.5f, 0.7f);
    rig.place (3, 0.5f, 0.7f);
    rig.setFlag (3, &AstrelCommand::visible, false);
    rig.refresh();
    rig.select ({ 2 });

    // From (400, 250) to (990, 80), the band holds dot 0 at (588, 136) and dot 1 at (898, 232),
    // leaves dot 2 at (279, 184) outside, and covers hidden dot 3 at (721, 184).
    const juce::Point<float> origin (400.0f, 250.0f);
    rig.press (origin);
    rig.drag ({ 990.0f, 80.0f });

    // The selection changes during the drag, before any release.
    EXPECT_EQ (rig.selection.getSelectedIDs(), SelectionModel::IDSet ({ rig.link.id (0), rig.link.id (1) }));

    const auto image = rig.desktop.snapshot();
    EXPECT_NE (image.getPixelAt (600, 150), juce::Colour (juce::Colours::black)) << "band inside the field";
    EXPECT_EQ (image.getPixelAt (960, 150), juce::Colour (juce::Colours::black)) << "nothing right of the field";

    // Shrinking the band to 400..420 by 240..250 drops every dot, so the selection follows the
    // band's current area and not the largest it has been.
    rig.drag ({ 420.0f, 240.0f });
    EXPECT_TRUE (rig.selection.getSelectedIDs().empty());
    rig.release ({ 420.0f, 240.0f });
    EXPECT_TRUE (rig.selection.getSelectedIDs().empty());
    EXPECT_EQ (rig.desktop.snapshot().getPixelAt (410, 245), juce::Colour (juce::Colours::black)) << "band gone";
}

// A double-click on a dot resets it to pan 0 and depth 0 as one undo step, and narrows the
// selection from two dots to that dot.
TEST (PadGestures, DoubleClickResetsTheDotInOneStepAndSelectsItAlone)
{
    LivePad rig (2);
    rig.place (0, 0.5f, 0.7f);
    rig.refresh();
    rig.select ({ 0, 1 });

    const auto p = rig.dotOf (0);
    rig.desktop.doubleClick (p.x, p.y);
    rig.refresh();

    EXPECT_FLOAT_EQ (rig.pan (0), 0.0f);
    EXPECT_FLOAT_EQ (rig.ratio (0), 0.0f);
    EXPECT_EQ (rig.undoSteps(), juce::StringArray ("Reset Dot"));
    EXPECT_EQ (rig.selection.getSelectedIDs(), SelectionModel::IDSet ({ rig.link.id (0) }));
}

//==============================================================================
TEST (PadSpread, DotsAtOnePointCannotBeSpreadAndSidewaysDragsChangeNothing)
{
    // A radial spread needs selected dots at different positions, and Command-drag spreads by
    // vertical movement only, so a purely sideways drag sends nothing.
    LivePad rig (3);
    rig.place (0, 0.2f, 0.4f);
    rig.place (1, 0.2f, 0.4f);
    rig.place (2, 0.6f, 0.4f);
    rig.refresh();

    rig.select ({ 0, 1 });
    // Both selected dots share one point, so there is no spread to scale and the spread refuses to
    // start.
    EXPECT_FALSE (rig.pad->beginSelectionSpread (rig.pad->getSelectedVisibleDotPositionsFromCurrentStatus(),
                                                 MasterXYPadComponent::SelectionSpreadMode::radial,
                                                 false,
                                                 "Selection Spread"));
    // The same refusal through the mouse: a Command-drag leaves no undo step.
    rig.dragFromTo (rig.dotOf (0), rig.dotOf (0) + juce::Point<float> (0.0f, -100.0f), command);
    EXPECT_TRUE (rig.undoSteps().isEmpty());

    // With dot 1 out of the way, the press lands on dot 0 whichever id is smaller.
    rig.place (1, -0.6f, 0.4f);
    rig.refresh();
    rig.select ({ 0, 2 });
    // The two dots differ now, but 150 px of purely sideways movement changes neither pan and
    // leaves no step.
    rig.dragFromTo (rig.dotOf (0), rig.dotOf (0) + juce::Point<float> (150.0f, 0.0f), command);
    rig.refresh();
    EXPECT_TRUE (rig.undoSteps().isEmpty()) << rig.undoSteps().joinIntoString (", ");
    EXPECT_FLOAT_EQ (rig.pan (0), 0.2f);
    EXPECT_FLOAT_EQ (rig.pan (2), 0.6f);

    // Pan-only spread of dots stacked vertically is also degenerate.
    rig.place (1, 0.2f, 0.9f);
    rig.refresh();
    rig.select ({ 0, 1 });
    // Equal pans give a pan-only spread nothing to scale, even though the depths differ.
    EXPECT_FALSE (rig.pad->beginSelectionSpread (rig.pad->getSelectedVisibleDotPositionsFromCurrentStatus(),
                                                 MasterXYPadComponent::SelectionSpreadMode::panOnly,
                                                 false,
                                                 "Pan Spread"));
}

// Command-drag upward spreads the selection around its centre and stops when a dot reaches the
// field edge. Dragging down draws the dots in to no less than 8 % of the widest spread that fits.
TEST (PadSpread, SpreadStopsAtTheFieldEdgeAndAtEightPercentOfTheWidestFit)
{
    LivePad rig (3);
    rig.place (0, -0.2f, 0.5f);
    rig.place (1, 0.2f, 0.5f);
    rig.place (2, 0.0f, 0.6f);
    rig.refresh();
    rig.select ({ 0, 1 });

    // Up spreads out: the pair reaches the edges and no further.
    const auto centre = (rig.dotOf (0) + rig.dotOf (1)) / 2.0f;
    // 900 px up is far more than needed; the pair stops at pan -1 and 1, and the shared depth of
    // 0.5 stays.
    rig.dragFromTo (centre, centre + juce::Point<float> (0.0f, -900.0f), command);
    rig.refresh();
    EXPECT_NEAR (rig.pan (0), -1.0f, valueStep);
    EXPECT_NEAR (rig.pan (1), 1.0f, valueStep);
    EXPECT_FLOAT_EQ (rig.ratio (0), 0.5f);
    EXPECT_EQ (rig.undoSteps(), juce::StringArray ("Selection Spread"));

    // Down draws in, to 8 % of the widest spread.
    const auto newCentre = (rig.dotOf (0) + rig.dotOf (1)) / 2.0f;
    // Eight steps across 1500 px. The widest fit is 1 either side, so the floor is 0.08.
    rig.dragFromTo (newCentre, newCentre + juce::Point<float> (0.0f, 1500.0f), command, 8);
    rig.refresh();
    EXPECT_NEAR (rig.pan (0), -0.08f, 1.0e-3f);
    EXPECT_NEAR (rig.pan (1), 0.08f, 1.0e-3f);

    // Closer than 8 % already: it cannot shrink, so nothing is sent and no step is left.
    rig.place (0, -0.04f, 0.5f);
    rig.place (1, 0.04f, 0.5f);
    rig.refresh();
    // Counted before the drag, so the check below shows that this drag added nothing.
    const auto steps = rig.undoSteps().size();
    const auto tight = (rig.dotOf (0) + rig.dotOf (1)) / 2.0f;
    rig.dragFromTo (tight, tight + juce::Point<float> (0.0f, 300.0f), command);
    rig.refresh();
    EXPECT_NEAR (rig.pan (0), -0.04f, valueStep);
    EXPECT_EQ (rig.undoSteps().size(), steps);
}

// Command with Alt changes pan only: both pans move past 0.3 away from the centre, while the
// depths of 0.3 and 0.7 are untouched and one "Pan Spread" step is left.
TEST (PadSpread, OptionCommandDragSpreadsPanOnly)
{
    LivePad rig (2);
    rig.place (0, -0.2f, 0.3f);
    rig.place (1, 0.2f, 0.7f);
    rig.refresh();
    rig.select ({ 0, 1 });

    rig.dragFromTo (rig.dotOf (0), rig.dotOf (0) + juce::Point<float> (0.0f, -100.0f), commandAlt);
    rig.refresh();
    EXPECT_LT (rig.pan (0), -0.3f);
    EXPECT_GT (rig.pan (1), 0.3f);
    EXPECT_FLOAT_EQ (rig.ratio (0), 0.3f);
    EXPECT_FLOAT_EQ (rig.ratio (1), 0.7f);
    EXPECT_EQ (rig.undoSteps(), juce::StringArray ("Pan Spread"));
}

// The inspector's knob drives a spread through begin, set and end calls. A second begin while one
// is running is refused. Ending at 1.0 puts the visible pair at the edges and leaves one step.
TEST (PadSpread, TheInspectorKnobDrivesASpreadAsOneStep)
{
    LivePad rig (3);
    rig.place (0, -0.2f, 0.5f);
    rig.place (1, 0.2f, 0.5f);
    rig.place (2, 0.0f, 0.9f);
    rig.setFlag (2, &AstrelCommand::visible, false);
    rig.refresh();
    rig.select ({ 0, 1 });

    ASSERT_TRUE (rig.pad->beginKnobDrivenSpread (false));
    EXPECT_FALSE (rig.pad->beginKnobDrivenSpread (true)) << "one gesture at a time";
    rig.pad->setKnobDrivenSpreadValue (0.5f);
    rig.pad->endKnobDrivenSpread (1.0f);
    rig.refresh();

    EXPECT_NEAR (rig.pan (0), -1.0f, valueStep);
    EXPECT_NEAR (rig.pan (1), 1.0f, valueStep);
    EXPECT_FLOAT_EQ (rig.pan (2), 0.0f) << "hidden instances are never spread";
    EXPECT_EQ (rig.undoSteps(), juce::StringArray ("Constellation Spread"));
    EXPECT_FALSE (rig.pad->isSpreadActive());
}

//==============================================================================
namespace
{
    /** Records the wheel events that reach it from a child. */
    struct WheelCatcher : juce::Component
    {
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheelEvents; }
        int wheelEvents = 0;
    };

    // The wheel delta expected to double a trim factor, in line with a factor of e to the power
    // 0.42 times the delta: ln 2 / 0.42 gives exactly 2.
    const float wheelStepForDouble = std::log (2.0f) / 0.42f;
} // namespace

// With nothing selected, Command-wheel scales the depth of every visible instance and
// Command-Shift-wheel its pan, each as its own step. With two or more selected, Command-wheel
// spreads them.
TEST (PadTrim, CommandWheelTrimsDepthOrPanOfTheVisibleInstancesAndSpreadsASelection)
{
    LivePad rig (4);
    rig.place (0, 0.2f, 0.2f);
    rig.place (1, -0.4f, 0.6f);
    rig.place (2, 0.3f, 0.3f);
    rig.place (3, 0.6f, 0.1f);
    rig.setFlag (2, &AstrelCommand::visible, false);
    rig.refresh();
    rig.select ({});

    // Depth factor 2 doubles the ratios: 0.2 becomes 0.4, 0.6 would become 1.2 and is clamped to
    // 1, and 0.1 becomes 0.2.
    rig.desktop.wheel (500.0f, 300.0f, wheelStepForDouble, command);
    EXPECT_NEAR (rig.pad->getDepthTrimFactor(), 2.0f, valueStep);

    // Shift switches to the pan trim: one step ends and another begins.
    rig.desktop.wheel (500.0f, 300.0f, wheelStepForDouble, commandShift);
    // A tick 300 ms on is past the 260 ms quiet spell, so the pan trim is closed and recorded
    // before the values are read.
    rig.pad->timerTick (juce::Time::getMillisecondCounterHiRes() + 300.0);
    rig.refresh();

    EXPECT_NEAR (rig.ratio (0), 0.4f, valueStep);
    EXPECT_NEAR (rig.ratio (1), 1.0f, 1.0e-6f) << "clamped at the top";
    EXPECT_NEAR (rig.ratio (3), 0.2f, valueStep);
    EXPECT_NEAR (rig.pan (0), 0.4f, valueStep);
    EXPECT_NEAR (rig.pan (1), -0.8f, valueStep);
    EXPECT_FLOAT_EQ (rig.ratio (2), 0.3f) << "hidden";
    EXPECT_FLOAT_EQ (rig.pan (2), 0.3f) << "hidden";
    // Newest first, so the pan trim is listed before the depth trim.
    EXPECT_EQ (rig.undoSteps(), juce::StringArray ({ "Wholefield Pan Trim", "Wholefield Depth Trim" }));

    // With two selected, the wheel spreads them.
    rig.select ({ 0, 1 });
    // A negative delta is used; the check is only that the gesture becomes a constellation spread.
    rig.desktop.wheel (500.0f, 300.0f, -1.0f, command);
    EXPECT_EQ (rig.pad->getWheelGestureKind(), MasterXYPadComponent::ScrollGestureKind::constellationSpread);
    // Reporting no modifiers ends the wheel gesture straight away, without waiting for the timer,
    // and records its step.
    rig.pad->modifierKeysChanged ({});
    EXPECT_EQ (rig.pad->getWheelGestureKind(), MasterXYPadComponent::ScrollGestureKind::none)
        << "releasing Command ends it";
    EXPECT_EQ (rig.undoSteps().size(), 3);
    EXPECT_EQ (rig.link.undo().getUndoDescription(), "Constellation Spread");
}

// Each wheel move restarts a quiet spell. A tick 100 ms after the last move keeps the trim open,
// and one at 261 ms closes it with its single step.
TEST (PadTrim, AWheelGestureEndsAfterAQuietSpellOf260Milliseconds)
{
    LivePad rig (2);
    rig.place (0, 0.2f, 0.2f);
    rig.refresh();
    rig.select ({});

    rig.desktop.wheel (500.0f, 300.0f, 0.5f, command);
    const auto lastWheel = juce::Time::getMillisecondCounterHiRes();
    rig.pad->timerTick (lastWheel + 100.0);
    EXPECT_EQ (rig.pad->getWheelGestureKind(), MasterXYPadComponent::ScrollGestureKind::depthTrim);
    rig.pad->timerTick (lastWheel + 261.0);
    EXPECT_EQ (rig.pad->getWheelGestureKind(), MasterXYPadComponent::ScrollGestureKind::none);
    EXPECT_EQ (rig.undoSteps(), juce::StringArray ("Wholefield Depth Trim"));
}

TEST (PadTrim, CommandWheelWithOneSelectedDotOrWithoutCommandScrollsTheParent)
{
    // A plain PadRig, so that the pad can sit inside a parent that catches wheel events. It is
    // given the parent's full 1000 x 560 so that the field again spans x 58..942.
    PadRig rig (2);
    rig.place (1, 0.0f, 0.3f);
    rig.refresh();
    WheelCatcher parent;
    parent.addAndMakeVisible (*rig.pad);
    DesktopComponent desktop (parent, 1000, 560);
    rig.pad->setBounds (0, 0, 1000, 560);

    // A single selected dot is neither a whole-field trim nor a spread, so a Command-wheel goes to
    // the parent.
    rig.selection.selectOnly (rig.link.id (0));
    desktop.wheel (500.0f, 300.0f, 0.5f, command);
    EXPECT_EQ (parent.wheelEvents, 1);

    rig.selection.setSelection ({});
    // Without Command the pad does not use the wheel.
    desktop.wheel (500.0f, 300.0f, 0.5f);
    EXPECT_EQ (parent.wheelEvents, 2);
    desktop.wheel (500.0f, 300.0f, 0.5f, command);
    EXPECT_EQ (parent.wheelEvents, 2) << "a trim takes it";
    // x = 20 is left of the field at 58, so even a Command-wheel scrolls the parent there.
    desktop.wheel (20.0f, 300.0f, 0.5f, command);
    EXPECT_EQ (parent.wheelEvents, 3) << "outside the field";

    // Closes the trim that the earlier in-field Command-wheel opened, which records its single
    // step.
    rig.pad->finishScrollGesture();
    EXPECT_EQ (rig.link.undo().getUndoManager().getUndoDescriptions(), juce::StringArray ("Wholefield Depth Trim"));
}

// A drag from the compass centre scales every visible instance's depth, when vertical, or pan,
// when horizontal. The axis is chosen once the drag passes 3 px, and each new drag goes on from
// the factor the last one left.
TEST (PadTrim, CompassDragsDecideTheirAxisAfterThreePixelsAndContinueFromTheLastFactor)
{
    LivePad rig (3);
    rig.place (0, 0.5f, 0.2f);
    rig.place (1, -0.25f, 0.4f);
    rig.place (2, 0.1f, 0.5f);
    rig.setFlag (2, &AstrelCommand::visible, false);
    rig.refresh();

    const auto compass = rig.pad->getCompassBounds().getCentre();

    // Within the dead zone nothing changes and no step is left.
    rig.dragFromTo (compass, compass + juce::Point<float> (2.0f, 2.0f));
    rig.refresh();
    EXPECT_TRUE (rig.undoSteps().isEmpty());

    // Up by 75 px after the axis is decided: factor 1.5; another such drag continues to 2.
    for (int drag = 0; drag < 2; ++drag)
    {
        rig.press (compass);
        // The 4 px step passes the dead zone and picks the vertical axis; the factor then follows
        // the 75 px from -4 to -79.
        rig.drag (compass + juce::Point<float> (0.0f, -4.0f));
        rig.drag (compass + juce::Point<float> (0.0f, -40.0f));
        rig.drag (compass + juce::Point<float> (0.0f, -79.0f));
        rig.release (compass + juce::Point<float> (0.0f, -79.0f));
        rig.refresh();
    }

    // The first drag takes the factor from 1 to 1.5 and the second from 1.5 to 2, so dot 0's depth
    // goes 0.2 to 0.3 to 0.4 and dot 1's goes 0.4 to 0.8.
    EXPECT_NEAR (rig.ratio (0), 0.4f, valueStep);
    EXPECT_NEAR (rig.ratio (1), 0.8f, valueStep);
    EXPECT_FLOAT_EQ (rig.pan (0), 0.5f) << "a vertical drag leaves pan alone";
    EXPECT_FLOAT_EQ (rig.ratio (2), 0.5f) << "hidden";
    EXPECT_EQ (rig.undoSteps(), juce::StringArray ({ "Master Trim", "Master Trim" }));

    // Far down sends every visible depth to 0; far left every visible pan to the centre.
    rig.dragFromTo (compass, compass + juce::Point<float> (0.0f, 400.0f));
    rig.dragFromTo (compass, compass + juce::Point<float> (-400.0f, 0.0f));
    rig.refresh();

    for (size_t i : { 0u, 1u })
    {
        EXPECT_FLOAT_EQ (rig.ratio (i), 0.0f);
        EXPECT_FLOAT_EQ (rig.pan (i), 0.0f);
    }

    // Hidden dot 2 keeps its pan of 0.1 through both trims.
    EXPECT_FLOAT_EQ (rig.pan (2), 0.1f);
}

// Checks both ways that dots can change between compass drags.
TEST (PadTrim, TheCompassStartsAfreshWhenTheDotsMovedFromOutsideTheTrim)
{
    // After a trim to 1.5 times the depths, something else moves the dots; a compass drag of
    // 15 px upwards then scales the positions the dots have now by 1.1, instead of bringing
    // back the earlier trim at 1.6 times the old depths.
    const struct
    {
        // Label printed on failure.
        const char* what;
        // Changes the dots between the two compass drags.
        std::function<void (LivePad&)> moveTheDots;
        // Depths expected after the 15 px drag.
        float ratio0, ratio1;
    } cases[] = {
        { "an undo", [] (LivePad& rig) { rig.link.undo().undo(); }, 0.22f, 0.44f },
        { "an edit from elsewhere",
          [] (LivePad& rig) {
              // Only instance 0's depth is set from outside: 0.1 becomes 0.11, while dot 1 keeps
              // its trimmed 0.6, which becomes 0.66.
              AstrelCommand command;
              command.values.ratio = 0.1f;
              rig.link.send (command, 0);
          },
          0.11f,
          0.66f },
    };

    for (const auto& c : cases)
    {
        LivePad rig (2);
        rig.place (0, 0.5f, 0.2f);
        rig.place (1, -0.25f, 0.4f);
        rig.refresh();

        const auto compass = rig.pad->getCompassBounds().getCentre();
        // Passes the 4 px axis-deciding step first, so the given pixels alone drive the factor.
        const auto trimUp = [&] (float pixels) {
            rig.press (compass);
            rig.drag (compass + juce::Point<float> (0.0f, -4.0f));
            rig.drag (compass + juce::Point<float> (0.0f, -4.0f - pixels));
            rig.release (compass + juce::Point<float> (0.0f, -4.0f - pixels));
            rig.refresh();
        };

        trimUp (75.0f);
        ASSERT_NEAR (rig.ratio (0), 0.3f, valueStep) << c.what;

        c.moveTheDots (rig);
        rig.refresh();
        trimUp (15.0f);

        EXPECT_NEAR (rig.ratio (0), c.ratio0, valueStep) << c.what;
        EXPECT_NEAR (rig.ratio (1), c.ratio1, valueStep) << c.what;
        EXPECT_FLOAT_EQ (rig.pan (0), 0.5f) << c.what;
    }
}

// A dot dragged away and back to its press point, with or without Shift, keeps its values and
// leaves no undo step.
TEST (PadGestures, ADotDraggedBackToItsPressPointLandsThereWithoutAStep)
{
    for (const auto mods : { juce::ModifierKeys(), shift })
    {
        LivePad rig (1);
        rig.place (0, 0.3f, 0.3f);
        rig.refresh();

        const auto start = rig.dotOf (0);
        rig.press (start, mods);
        rig.drag (start + juce::Point<float> (20.0f, -10.0f), mods);
        rig.drag (start + juce::Point<float> (40.0f, -20.0f), mods);
        rig.drag (start, mods);
        rig.release (start, mods);
        rig.refresh();

        EXPECT_NEAR (rig.pan (0), 0.3f, valueStep) << mods.isShiftDown();
        EXPECT_NEAR (rig.ratio (0), 0.3f, valueStep) << mods.isShiftDown();
        EXPECT_TRUE (rig.undoSteps().isEmpty()) << mods.isShiftDown();
    }
}

TEST (PadHitTesting, APressOnANamePicksThatNamesDotForEveryKindOfPress)
{
    // Eight tracks 55 px apart at one depth: every name reaches past half-way to the next dot.
    LivePad rig (8);

    // Pans step by 0.1245, which is 55 px at 442 px per unit, all at depth 0.5 (y = 280). Each
    // track is renamed so that a name is drawn beside its dot.
    for (size_t i = 0; i < 8; ++i)
    {
        rig.place (i, -0.8f + 0.1245f * static_cast<float> (i), 0.5f);
        AstrelCommand rename;
        rename.values.trackName = "Track " + juce::String (i + 1);
        rig.link.send (rename, i);
    }

    rig.refresh();
    rig.refresh();

    // Over the right half of a name, 15 px from the next dot and 40 px from its own.
    const auto onName = [&rig] (size_t i) { return rig.dotOf (i) + juce::Point<float> (40.0f, 0.0f); };
    const auto selected = [&rig] { return rig.selection.getSelectedIDs(); };

    rig.click (onName (2));
    EXPECT_EQ (selected(), SelectionModel::IDSet ({ rig.link.id (2) })) << "a click";

    // Shift adds the name's dot 4 to the selected dot 2.
    rig.click (onName (4), juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (selected(), SelectionModel::IDSet ({ rig.link.id (2), rig.link.id (4) })) << "a Shift-click";

    const auto panOfTheNext = rig.pan (2);
    // Dot 1 returns to pan 0, while its neighbour dot 2, 15 px from the press, is untouched.
    rig.desktop.doubleClick (onName (1).x, onName (1).y);
    rig.refresh();
    EXPECT_NEAR (rig.pan (1), 0.0f, valueStep) << "a double-click resets the name's dot";
    EXPECT_FLOAT_EQ (rig.pan (2), panOfTheNext) << "and not its neighbour";

    const auto ratioOfTheNext = rig.ratio (6);
    // A 48 px rise adds 0.1, so dot 5's depth goes from 0.5 to 0.6.
    rig.dragFromTo (onName (5), onName (5) + juce::Point<float> (0.0f, -48.0f));
    rig.refresh();
    EXPECT_NEAR (rig.ratio (5), 0.6f, 0.01f) << "a drag moves the name's dot";
    EXPECT_FLOAT_EQ (rig.ratio (6), ratioOfTheNext) << "and not its neighbour";

    rig.click (rig.dotOf (7));
    EXPECT_EQ (selected(), SelectionModel::IDSet ({ rig.link.id (7) })) << "a click on a dot";

    // Below a dot, on no name: the nearest dot within 30 px, as ever.
    rig.click (rig.dotOf (6) + juce::Point<float> (0.0f, 20.0f));
    EXPECT_EQ (selected(), SelectionModel::IDSet ({ rig.link.id (6) })) << "a click near a dot";
}
