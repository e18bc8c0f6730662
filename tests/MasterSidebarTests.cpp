/*
 * Drives the instance list with real processors that share one registry and with synthetic pointer
 * events on a desktop component, then checks its rows, drawing, gestures, scrolling and in-place
 * updates. SidebarRig wires the list the way the editor does: each refresh ticks every processor,
 * hands a copy of the status table to the list and reconciles the selection, and every selection
 * change recolours the labels. Gestures go through press, dragTo and release at the centre of a
 * row element. The commands the list sends are counted by probing the command controller's
 * sequence numbers before and after an action.
 */
#include "GuiHarness.h"
#include "LinkedProcessors.h"
#include "MasterSidebarComponent.h"

#include <algorithm>
#include <bitset>
#include <functional>

namespace
{
    // The four elements of a row, which the layout test places left to right at x 4, 24, 120 and
    // 145.
    enum class Column
    {
        dot,
        label,
        mute,
        solo
    };

    using Flag = std::optional<bool> AstrelCommand::*;

    /** Real processors in one process and an instance list on the desktop, fed and wired the
        way the editor does it: a copy of the status table on every tick, then the selection
        reconciled, and the labels recoloured on every selection change. */
    struct SidebarRig
    {
        // The default height of 498 matches the layout test, where the viewport starts 25 down and
        // ends 7 above the bottom. The members are built in declaration order: the processors tick
        // once, the selection starts with the first instance, and the list is shown 180 wide; then
        // the callback and a first refresh fill the rows.
        explicit SidebarRig (int instances, int height = 498)
            : link (instances)
            , selection (link.id (0))
            , shown (sidebar, 180, height)
        {
            // Recolouring on every selection change lets a selection made by a click show at once,
            // before the next refresh rebuilds anything.
            selection.onSelectionChanged = [this] {
                for (auto* row : sidebar.rows)
                    sidebar.applyLabelVisuals (row->label);
            };

            refresh();
        }

        // The order matters: the tick publishes each processor's state first, the list then
        // updates from that copy, and reconcile runs last, so a selected instance that is hidden
        // is dropped there.
        void refresh()
        {
            link.tick();
            const auto statuses = link.registry().getStatuses();
            sidebar.setStatuses (statuses);
            selection.reconcile (statuses);
        }

        // Reads a fresh copy of the registry on each call, so a flag changed by a command shows
        // here without a refresh.
        PluginStatus status (size_t index) { return link.registry().getStatuses().at (link.id (index)); }

        bool flag (size_t index, bool PluginStatus::*member) { return status (index).*member; }

        // Sets one optional flag on an otherwise empty command, so every other field stays unset,
        // and sends it to one instance.
        void setFlag (size_t index, Flag flag, bool value)
        {
            AstrelCommand command;
            command.*flag = value;
            link.send (command, index);
        }

        juce::Component& element (Column column, int row)
        {
            switch (column)
            {
                case Column::dot:
                    return sidebar.rows[row]->dot;
                case Column::label:
                    return sidebar.rows[row]->label;
                case Column::mute:
                    return sidebar.rows[row]->muteButton;
                case Column::solo:
                    break;
            }

            // Solo falls out of the switch so that every path returns a reference, even for a
            // value outside the enum.
            return sidebar.rows[row]->soloButton;
        }

        /** The centre of a row element in the list's coordinates, after scrolling. */
        juce::Point<float> at (Column column, int row)
        {
            const auto& widget = element (column, row);
            // Maps the element's centre from the scrolled content into the list's own coordinates,
            // so a press lands on whatever row is scrolled under that point at the moment.
            return sidebar.getLocalPoint (&sidebar.getContent(), widget.getBounds().getCentre()).toFloat();
        }

        void press (Column column, int row, juce::ModifierKeys mods = {})
        {
            const auto p = at (column, row);
            shown.press (p.x, p.y, mods);
        }

        void dragTo (Column column, int row, juce::ModifierKeys mods = {})
        {
            const auto p = at (column, row);
            shown.drag (p.x, p.y, mods);
        }

        void release (Column column, int row, juce::ModifierKeys mods = {})
        {
            const auto p = at (column, row);
            shown.release (p.x, p.y, mods);
        }

        void click (Column column, int row, juce::ModifierKeys mods = {})
        {
            press (column, row, mods);
            release (column, row, mods);
        }

        /** The sequence number the command controller gives its next command. */
        std::uint64_t nextSequence()
        {
            // The probe sets listenMono to the value it already has and records no undo step, so
            // it changes nothing but still takes a sequence number; the next command gets that
            // number plus one.
            AstrelTargetPatch unchanged;
            unchanged.pluginID = link.id (0);
            unchanged.listenMono = flag (0, &PluginStatus::listenMono);
            return link.controller()
                       .perform ("probe",
                                 { unchanged },
                                 AstrelCommandOrigin::editorAction,
                                 AstrelUndoPolicy::none,
                                 AstrelCommandDelivery::immediate)
                       .front()
                       .sequence
                   + 1;
        }

        /** How many commands the list sent while an action ran. */
        int commandsSentDuring (const std::function<void()>& action)
        {
            // Two probes bracket the action, and each takes one number. For example, if the first
            // probe gets 10, before is 11; the list sends 11 to 13, the second probe gets 14 and
            // returns 15, and 15 - 11 - 1 = 3.
            const auto before = nextSequence();
            action();
            return static_cast<int> (nextSequence() - before) - 1;
        }

        std::vector<juce::String> rowIDs() const
        {
            std::vector<juce::String> ids;

            for (auto* row : sidebar.rows)
                ids.push_back (row->id());

            return ids;
        }

        /** Bit i set when instance i has the flag. */
        int flagMask (bool PluginStatus::*member)
        {
            // For example, muted on instances 0 and 2 gives 0b101.
            int mask = 0;

            for (size_t i = 0; i < link.processors.size(); ++i)
                if (flag (i, member))
                    mask |= 1 << i;

            return mask;
        }

        std::set<juce::String> idsOf (std::initializer_list<size_t> indices)
        {
            std::set<juce::String> ids;

            for (auto index : indices)
                ids.insert (link.id (index));

            return ids;
        }

        // The declaration order is the construction order: the selection needs the first id from
        // link, the list needs the selection, and shown wraps the list.
        LinkedProcessors link;
        SelectionModel selection;
        MasterSidebarComponent sidebar { selection };
        DesktopComponent shown;
    };

    // The largest HSB brightness in a rectangle tells drawn text or marks from the dark
    // background; an empty area gives 0.
    float brightest (const juce::Image& image, juce::Rectangle<int> area)
    {
        float largest = 0.0f;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                largest = std::max (largest, image.getPixelAt (x, y).getBrightness());

        return largest;
    }

    const juce::ModifierKeys alt (juce::ModifierKeys::altModifier);
    const juce::ModifierKeys shift (juce::ModifierKeys::shiftModifier);

    // Renames through the command controller with immediate delivery and no undo record; callers
    // tick or refresh before they read the name back.
    void renameInstance (SidebarRig& rig, size_t index, const juce::String& name)
    {
        AstrelTargetPatch patch;
        patch.pluginID = rig.link.id (index);
        patch.values.trackName = name;
        rig.link.controller().perform ("Rename",
                                       { patch },
                                       AstrelCommandOrigin::inspector,
                                       AstrelUndoPolicy::none,
                                       AstrelCommandDelivery::immediate);
    }
} // namespace

//==============================================================================
TEST (MasterSidebar, BuildsOneRowPerInstanceInTheOrderTheyJoined)
{
    SidebarRig rig (3);
    renameInstance (rig, 0, "Kick");
    renameInstance (rig, 1, "Bass");
    renameInstance (rig, 2, "Lead");
    rig.link.tick();

    // Let the instances join again in the opposite order of their ids, so that the order of
    // joining is never the order of the status table.
    std::vector<size_t> joining { 0, 1, 2 };
    // Sorting by descending id makes the order of joining the reverse of the ids' order, so a list
    // ordered by id could not pass.
    std::sort (joining.begin(), joining.end(), [&] (size_t a, size_t b) { return rig.link.id (a) > rig.link.id (b); });

    // Each status is removed and then republished by that processor's own tick, one processor at a
    // time, so the registry lists them in the joining order.
    for (size_t i = 0; i < 3; ++i)
        rig.link.registry().removeStatus (rig.link.id (i));

    for (auto index : joining)
        rig.link[index].runTick (rig.link.nowMs);

    auto statuses = rig.link.registry().getStatuses();
    // These edits touch only the copy handed to the list: the blank name must show as the
    // fallback, and the extra key checks that rows follow the registry's own list rather than
    // every key in the copy.
    statuses[rig.link.id (joining[1])].trackName = "   ";
    PluginStatus stranger;
    stranger.pluginID = "not-in-the-registry";
    statuses[stranger.pluginID] = stranger;
    rig.sidebar.setStatuses (statuses);

    const std::vector<juce::String> expectedOrder { rig.link.id (joining[0]),
                                                    rig.link.id (joining[1]),
                                                    rig.link.id (joining[2]) };
    EXPECT_EQ (rig.rowIDs(), expectedOrder) << "insertion order, and no row for a status the registry does not list";
    EXPECT_EQ (rig.sidebar.rows[0]->label.getText(), rig.status (joining[0]).trackName);
    EXPECT_EQ (rig.sidebar.rows[1]->label.getText(), "Track") << "a name of spaces only";
    EXPECT_EQ (rig.sidebar.rows[2]->label.getText(), rig.status (joining[2]).trackName);

    for (int row = 0; row < 3; ++row)
    {
        // Rows sit 28 pixels apart starting 7 down; for row 2, y is 63, with the dot at x 4, the
        // name from 24 to 116, mute at 120 and solo at 145, and each button 23 square.
        const int y = 7 + 28 * row;
        EXPECT_EQ (rig.sidebar.rows[row]->dot.getBounds(), juce::Rectangle<int> (4, y, 16, 24));
        EXPECT_EQ (rig.sidebar.rows[row]->label.getBounds(), juce::Rectangle<int> (24, y, 92, 24));
        EXPECT_EQ (rig.sidebar.rows[row]->muteButton.getBounds(), juce::Rectangle<int> (120, y, 23, 23));
        EXPECT_EQ (rig.sidebar.rows[row]->soloButton.getBounds(), juce::Rectangle<int> (145, y, 23, 23));
        EXPECT_EQ (rig.sidebar.rows[row]->muteButton.id, expectedOrder[(size_t) row]);
        EXPECT_EQ (rig.sidebar.rows[row]->soloButton.id, expectedOrder[(size_t) row]);
        EXPECT_EQ (rig.sidebar.rows[row]->dot.id, expectedOrder[(size_t) row]);
    }

    // The content is 15 high plus 28 per row, 99 for three rows, with four children per row; an
    // empty table leaves 15 high and no children.
    EXPECT_EQ (rig.sidebar.getContent().getHeight(), 15 + 28 * 3);
    EXPECT_EQ (rig.sidebar.getContent().getNumChildComponents(), 12);
    EXPECT_EQ (rig.sidebar.getViewport().getBounds(), juce::Rectangle<int> (0, 25, 180, 498 - 32));

    rig.sidebar.setStatuses ({});
    EXPECT_EQ (rig.sidebar.getContent().getHeight(), 15);
    EXPECT_EQ (rig.sidebar.getContent().getNumChildComponents(), 0);
    EXPECT_EQ (rig.sidebar.rows.size(), 0);
}

TEST (MasterSidebar, RowsShowTheRegistryFlagsAndTheSelection)
{
    SidebarRig rig (4);
    rig.setFlag (1, &AstrelCommand::muted, true);
    rig.setFlag (2, &AstrelCommand::soloed, true);
    rig.setFlag (3, &AstrelCommand::visible, false);
    // Selecting directly sends nothing; the refresh then applies the three flags sent above and
    // reconciles the selection.
    rig.selection.setSelection (rig.idsOf ({ 0, 2 }));
    rig.refresh();

    for (int row = 0; row < 4; ++row)
    {
        SCOPED_TRACE (row);
        EXPECT_EQ (rig.sidebar.rows[row]->muteButton.getToggleState(), row == 1);
        EXPECT_EQ (rig.sidebar.rows[row]->soloButton.getToggleState(), row == 2);
        EXPECT_EQ (rig.sidebar.rows[row]->dot.visible, row != 3);
        EXPECT_EQ (rig.sidebar.rows[row]->label.visible, row != 3);
    }

    // Label colours for (selected, shown): the text dims for hidden rows, the outline turns
    // blue for selected ones.
    struct Expected
    {
        int row;
        juce::uint32 text, outline;
    };

    // Row 0 is selected and shown, row 1 is unselected and shown, and row 3 is unselected and
    // hidden; row 2 has the same combination as row 0, so it is left out.
    const Expected cases[] = { { 0, 0xf5e8ebef, 0xf55783b9 },
                               { 1, 0xd1e8ebef, 0x12e8ebef },
                               { 3, 0x4ce8ebef, 0x09e8ebef } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.row);
        const auto& label = rig.sidebar.rows[c.row]->label;
        EXPECT_EQ (label.findColour (juce::Label::textColourId).getARGB(), c.text);
        EXPECT_EQ (label.findColour (juce::Label::outlineColourId).getARGB(), c.outline);
        // The label background is the same for every combination; only text and outline change.
        EXPECT_EQ (label.findColour (juce::Label::backgroundColourId).getARGB(), 0xff000000u);
    }

    // An editor opening for a hidden instance has it selected until its first reconcile.
    SelectionModel opening (rig.link.id (3));
    // This list is never refreshed by the rig, so no reconcile has run, and row 3 is still
    // selected while hidden, which gives a fourth colour pair.
    MasterSidebarComponent list (opening);
    list.setStatuses (rig.link.registry().getStatuses());
    EXPECT_EQ (list.rows[3]->label.findColour (juce::Label::textColourId).getARGB(), 0x94e8ebefu);
    EXPECT_EQ (list.rows[3]->label.findColour (juce::Label::outlineColourId).getARGB(), 0x7a5783b9u);
}

TEST (MasterSidebar, DrawsTheHeaderButtonsAndDots)
{
    SidebarRig rig (3);
    rig.setFlag (0, &AstrelCommand::muted, true);
    rig.setFlag (1, &AstrelCommand::soloed, true);
    rig.setFlag (2, &AstrelCommand::visible, false);
    rig.refresh();
    const auto image = rig.shown.snapshot();

    // The background runs from dark purple at the left to black at the right.
    const auto left = pixelAt (image, 3, 250), right = pixelAt (image, 176, 250);
    EXPECT_GT (left.getRed(), 30);
    EXPECT_GT (left.getRed(), left.getGreen() + 20);
    EXPECT_LT (right.getRed() + right.getGreen() + right.getBlue(), 6);
    EXPECT_GT (brightest (image, { 13, 4, 70, 16 }), 0.5f) << "the INSTANCES header";
    EXPECT_LT (brightest (image, { 13, 200, 150, 40 }), 0.2f) << "nothing below the rows";

    const auto buttonEdge = [&] (Column column, int row) {
        const auto p = rig.at (column, row).roundToInt();
        // Samples 8 pixels left of a button's centre, which is still inside its 23-pixel square.
        return pixelAt (image, p.x - 8, p.y);
    };

    EXPECT_EQ (buttonEdge (Column::mute, 0), juce::Colour (0xffff0000)) << "muted";
    EXPECT_EQ (buttonEdge (Column::solo, 1), juce::Colour (0xffffd230)) << "soloed";
    EXPECT_EQ (buttonEdge (Column::mute, 1), juce::Colour (0xff170611)) << "the solo switched the mute off";
    EXPECT_EQ (buttonEdge (Column::solo, 2), juce::Colour (0xff170611));

    const auto dotCentre = [&] (int row) {
        const auto p = rig.at (Column::dot, row).roundToInt();
        return pixelAt (image, p.x, p.y);
    };

    EXPECT_GT (dotCentre (0).getBrightness(), 0.85f) << "a shown instance's dot is filled";
    EXPECT_LT (dotCentre (2).getBrightness(), 0.2f) << "a hidden one's is a ring";
    const auto ring = rig.at (Column::dot, 2).roundToInt();
    // 4 pixels left of a hidden dot's centre lies on its ring, so that point is bright while the
    // centre is dark.
    EXPECT_GT (pixelAt (image, ring.x - 4, ring.y).getBrightness(), 0.4f);
}

//==============================================================================
TEST (MasterSidebar, MutingASoloedRowClearsItsSoloWithoutAnUndoStep)
{
    SidebarRig rig (3);
    rig.setFlag (1, &AstrelCommand::soloed, true);
    rig.refresh();
    ASSERT_TRUE (rig.sidebar.rows[1]->soloButton.getToggleState());

    // The one command both sets mute and clears solo, and the buttons change at once, before any
    // refresh.
    const auto sent = rig.commandsSentDuring ([&] { rig.click (Column::mute, 1); });

    EXPECT_EQ (sent, 1);
    EXPECT_TRUE (rig.sidebar.rows[1]->muteButton.getToggleState()) << "before the next rebuild";
    EXPECT_FALSE (rig.sidebar.rows[1]->soloButton.getToggleState());
    EXPECT_TRUE (rig.flag (1, &PluginStatus::muted));
    EXPECT_FALSE (rig.flag (1, &PluginStatus::soloed));
    // Mute and solo from the list record nothing, so the undo history stays empty.
    EXPECT_FALSE (rig.link.undo().canUndo());
    EXPECT_TRUE (rig.link.undo().getUndoDescription().isEmpty());

    rig.refresh();
    // After the refresh, the muted processor itself reports silent output, and the others do not.
    EXPECT_TRUE (rig.link[1].isOutputMuted()) << "the instance itself went silent";
    EXPECT_FALSE (rig.link[0].isOutputMuted());
    EXPECT_TRUE (rig.sidebar.rows[1]->muteButton.getToggleState());
    EXPECT_FALSE (rig.sidebar.rows[1]->soloButton.getToggleState());

    EXPECT_EQ (rig.commandsSentDuring ([&] { rig.click (Column::mute, 1); }), 1);
    EXPECT_FALSE (rig.flag (1, &PluginStatus::muted)) << "a second press unmutes";
    EXPECT_FALSE (rig.flag (1, &PluginStatus::soloed)) << "and does not bring the solo back";
    EXPECT_FALSE (rig.link.undo().canUndo());
}

//==============================================================================
namespace
{
    struct PaintCase
    {
        const char* name;
        Column column;
        // Starting row 2 in the opposite state puts it already in the state the drag paints, so it
        // must be skipped.
        bool startOn; // the state of every row but row 2, which starts in the other state
    };

    bool PluginStatus::*statusFlagOf (Column column)
    {
        // Any column other than mute and solo, including the label, maps to visibility; the tests
        // pass only mute, solo and dot.
        return column == Column::mute ? &PluginStatus::muted
                                      : (column == Column::solo ? &PluginStatus::soloed : &PluginStatus::visible);
    }

    Flag commandFlagOf (Column column)
    {
        return column == Column::mute ? &AstrelCommand::muted
                                      : (column == Column::solo ? &AstrelCommand::soloed : &AstrelCommand::visible);
    }

    struct DragPainting : testing::TestWithParam<PaintCase>
    {
    };
} // namespace

TEST_P (DragPainting, PaintsEveryRowPassedAndSkipsRowsAlreadyInTheTargetState)
{
    const auto& c = GetParam();
    SidebarRig rig (4);
    const auto statusFlag = statusFlagOf (c.column);

    // Commands go only to rows whose flag differs from the wanted start state, so the drag starts
    // from a known layout.
    for (size_t i = 0; i < 4; ++i)
        if (rig.flag (i, statusFlag) != (i == 2 ? ! c.startOn : c.startOn))
            rig.setFlag (i, commandFlagOf (c.column), i == 2 ? ! c.startOn : c.startOn);

    rig.refresh();

    // The press on row 0 sets the target state to the opposite of startOn, and each row passed is
    // set to it; row 2 already has it, so three commands are sent.
    const auto sent = rig.commandsSentDuring ([&] {
        rig.press (c.column, 0);

        // The editor rebuilds the rows between the pointer's steps; the drag carries on.
        for (int row = 1; row < 4; ++row)
        {
            rig.refresh();
            rig.dragTo (c.column, row);
        }

        rig.release (c.column, 3);
    });

    EXPECT_EQ (sent, 3) << "one command per changed row, none for row 2";

    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (rig.flag (i, statusFlag), ! c.startOn) << i;

    // After the release, moving over the rows changes nothing.
    EXPECT_EQ (rig.commandsSentDuring ([&] {
        const auto p = rig.at (c.column, 1);
        // A move with no button down must not continue the finished drag.
        rig.shown.move (p.x, p.y);
    }),
               0);
    EXPECT_FALSE (rig.link.undo().canUndo());
}

// Each case name becomes the test's suffix; hide starts with every row shown and show starts with
// every row hidden, apart from row 2.
INSTANTIATE_TEST_SUITE_P (MasterSidebar,
                          DragPainting,
                          testing::Values (PaintCase { "mute", Column::mute, false },
                                           PaintCase { "unmute", Column::mute, true },
                                           PaintCase { "solo", Column::solo, false },
                                           PaintCase { "unsolo", Column::solo, true },
                                           PaintCase { "hide", Column::dot, true },
                                           PaintCase { "show", Column::dot, false }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (MasterSidebar, DragPaintingStaysInItsColumn)
{
    SidebarRig rig (3);

    rig.press (Column::mute, 0);
    rig.dragTo (Column::solo, 1);
    rig.dragTo (Column::dot, 1);
    rig.dragTo (Column::label, 2);
    rig.dragTo (Column::mute, 2);
    rig.release (Column::mute, 2);

    // Only the mute buttons of rows 0 and 2 were under the pointer, so 0b101; passing over solo,
    // the dot and a name changes neither those flags nor the selection.
    EXPECT_EQ (rig.flagMask (&PluginStatus::muted), 0b101);
    EXPECT_EQ (rig.flagMask (&PluginStatus::soloed), 0);
    EXPECT_EQ (rig.flagMask (&PluginStatus::visible), 0b111);
    EXPECT_EQ (rig.selection.getSelectedIDs(), rig.idsOf ({ 0 }));
}

//==============================================================================
namespace
{
    // Masks hold one bit per row, bit i for row i; expectedCommands is how many rows actually
    // change.
    struct AltCase
    {
        const char* name;
        Column column;
        int selectedMask;
        int initiallyOnMask;
        int pressedRow;
        int expectedOnMask;
        int expectedCommands;
    };

    struct AltOnAButton : testing::TestWithParam<AltCase>
    {
    };
} // namespace

TEST_P (AltOnAButton, ChangesTheWholeSelectionOnlyWhenThePressedRowIsPartOfAMultiSelection)
{
    const auto& c = GetParam();
    SidebarRig rig (5);

    for (size_t i = 0; i < 5; ++i)
        if ((c.initiallyOnMask >> i) & 1)
            rig.setFlag (i, commandFlagOf (c.column), true);

    rig.refresh();

    // Select by the names: a plain click on the first, Shift-clicks on the others.
    bool first = true;

    for (int row = 0; row < 5; ++row)
    {
        if (((c.selectedMask >> row) & 1) == 0)
            continue;

        rig.click (Column::label, row, first ? juce::ModifierKeys() : shift);
        first = false;
    }

    // Checks that the clicks built the intended selection: as many ids as selectedMask has set
    // bits.
    ASSERT_EQ (static_cast<int> (rig.selection.getSelectedIDs().size()),
               static_cast<int> (std::bitset<8> ((unsigned) c.selectedMask).count()));

    const auto sent = rig.commandsSentDuring ([&] {
        // Every event carries Alt, so a press outside a multi-selection behaves as a plain press,
        // and the drag over all five rows paints them.
        rig.press (c.column, c.pressedRow, alt);

        // A plain press paints every row passed; the Alt case on a selection does not drag.
        for (int row = 0; row < 5; ++row)
            rig.dragTo (c.column, row, alt);

        rig.release (c.column, 4, alt);
    });

    EXPECT_EQ (rig.flagMask (statusFlagOf (c.column)), c.expectedOnMask);
    EXPECT_EQ (sent, c.expectedCommands);
}

INSTANTIATE_TEST_SUITE_P (
    MasterSidebar,
    AltOnAButton,
    testing::Values (AltCase { "threeSelected", Column::mute, 0b00111, 0, 1, 0b00111, 3 },
                     AltCase { "threeSelectedOneAlreadyOn", Column::mute, 0b10101, 0b00001, 2, 0b10101, 2 },
                     AltCase { "threeSelectedPressOnAnOnRow", Column::mute, 0b01110, 0b00010, 1, 0b00000, 1 },
                     AltCase { "soloThreeSelected", Column::solo, 0b11010, 0, 4, 0b11010, 3 },
                     AltCase { "onlyOneSelected", Column::mute, 0b00010, 0, 1, 0b11111, 5 },
                     AltCase { "pressedRowNotSelected", Column::mute, 0b00111, 0, 4, 0b11111, 5 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (MasterSidebar, RightButtonAndCtrlPressesChangeNothing)
{
    SidebarRig rig (3);
    const auto selectedBefore = rig.selection.getSelectedIDs();
    // The right button, Ctrl, Ctrl with Alt, and the right button with Shift; each is tried on
    // every column with a press and drags.
    const juce::ModifierKeys ways[] = {
        juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier),
        juce::ModifierKeys (juce::ModifierKeys::ctrlModifier),
        juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier),
        juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier | juce::ModifierKeys::shiftModifier)
    };

    for (const auto mods : ways)
    {
        for (const auto column : { Column::dot, Column::label, Column::mute, Column::solo })
        {
            const auto sent = rig.commandsSentDuring ([&] {
                rig.press (column, 1, mods);
                rig.dragTo (column, 2, mods);
                rig.dragTo (column, 0, mods);
                rig.release (column, 0, mods);
            });

            EXPECT_EQ (sent, 0);
        }
    }

    EXPECT_EQ (rig.flagMask (&PluginStatus::muted), 0);
    EXPECT_EQ (rig.flagMask (&PluginStatus::soloed), 0);
    EXPECT_EQ (rig.flagMask (&PluginStatus::visible), 0b111);
    EXPECT_EQ (rig.selection.getSelectedIDs(), selectedBefore);

    // A press between the rows and a drag from there over them do nothing either.
    const auto sent = rig.commandsSentDuring ([&] {
        // x 118 lies in the gap between the name, which ends at 116, and the mute button at 120; y
        // 40 is on the first row, because list coordinates include the 25-pixel offset above the
        // rows.
        rig.shown.press (118.0f, 40.0f);
        rig.dragTo (Column::mute, 0);
        rig.dragTo (Column::dot, 1);
        rig.release (Column::dot, 1);
    });
    EXPECT_EQ (sent, 0);
    EXPECT_EQ (rig.selection.getSelectedIDs(), selectedBefore);
}

//==============================================================================
TEST (MasterSidebar, AltClickOnADotIsolatesItAndASecondAltClickRestores)
{
    SidebarRig rig (4);
    rig.setFlag (3, &AstrelCommand::visible, false);
    rig.refresh();
    const auto visible = [&] { return rig.flagMask (&PluginStatus::visible); };
    ASSERT_EQ (visible(), 0b0111);

    // Isolating hides the two other shown instances; row 3 is already hidden, so two commands are
    // sent.
    EXPECT_EQ (rig.commandsSentDuring ([&] { rig.click (Column::dot, 1, alt); }), 2);
    EXPECT_EQ (visible(), 0b0010) << "only the clicked instance stays shown";
    rig.refresh();

    // The second Alt-click restores the visibility saved by the first.
    rig.click (Column::dot, 1, alt);
    EXPECT_EQ (visible(), 0b0111) << "the visibility from before comes back, row 3 still hidden";
    rig.refresh();

    // A plain click on another dot in between forgets what was saved.
    rig.click (Column::dot, 1, alt);
    rig.refresh();
    // A plain click on dot 2 shows row 2 and discards the saved state, so the Alt-click after it
    // only isolates.
    rig.click (Column::dot, 2);
    rig.refresh();
    EXPECT_EQ (visible(), 0b0110);
    rig.click (Column::dot, 1, alt);
    EXPECT_EQ (visible(), 0b0010) << "isolated again, nothing restored";
    rig.refresh();

    // Isolating another instance saves the current state, only 1 shown, and restores that.
    rig.click (Column::dot, 0, alt);
    rig.refresh();
    EXPECT_EQ (visible(), 0b0001);
    rig.click (Column::dot, 0, alt);
    EXPECT_EQ (visible(), 0b0010);

    // An Alt-click does not start a drag.
    rig.refresh();
    // The Alt press isolates row 2, and the drag over row 3 paints nothing.
    rig.press (Column::dot, 2, alt);
    rig.dragTo (Column::dot, 3, alt);
    rig.release (Column::dot, 3, alt);
    EXPECT_EQ (visible(), 0b0100);
    EXPECT_FALSE (rig.link.undo().canUndo());
}

TEST (MasterSidebar, HidingASelectedInstanceDeselectsItAndShowingMakesItSelectableAtOnce)
{
    SidebarRig rig (3);
    rig.click (Column::label, 0);
    rig.click (Column::label, 1, shift);
    ASSERT_EQ (rig.selection.getSelectedIDs(), rig.idsOf ({ 0, 1 }));

    // Hiding takes the row out of the selection at once, and its label takes the hidden,
    // unselected colours without a refresh.
    rig.click (Column::dot, 1);
    EXPECT_FALSE (rig.flag (1, &PluginStatus::visible));
    EXPECT_EQ (rig.selection.getSelectedIDs(), rig.idsOf ({ 0 }));
    EXPECT_EQ (rig.sidebar.rows[1]->label.findColour (juce::Label::outlineColourId).getARGB(), 0x09e8ebefu);

    // Once a refresh has seen it hidden, showing it again makes it selectable before the next
    // refresh confirms it.
    rig.refresh();
    rig.click (Column::label, 1, shift);
    EXPECT_EQ (rig.selection.getSelectedIDs(), rig.idsOf ({ 0 })) << "a hidden instance cannot be selected";
    rig.click (Column::dot, 1);
    rig.click (Column::label, 1, shift);
    EXPECT_EQ (rig.selection.getSelectedIDs(), rig.idsOf ({ 0, 1 }));

    // Isolating one instance deselects all the others.
    rig.refresh();
    // Isolating row 2 hides rows 0 and 1, which were selected, so the selection empties.
    rig.click (Column::dot, 2, alt);
    EXPECT_TRUE (rig.selection.getSelectedIDs().empty());
}

TEST (MasterSidebar, NamesSelectByPressAndDrag)
{
    SidebarRig rig (4);
    ASSERT_EQ (rig.selection.getSelectedIDs(), rig.idsOf ({ 0 })) << "the editor's own instance";

    // The press itself selects, so the selection changes before any drag or release.
    rig.press (Column::label, 1);
    EXPECT_EQ (rig.selection.getSelectedIDs(), rig.idsOf ({ 1 })) << "a plain press selects only that one";
    rig.refresh();
    rig.dragTo (Column::label, 2);
    rig.dragTo (Column::label, 3);
    rig.release (Column::label, 3);
    EXPECT_EQ (rig.selection.getSelectedIDs(), rig.idsOf ({ 1, 2, 3 })) << "the drag adds";
    EXPECT_EQ (rig.sidebar.rows[3]->label.findColour (juce::Label::outlineColourId).getARGB(), 0xf55783b9u);

    // Shift on a selected name both deselects it and makes the drag deselect; Shift on an
    // unselected name makes the drag add.
    rig.press (Column::label, 2, shift);
    EXPECT_EQ (rig.selection.getSelectedIDs(), rig.idsOf ({ 1, 3 })) << "Shift on a selected name deselects it";
    rig.dragTo (Column::label, 3, shift);
    rig.dragTo (Column::label, 0, shift);
    rig.release (Column::label, 0, shift);
    EXPECT_EQ (rig.selection.getSelectedIDs(), rig.idsOf ({ 1 })) << "and the drag deselects";
    EXPECT_EQ (rig.sidebar.rows[3]->label.findColour (juce::Label::outlineColourId).getARGB(), 0x12e8ebefu);

    rig.press (Column::label, 0, shift);
    rig.dragTo (Column::label, 1, shift);
    rig.dragTo (Column::label, 2, shift);
    rig.release (Column::label, 2, shift);
    EXPECT_EQ (rig.selection.getSelectedIDs(), rig.idsOf ({ 0, 1, 2 })) << "Shift on an unselected name adds";
    EXPECT_EQ (rig.link.registry().getStatuses().size(), 4u);
}

//==============================================================================
TEST (MasterSidebar, ScrollsAPendingRowJustIntoView)
{
    SidebarRig rig (20, 300);
    auto& viewport = rig.sidebar.getViewport();
    // The view is 300 - 32 = 268 high, and the content is 15 + 28 × 20 = 575, so a scroll bar
    // shows.
    ASSERT_EQ (viewport.getViewHeight(), 268);
    ASSERT_TRUE (viewport.getVerticalScrollBar().isVisible());

    // A row that does not exist yet: the id stays pending until a rebuild has the row.
    auto newcomer = std::make_unique<AstrelAudioProcessor>();
    // The id belongs to a processor that has not yet ticked, so there is no row to scroll to, and
    // the id must stay pending.
    rig.sidebar.pendingScrollID = newcomer->getPluginID();
    rig.sidebar.scrollToPendingRow();
    rig.refresh();
    EXPECT_EQ (rig.sidebar.pendingScrollID, newcomer->getPluginID());
    EXPECT_EQ (viewport.getViewPositionY(), 0);

    // After the new processor joins, row 20 spans 567 to 591, so the view moves to 591 - 268 =
    // 323.
    rig.link.processors.push_back (std::move (newcomer));
    rig.refresh();
    EXPECT_TRUE (rig.sidebar.pendingScrollID.isEmpty());
    EXPECT_EQ (viewport.getViewPositionY(), 7 + 28 * 20 + 24 - 268) << "its bottom edge just shows";

    struct Step
    {
        size_t row;
        int expectedViewY;
        const char* why;
    };

    // Each step starts from the previous position: row 2 at 63 is above 323 and comes to the top;
    // row 5, from 147 to 171, lies within 63 to 331 and stays; row 15 ends at 451, giving 183.
    const Step steps[] = { { 2, 7 + 28 * 2, "a row above the view comes to the top" },
                           { 5, 7 + 28 * 2, "a row in view leaves the view alone" },
                           { 15, 7 + 28 * 15 + 24 - 268, "a row below is scrolled up just enough" },
                           { 0, 7, "the first row comes to the top, 7 pixels down the rows" } };

    for (const auto& step : steps)
    {
        rig.sidebar.pendingScrollID = rig.link.id (step.row);
        rig.sidebar.scrollToPendingRow();
        EXPECT_EQ (viewport.getViewPositionY(), step.expectedViewY) << step.why;
        EXPECT_TRUE (rig.sidebar.pendingScrollID.isEmpty());
    }

    // The scroll position survives the rebuilds.
    rig.sidebar.pendingScrollID = rig.link.id (15);
    rig.sidebar.scrollToPendingRow();
    // Two rebuilds after the scroll must not reset the position.
    rig.refresh();
    rig.refresh();
    EXPECT_EQ (viewport.getViewPositionY(), 7 + 28 * 15 + 24 - 268);
}

TEST (MasterSidebar, ScrollToInstanceBringsAnExistingRowIntoViewAtOnce)
{
    SidebarRig rig (20, 300);
    auto& viewport = rig.sidebar.getViewport();

    // Unlike a pending id, an instance that already has a row is scrolled to at once, and nothing
    // is left pending.
    rig.sidebar.scrollToInstance (rig.link.id (15));
    EXPECT_EQ (viewport.getViewPositionY(), 7 + 28 * 15 + 24 - 268);
    EXPECT_TRUE (rig.sidebar.pendingScrollID.isEmpty());

    rig.sidebar.scrollToInstance (rig.link.id (0));
    EXPECT_EQ (viewport.getViewPositionY(), 7);
}

TEST (MasterSidebar, TheWheelScrollsTheRowsAndPressesHitWhatIsUnderThePointer)
{
    {
        SidebarRig rig (20, 300);
        auto& viewport = rig.sidebar.getViewport();

        // A delta of -0.1 moves down 28, and -0.2 then moves 56 more, to 84.
        rig.shown.wheel (60.0f, 150.0f, -0.1f);
        EXPECT_EQ (viewport.getViewPositionY(), 28) << "one step of 28 pixels";
        rig.shown.wheel (60.0f, 150.0f, -0.2f);
        EXPECT_EQ (viewport.getViewPositionY(), 28 * 3);
        rig.refresh();
        EXPECT_EQ (viewport.getViewPositionY(), 28 * 3) << "the rebuild keeps the scroll position";

        // A click at a fixed place in the list hits the row that is scrolled there.
        const float y = 25.0f + 7.0f + 12.0f; // the middle of the top visible row
        // x 131 is on the mute buttons, which span 120 to 143; at view 84 the top visible row is
        // row 3, so row 3 is muted.
        rig.shown.click (131.0f, y);
        EXPECT_EQ (rig.flagMask (&PluginStatus::muted), 1 << 3);

        // Scrolling back up by more than the distance scrolled stops at 0.
        rig.shown.wheel (60.0f, 150.0f, 0.3f);
        EXPECT_EQ (viewport.getViewPositionY(), 0);
    }

    SidebarRig few (3, 300);
    ASSERT_FALSE (few.sidebar.getViewport().getVerticalScrollBar().isVisible());
    // Three rows fit in the view, so the wheel leaves the position at 0.
    few.shown.wheel (60.0f, 60.0f, -0.5f);
    EXPECT_EQ (few.sidebar.getViewport().getViewPositionY(), 0);
}

//==============================================================================
namespace
{
    /** What a row shows, element by element. */
    juce::String describeRow (const MasterSidebarComponent& list, int row)
    {
        const auto* dot = &list.rows[row]->dot;
        const auto* label = &list.rows[row]->label;
        // Joins the id, text, dot visibility and bounds, label colours and button states into one
        // string per row, so two lists can be compared row by row with readable failures.
        return label->id + " " + label->getText() + " dot:" + juce::String ((int) dot->visible) + " "
               + dot->getBounds().toString() + " text:" + label->findColour (juce::Label::textColourId).toString()
               + " outline:" + label->findColour (juce::Label::outlineColourId).toString()
               + " M:" + juce::String ((int) list.rows[row]->muteButton.getToggleState())
               + " S:" + juce::String ((int) list.rows[row]->soloButton.getToggleState());
    }

    std::vector<juce::String> describeRows (const MasterSidebarComponent& list)
    {
        std::vector<juce::String> rows;

        for (int row = 0; row < list.rows.size(); ++row)
            rows.push_back (describeRow (list, row));

        return rows;
    }

    int countDifferentPixels (const juce::Image& a, const juce::Image& b)
    {
        // Returns -1 when the sizes differ and otherwise counts the differing pixels; the outer
        // loop stops as soon as the count is negative.
        int different = a.getBounds() == b.getBounds() ? 0 : -1;

        for (int y = 0; different >= 0 && y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                different += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

        return different;
    }
} // namespace

TEST (MasterSidebar, RowsUpdatedInPlaceLookExactlyLikeRowsBuiltAfresh)
{
    // Twelve rows in a list that shows about six, scrolled down, so that the scroll position
    // has something to keep.
    SidebarRig rig (12, 200);
    rig.sidebar.getViewport().setViewPosition (0, 3 * MasterSidebarComponent::rowPitch);

    const auto send = [&rig] (size_t index, Flag flag, bool value) { rig.setFlag (index, flag, value); };

    struct Step
    {
        const char* what;
        bool changesRows;
        std::function<void()> apply;
    };

    const std::vector<Step> steps {
        { "mute", false, [&] { send (1, &AstrelCommand::muted, true); } },
        { "solo", false, [&] { send (2, &AstrelCommand::soloed, true); } },
        { "hide", false, [&] { send (3, &AstrelCommand::visible, false); } },
        { "rename", false, [&] { renameInstance (rig, 4, "Overheads"); } },
        { "select",
          false,
          [&] {
              rig.selection.setSelection (rig.idsOf ({ 5, 6 }));
          } },
        { "mute a soloed row", false, [&] { send (2, &AstrelCommand::muted, true); } },
        { "show again", false, [&] { send (3, &AstrelCommand::visible, true); } },
        { "join", true, [&] { rig.link.processors.push_back (std::make_unique<AstrelAudioProcessor>()); } },
        { "leave", true, [&] { rig.link.processors.erase (rig.link.processors.begin() + 7); } },
        { "rejoin at the end", true, [&] { rig.link.registry().removeStatus (rig.link.id (0)); } },
        { "rename to nothing", false, [&] { renameInstance (rig, 4, "  "); } },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);

        // A safe pointer to the first label shows whether the step rebuilt the rows: after a
        // rebuild, the stored address no longer matches the current first label.
        const juce::Component::SafePointer<InstanceLabel> firstLabel (&rig.sidebar.rows.getFirst()->label);
        const auto viewY = rig.sidebar.getViewport().getViewPositionY();
        step.apply();
        rig.refresh();

        // Steps that leave the set of rows unchanged must update the rows in place and keep the
        // scroll position.
        if (! step.changesRows)
        {
            EXPECT_EQ (&rig.sidebar.rows.getFirst()->label, firstLabel.getComponent()) << "the rows were built again";
            EXPECT_EQ (rig.sidebar.getViewport().getViewPositionY(), viewY);
        }

        // A list built from scratch with the same statuses, selection and scroll position is the
        // reference; the row strings, content bounds and every pixel must match it.
        MasterSidebarComponent fresh (rig.selection);
        fresh.setBounds (rig.sidebar.getBounds());
        fresh.setStatuses (rig.link.registry().getStatuses());
        fresh.getViewport().setViewPosition (rig.sidebar.getViewport().getViewPosition());

        EXPECT_EQ (describeRows (rig.sidebar), describeRows (fresh));
        EXPECT_EQ (rig.sidebar.getContent().getBounds(), fresh.getContent().getBounds());
        EXPECT_EQ (countDifferentPixels (rig.sidebar.createComponentSnapshot (rig.sidebar.getLocalBounds()),
                                         fresh.createComponentSnapshot (fresh.getLocalBounds())),
                   0);
    }

    EXPECT_EQ (rig.rowIDs().back(), rig.link.id (0)) << "an instance that joins again goes to the end";
    EXPECT_EQ (rig.sidebar.rows.getLast()->label.getText(), "Track");
}
