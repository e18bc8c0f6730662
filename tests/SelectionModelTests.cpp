/*
 * Tests SelectionModel: it starts with its own ID selected, fires onSelectionChanged only when the
 * set of selected IDs really changes, and after reconcile accepts only IDs marked visible in the
 * latest status map. statusesOf builds that StatusMap from ID/visibility pairs, and
 * CountingSelection counts each callback so tests can tell which calls changed the selection.
 */
#include "SelectionModel.h"

#include <gtest/gtest.h>

namespace
{
    SharedStatusManager::StatusMap statusesOf (std::initializer_list<std::pair<const char*, bool>> visibility)
    {
        SharedStatusManager::StatusMap statuses;

        for (const auto& [id, visible] : visibility)
        {
            PluginStatus status;
            status.pluginID = id;
            status.visible = visible;
            statuses[id] = status;
        }

        return statuses;
    }

    // The callback captures this, so a CountingSelection must stay where it was built.
    struct CountingSelection
    {
        explicit CountingSelection (const juce::String& own)
            : model (own)
        {
            model.onSelectionChanged = [this] { ++changes; };
        }

        SelectionModel model;
        int changes = 0;
    };
} // namespace

TEST (SelectionModel, OpensWithItsOwnInstanceSelectedWithoutACallback)
{
    CountingSelection selection ("A");
    EXPECT_EQ (selection.model.getSelectedIDs(), SelectionModel::IDSet { "A" });
    EXPECT_EQ (selection.model.getOwnID(), "A");
    EXPECT_EQ (selection.changes, 0);

    // An empty own ID starts with nothing selected.
    SelectionModel anonymous ({});
    EXPECT_TRUE (anonymous.getSelectedIDs().empty());
}

TEST (SelectionModel, CallsBackOnlyWhenTheSelectionChanges)
{
    CountingSelection selection ("A");

    // The second call names the same set in another order and does not count.
    selection.model.setSelection ({ "A", "B" });
    selection.model.setSelection ({ "B", "A" });
    EXPECT_EQ (selection.changes, 1);

    // Selecting an already selected ID, deselecting an absent one, or selecting an empty ID
    // changes nothing.
    selection.model.setSelected ("B", true);
    selection.model.setSelected ("C", false);
    selection.model.setSelected ({}, true);
    EXPECT_EQ (selection.changes, 1);

    // Two real changes, bringing the count to 3. The two selectOnly calls below bring it to 5.
    selection.model.setSelected ("C", true);
    selection.model.setSelected ("A", false);
    EXPECT_EQ (selection.model.getSelectedIDs(), (SelectionModel::IDSet { "B", "C" }));
    EXPECT_EQ (selection.changes, 3);

    selection.model.selectOnly ("C");
    EXPECT_EQ (selection.model.getSelectedIDs(), SelectionModel::IDSet { "C" });
    selection.model.selectOnly ({});
    EXPECT_TRUE (selection.model.getSelectedIDs().empty());
    EXPECT_EQ (selection.changes, 5);
}

TEST (SelectionModel, OnceReconciledOnlyVisibleInstancesCanBeSelected)
{
    CountingSelection selection ("A");
    selection.model.setSelection ({ "A", "B", "Gone" }); // before the first tick anything goes
    ASSERT_EQ (selection.model.getSelectedIDs().size(), 3u);

    // B is hidden and "Gone" is missing from the map, so only A survives. That is the second
    // change after setSelection.
    selection.model.reconcile (statusesOf ({ { "A", true }, { "B", false }, { "C", true } }));
    EXPECT_EQ (selection.model.getSelectedIDs(), SelectionModel::IDSet { "A" });
    EXPECT_EQ (selection.changes, 2);

    // B is hidden, so selectOnly leaves nothing selected, not even A.
    selection.model.selectOnly ("B");
    EXPECT_TRUE (selection.model.getSelectedIDs().empty()) << "asking for a hidden instance clears the selection";
    selection.model.setSelected ("B", true);
    // Of B and C, only the visible C is kept.
    selection.model.setSelection ({ "B", "C" });
    EXPECT_EQ (selection.model.getSelectedIDs(), SelectionModel::IDSet { "C" });

    // Hidden while selected: the next reconcile drops it.
    const auto changesBefore = selection.changes;
    selection.model.reconcile (statusesOf ({ { "A", true }, { "C", false } }));
    EXPECT_TRUE (selection.model.getSelectedIDs().empty());
    EXPECT_EQ (selection.changes, changesBefore + 1);
}

// Both a hidden own instance and an own ID absent from the map end with an empty selection.
TEST (SelectionModel, AnEditorWhoseInstanceIsNotShownLosesItsSelectionAtTheFirstTick)
{
    CountingSelection selection ("A");
    selection.model.reconcile (statusesOf ({ { "A", false } }));
    EXPECT_TRUE (selection.model.getSelectedIDs().empty());

    CountingSelection unpublished ("Z");
    unpublished.model.reconcile (statusesOf ({ { "A", true } }));
    EXPECT_TRUE (unpublished.model.getSelectedIDs().empty());
}
