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

    const auto refresh = [&] (int frames) {
        for (int i = 0; i < frames; ++i)
        {
            linked.tick();
            editor->runTick (linked.nowMs);

            if (auto* peer = editor->getPeer())
                peer->performAnyPendingRepaintsNow();

            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
    };

    // The glow of a steady field settles within 256 steps.
    refresh (300);
    counter.paints = 0;
    refresh (60);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    if (auto* peer = editor->getPeer())
        peer->performAnyPendingRepaintsNow();

    EXPECT_EQ (counter.paints, 0) << "a settled, silent mix is painted again";

    linked[5].setParameterPlainValue ("pan", 0.5f);
    refresh (1);
    EXPECT_GT (counter.paints, 0) << "a moved dot is not drawn on the next refresh";
}
