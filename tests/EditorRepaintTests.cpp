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
