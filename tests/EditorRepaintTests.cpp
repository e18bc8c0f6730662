#include "GuiHarness.h"
#include "LinkedProcessors.h"
#include "PluginEditor.h"

// Once a silent mix has settled, an open editor draws nothing more until something it shows
// changes, and then draws that change on the next refresh.

namespace
{
    /** Lies over the whole editor and counts how often any part of the window is painted. */
    struct PaintCounter : juce::Component
    {
        PaintCounter() { setInterceptsMouseClicks (false, false); }
        void paint (juce::Graphics&) override { ++paints; }
        int paints = 0;
    };
} // namespace

TEST (EditorRepaint, ASettledSilentMixPaintsNothingUntilSomethingChanges)
{
    LinkedProcessors linked (16);

    for (size_t i = 0; i < 16; ++i)
    {
        linked[i].setParameterPlainValue ("pan", -0.9f + 0.11f * static_cast<float> (i));
        linked[i].setParameterPlainValue ("ratio", 0.05f + 0.06f * static_cast<float> (i));
    }

    std::unique_ptr<AstrelAudioProcessorEditor> editor (
        dynamic_cast<AstrelAudioProcessorEditor*> (linked[0].createEditor()));
    ASSERT_NE (editor, nullptr);
    editor->stopTimer();
    editor->clock = [&linked] { return linked.nowMs; };
    DesktopComponent screen (*editor, editor->getWidth(), editor->getHeight());

    PaintCounter counter;
    editor->addAndMakeVisible (counter);
    counter.setBounds (editor->getLocalBounds());

    const auto paintLoop = [&] (int frames, bool refreshing) {
        for (int i = 0; i < frames; ++i)
        {
            if (refreshing)
            {
                linked.tick();
                editor->runTick (linked.nowMs);
            }

            if (auto* peer = editor->getPeer())
                peer->performAnyPendingRepaintsNow();

            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
    };

    const auto refresh = [&] (int frames) { paintLoop (frames, true); };

    const auto paintsOver = [&] (bool refreshing) {
        counter.paints = 0;
        paintLoop (60, refreshing);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

        if (auto* peer = editor->getPeer())
            peer->performAnyPendingRepaintsNow();

        return counter.paints;
    };

    // The glow of a steady field settles within 256 steps.
    refresh (300);

    // What the window system paints by itself, with no refresh at all, is the floor: nothing on
    // X11. Under Wine (8.0 checked) the whole window is painted again on every turn of the
    // message loop, whatever the editor does, so there the test can only show that a refresh
    // adds nothing to that.
    const auto unasked = paintsOver (false);
    EXPECT_EQ (paintsOver (true), unasked) << "a settled, silent mix is painted again";

    linked[5].setParameterPlainValue ("pan", 0.5f);
    refresh (1);
    EXPECT_GT (counter.paints, 0) << "a moved dot is not drawn on the next refresh";
}

TEST (EditorRepaint, ARefreshOfASettledMixShowsEveryChangeOfItsTables)
{
    LinkedProcessors linked (4);
    std::unique_ptr<AstrelAudioProcessorEditor> editor (
        dynamic_cast<AstrelAudioProcessorEditor*> (linked[0].createEditor()));
    ASSERT_NE (editor, nullptr);
    editor->stopTimer();
    editor->clock = [&linked] { return linked.nowMs; };
    auto& pad = *editor->getXYPad();

    const auto frameOf = [&linked] (float midRms) {
        MeteringFrame frame;
        frame.midRms = midRms;
        frame.timestampMs = linked.nowMs;
        return frame;
    };

    // A steady level on instance 2, published anew on every tick, as a playing instance does.
    float level = 0.25f;
    const auto refresh = [&] (int frames) {
        for (int i = 0; i < frames; ++i)
        {
            linked.tick();

            if (level > 0.0f)
                linked.registry().publishMeteringFrame (linked.id (2), frameOf (level));

            editor->runTick (linked.nowMs);
        }
    };

    // Every dot is visible, so the scene's dots are in the statuses' order.
    const auto levelRadiusOf = [&] (size_t index) {
        const auto& statuses = pad.getStatuses();
        const auto dot = std::distance (statuses.begin(), statuses.find (linked.id (index)));
        return pad.makeScene().dots.at (static_cast<size_t> (dot)).levelRadius;
    };

    const struct
    {
        const char* what;
        std::function<void()> change;
        std::function<bool()> shown;
    } changes[] = {
        { "a pan",
          [&] { linked[3].setParameterPlainValue ("pan", 0.4f); },
          [&] { return std::abs (pad.getStatuses().at (linked.id (3)).pan - 0.4f) < 1.0e-4f; } },
        { "a mute",
          [&] {
              AstrelCommand mute;
              mute.muted = true;
              linked.send (mute, 1);
          },
          [&] { return pad.getStatuses().at (linked.id (1)).muted; } },
        { "a level", [&] { level = 0.5f; }, [&] { return levelRadiusOf (2) > 6.0f + 68.0f * 0.6f; } },
        { "a level that is no longer sent", [&] { level = 0.0f; }, [&] { return levelRadiusOf (2) < 7.0f; } },
        { "a stored layout",
          [&] { linked.registry().writeWholefieldSlot (2, {}, linked.nowMs); },
          [&] { return editor->getTopBar().slotButtons[2].isStored(); } },
    };

    for (const auto& change : changes)
    {
        // The glow of a steady field settles within 256 steps; from then on the pad is still.
        refresh (300);
        ASSERT_TRUE (pad.isStill()) << change.what;
        ASSERT_FALSE (change.shown()) << change.what;

        change.change();

        // A level that is no longer sent is dropped once it is too old to show.
        refresh (change.what == changes[3].what ? 12 : 1);
        EXPECT_TRUE (change.shown()) << change.what << " is not shown";
    }
}
