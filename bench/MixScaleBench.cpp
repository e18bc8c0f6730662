// The message thread of a host with a whole mix of Astrel instances and one editor on screen.
//
// N linked processors (16 to 256) run real audio with busy metering: each track has its own
// level and stereo width, so levels, side signal and chaos spread over their range. Frames are
// paced in real time, 16 ms apart, as the host's timers would run them. One frame is what the
// message thread does in 16 ms: every processor's tick, the editor's tick, and the paint of
// what changed through the editor's window peer on the X server. Between frames the message
// loop runs until the next frame is due, so the window's events arrive (among them the
// server's word that the last paint is on the screen, without which the peer paints nothing
// more), and the audio of the frame is rendered on the same thread; neither is counted.
//
// Reported per frame (milliseconds): mean, 99th percentile and worst, in steady state, for the
// frames around a Store, and for the frames of a recall with its glide; as the thread's CPU
// time ("cpu_"), which other programs on the machine inflate less, and as wall time ("wall_").
// The processors' ticks alone (no editor open) are reported per instance and as the share of
// one core, from their CPU time.

#include "DeviceFrame.h"
#include "PlayingTracks.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "ScratchHome.h"
#include "ShownPaints.h"
#include "ThreadCpuTime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace
{
    constexpr double frameMs = 16.0;

    double now()
    {
        return juce::Time::getMillisecondCounterHiRes();
    }

    struct FrameTime
    {
        double wallMs = 0.0, cpuMs = 0.0;
    };

    struct FrameTimes
    {
        std::vector<FrameTime> frames;

        void add (FrameTime frame) { frames.push_back (frame); }

        void report (benchmark::State& state) const
        {
            if (frames.empty())
                return;

            const auto statistics = [this, &state] (const char* prefix, double FrameTime::*member) {
                std::vector<double> sorted;

                for (const auto& frame : frames)
                    sorted.push_back (frame.*member);

                std::sort (sorted.begin(), sorted.end());
                const auto p99 = sorted[std::min (sorted.size() - 1,
                                                  static_cast<size_t> (0.99 * static_cast<double> (sorted.size())))];
                const juce::String name (prefix);
                state.counters[(name + "mean_ms").toStdString()] =
                    std::accumulate (sorted.begin(), sorted.end(), 0.0) / static_cast<double> (sorted.size());
                state.counters[(name + "median_ms").toStdString()] = sorted[sorted.size() / 2];
                state.counters[(name + "p99_ms").toStdString()] = p99;
                state.counters[(name + "worst_ms").toStdString()] = sorted.back();
            };

            statistics ("cpu_", &FrameTime::cpuMs);
            statistics ("wall_", &FrameTime::wallMs);
            state.counters["frames"] = static_cast<double> (frames.size());
        }
    };

    /** Runs the message loop until the next frame is due, 16 ms after the last one began, and
        makes sure the server has shown the window's last paint: until it has, the peer skips
        painting, and a frame would be timed without its paint. */
    void waitForFrame (double& lastFrameStart, juce::Component* window)
    {
        const auto due = lastFrameStart + frameMs;

        for (auto wait = due - now(); wait >= 1.0; wait = due - now())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (static_cast<int> (wait));

        if (window != nullptr)
            ShownPaints::waitUntilShown (*window);

        lastFrameStart = std::max (due, now() - frameMs);
    }

    class Mix
    {
    public:
        Mix (int numInstances, bool withEditor)
            : tracks (numInstances, numInstances)
        {
            renderAudio();
            tracks.tick (now());

            if (withEditor)
            {
                editor.reset (dynamic_cast<AstrelAudioProcessorEditor*> (processors.front()->createEditor()));
                editor->stopTimer();
                editor->addToDesktop (0);
                editor->setVisible (true);
                editor->getSelectionModel().selectOnly (processors[processors.size() / 2]->getPluginID());
            }

            // Long enough for the glow layer and the meters to settle.
            for (int i = 0; i < 30; ++i)
                runFrame();
        }

        ~Mix()
        {
            if (editor != nullptr)
                editor->removeFromDesktop();

            editor.reset();
            processors.clear();
        }

        /** One frame of the message thread, paced to start 16 ms after the previous one; the
            extra work runs first inside the same frame, as a click handler would. */
        FrameTime runFrame (const std::function<void()>& work = {})
        {
            waitForNextFrame();
            const auto start = now();
            const auto cpuStart = threadCpuNowMs();

            if (work)
                work();

            tracks.tick (now());

            if (editor != nullptr)
            {
                editor->runTick (now());

                if (auto* peer = editor->getPeer())
                    peer->performAnyPendingRepaintsNow();
            }

            return finishFrame (start, cpuStart);
        }

        /** The processors' ticks alone. */
        FrameTime runProcessorTicksOnly()
        {
            waitForNextFrame();
            const auto start = now();
            const auto cpuStart = threadCpuNowMs();
            tracks.tick (start);
            return finishFrame (start, cpuStart);
        }

        int size() const noexcept { return static_cast<int> (processors.size()); }

        /** Moves every instance somewhere else, so that a recall has a way to glide. */
        void scatter (juce::Random& random)
        {
            for (auto& processor : processors)
            {
                processor->setParameterPlainValue ("pan", random.nextFloat() * 2.0f - 1.0f);
                processor->setParameterPlainValue ("ratio", random.nextFloat());
            }
        }

        /** Stops the audio, as a stopped transport does: the meters go stale. */
        void stopAudio() noexcept { playing = false; }

        std::unique_ptr<AstrelAudioProcessorEditor> editor;

    private:
        void renderAudio()
        {
            if (playing)
                tracks.renderFrame();
        }

        void waitForNextFrame() { waitForFrame (lastFrameStart, editor.get()); }

        FrameTime finishFrame (double start, double cpuStart)
        {
            const FrameTime frame { now() - start, threadCpuNowMs() - cpuStart };
            renderAudio();
            return frame;
        }

        ScratchHome home;
        PlayingTracks tracks;
        std::vector<std::unique_ptr<AstrelAudioProcessor>>& processors = tracks.processors;
        double lastFrameStart = 0.0;
        bool playing = true;
    };

    void mixSteadyState (benchmark::State& state)
    {
        Mix mix (static_cast<int> (state.range (0)), true);
        FrameTimes times;

        for (auto _ : state)
            for (int i = 0; i < 240; ++i)
                times.add (mix.runFrame());

        times.report (state);
    }

    /** A silent mix with the pointer away: once the meters and the glow have settled (the glow
        within 256 steps), nothing on screen changes. */
    void mixIdle (benchmark::State& state)
    {
        Mix mix (static_cast<int> (state.range (0)), true);
        mix.stopAudio();

        for (int i = 0; i < 300; ++i)
            mix.runFrame();

        FrameTimes times;

        for (auto _ : state)
            for (int i = 0; i < 240; ++i)
                times.add (mix.runFrame());

        times.report (state);
    }

    void mixStore (benchmark::State& state)
    {
        Mix mix (static_cast<int> (state.range (0)), true);
        FrameTimes times;
        int slot = 0;

        for (auto _ : state)
        {
            for (int store = 0; store < 8; ++store)
            {
                const auto index = slot++ % 4;
                times.add (mix.runFrame ([&mix, index] { mix.editor->storeWholefieldSlot (index); }));

                for (int i = 0; i < 10; ++i)
                    times.add (mix.runFrame());
            }
        }

        times.report (state);
    }

    void mixRecall (benchmark::State& state)
    {
        Mix mix (static_cast<int> (state.range (0)), true);
        FrameTimes times;
        juce::Random random (7);

        mix.runFrame ([&mix] { mix.editor->storeWholefieldSlot (0); });
        mix.scatter (random);
        mix.runFrame ([&mix] { mix.editor->storeWholefieldSlot (1); });

        for (auto _ : state)
        {
            for (int recall = 0; recall < 6; ++recall)
            {
                const auto index = recall % 2;
                times.add (mix.runFrame ([&mix, index] { mix.editor->recallWholefieldSlot (index); }));

                // The glide takes 450 ms, the settling after it 180 ms more.
                for (int i = 0; i < 45; ++i)
                    times.add (mix.runFrame());
            }
        }

        times.report (state);
    }

    void mixProcessorTicks (benchmark::State& state)
    {
        Mix mix (static_cast<int> (state.range (0)), false);
        FrameTimes times;

        for (auto _ : state)
            for (int i = 0; i < 240; ++i)
                times.add (mix.runProcessorTicksOnly());

        times.report (state);

        const auto mean = state.counters["cpu_mean_ms"].value;
        state.counters["per_instance_us"] = 1000.0 * mean / mix.size();
        state.counters["per_instance_median_us"] = 1000.0 * state.counters["cpu_median_ms"].value / mix.size();
        state.counters["core_percent"] = 100.0 * mean / frameMs;
    }

    /** What showing the pad costs before any of its drawing: a window of the editor's size with
        a component of the pad's size and place in it, repainted every 16 ms through the
        window's peer. It draws nothing (0), which leaves the peer's own clearing of the area
        and sending it to the server, or a finished opaque picture of its size at the display's
        resolution (1), as the pad shows its picture once drawn. No refresh of the whole pad
        costs less. The second argument is the display's scale: at 2 the editor is scaled by its
        host the way a plug-in's editor is, inside a wrapper that paints black beneath it. */
    void padShowFloor (benchmark::State& state)
    {
        ScratchHome home;
        juce::Rectangle<int> editorBounds, padBounds;
        const auto scale = static_cast<float> (state.range (1));

        {
            AstrelAudioProcessor processor;
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
            editorBounds = editor->getLocalBounds();
            padBounds = dynamic_cast<AstrelAudioProcessorEditor&> (*editor).getXYPad()->getBounds();
        }

        struct Picture : juce::Component
        {
            juce::Image image;

            void paint (juce::Graphics& g) override
            {
                if (! image.isValid())
                    return;

                const auto pixels = g.getInternalContext().getPhysicalPixelScaleFactor();
                g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
                g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / pixels));
            }
        };

        struct Wrapper : juce::Component
        {
            void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
        };

        Wrapper window;
        juce::Component editor;
        Picture pad;
        pad.setOpaque (true);
        pad.setBounds (padBounds);
        editor.setBounds (editorBounds);
        editor.addAndMakeVisible (pad);

        if (scale > 1.0f)
            editor.setTransform (juce::AffineTransform::scale (scale));

        if (state.range (0) != 0)
        {
            // The pad lies on whole physical pixels at both scales.
            const auto size =
                DeviceFrame::pictureBoundsFor ({ scale, {}, padBounds.getWidth(), padBounds.getHeight() });
            pad.image = juce::Image (juce::Image::RGB, size.getWidth(), size.getHeight(), false);
            juce::Graphics g (pad.image);
            g.setGradientFill (
                { juce::Colours::black, {}, juce::Colours::purple, size.getBottomRight().toFloat(), false });
            g.fillAll();
        }

        window.setBounds (
            editorBounds.withSize (juce::roundToInt (scale * static_cast<float> (editorBounds.getWidth())),
                                   juce::roundToInt (scale * static_cast<float> (editorBounds.getHeight()))));
        window.addAndMakeVisible (editor);
        window.addToDesktop (0);
        window.setVisible (true);

        double lastFrameStart = 0.0;
        FrameTimes times;

        for (auto _ : state)
        {
            for (int i = 0; i < 270; ++i)
            {
                waitForFrame (lastFrameStart, &window);
                const auto start = now();
                const auto cpuStart = threadCpuNowMs();
                pad.repaint();

                if (auto* peer = window.getPeer())
                    peer->performAnyPendingRepaintsNow();

                // The first frames open the window.
                if (i >= 30)
                    times.add ({ now() - start, threadCpuNowMs() - cpuStart });
            }
        }

        times.report (state);
        window.removeFromDesktop();
    }

    void mixSizes (benchmark::internal::Benchmark* benchmark)
    {
        for (const auto size : { 16, 64, 128, 256 })
            benchmark->Arg (size);

        benchmark->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
    }
} // namespace

BENCHMARK (mixSteadyState)->Apply (mixSizes);
BENCHMARK (mixIdle)->Apply (mixSizes);
BENCHMARK (mixStore)->Apply (mixSizes);
BENCHMARK (mixRecall)->Apply (mixSizes);
BENCHMARK (mixProcessorTicks)->Apply (mixSizes);
BENCHMARK (padShowFloor)
    ->ArgsProduct ({ { 0, 1 }, { 1, 2 } })
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();
