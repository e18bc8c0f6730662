// What an open Astrel editor costs a host, measured from the host's side.
//
// This program is a small JUCE host of its own. It loads the built VST3 N times, gives every
// instance a place of its own on the field, and runs one audio thread paced in real time that
// processes a 512-sample block of every instance each 10.7 ms. Each track plays mid and side
// noise whose level and width drift on slow LFOs of its own, so the level rings and the glow
// move as they would under music. Then it opens 0, 1 or 2 editors, each in a window of its own,
// and measures over a window of time after a warm-up:
//   - the CPU time of the whole process (user + system, every thread) as a share of one core;
//   - how late the host's own 16 ms interface timer fires on the message thread (mean, worst).
// The X server's own work is not counted: it is another process. What the rest of the machine
// spends meanwhile (the X server and anything else that runs) is printed beside it.
//
//   AstrelHostLoad --vst3 build/release/Astrel_artefacts/Release/VST3/Astrel.vst3
//                  [--instances 16..256] [--editors 0|1|2] [--seconds S] [--silent] [--scale F]
//
// It prints one line, e.g.
//   instances=128 editors=1 silent=0 scale=1 cpu_percent=23.4 timer_late_mean_ms=1.2 ...

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "BareXServer.h"
#include "ScopedOwnField.h"
#include "ScratchHome.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr double hostTimerMs = 16.0;
    constexpr double warmUpMs = 3000.0;

    // Once the transport stops, an editor's glow settles within 256 of its 16 ms refreshes; a
    // silent run measures after that.
    constexpr double glowSettlingMs = 5000.0;
    constexpr int editorWidth = 1100, editorHeight = 700;

    struct Options
    {
        juce::File vst3;
        int instances = 128;
        int editors = 1;
        double seconds = 10.0;
        bool silent = false;
        float scale = 1.0f;
    };

    bool parseOptions (int argc, char** argv, Options& options)
    {
        for (int i = 1; i < argc; ++i)
        {
            const juce::String argument (argv[i]);
            const auto hasValue = i + 1 < argc;

            if (argument == "--silent")
                options.silent = true;
            else if (argument == "--vst3" && hasValue)
                options.vst3 = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
            else if (argument == "--instances" && hasValue)
                options.instances = juce::String (argv[++i]).getIntValue();
            else if (argument == "--editors" && hasValue)
                options.editors = juce::String (argv[++i]).getIntValue();
            else if (argument == "--seconds" && hasValue)
                options.seconds = juce::String (argv[++i]).getDoubleValue();
            else if (argument == "--scale" && hasValue)
                options.scale = juce::String (argv[++i]).getFloatValue();
            else
                return false;
        }

        return options.vst3.exists() && options.instances >= 16 && options.instances <= 256 && options.editors >= 0
               && options.editors <= 2 && options.seconds > 0.0 && options.scale >= 1.0f && options.scale <= 4.0f;
    }

    double cpuSecondsOfProcess()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        const auto seconds = [] (const timeval& time) {
            return static_cast<double> (time.tv_sec) + 1.0e-6 * static_cast<double> (time.tv_usec);
        };
        return seconds (usage.ru_utime) + seconds (usage.ru_stime);
    }

    /** The busy time of every core on the machine, in seconds: what this process spends and
        what everything else does meanwhile, the X server among it. */
    double cpuSecondsOfMachine()
    {
        std::ifstream stat ("/proc/stat");
        std::string cpu;
        double user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
        stat >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
        return (user + nice + system + irq + softirq + steal) / static_cast<double> (sysconf (_SC_CLK_TCK));
    }

    /** One track's signal: mid and side noise read from shared tables at a place of its own,
        its level and its width each moved by a slow LFO. */
    struct Track
    {
        Track (int index, int tableSize)
        {
            juce::Random random (1000 + index);
            offset = random.nextInt (tableSize);
            baseDb = -30.0f + 18.0f * random.nextFloat();
            levelHz = 0.03 + 0.15 * random.nextDouble();
            widthHz = 0.03 + 0.15 * random.nextDouble();
            levelPhase = juce::MathConstants<double>::twoPi * random.nextDouble();
            widthPhase = juce::MathConstants<double>::twoPi * random.nextDouble();
        }

        float levelAt (double seconds) const
        {
            const auto swing = std::sin (juce::MathConstants<double>::twoPi * levelHz * seconds + levelPhase);
            return juce::Decibels::decibelsToGain (baseDb + 12.0f * static_cast<float> (swing));
        }

        float widthAt (double seconds) const
        {
            const auto swing = std::sin (juce::MathConstants<double>::twoPi * widthHz * seconds + widthPhase);
            return 0.5f + 0.5f * static_cast<float> (swing);
        }

        int offset;
        float baseDb;
        double levelHz, widthHz, levelPhase, widthPhase;
    };

    /** The host's audio thread: one block of every instance per block period, paced by the
        clock. While not playing (the transport stopped) it calls no instance at all. */
    class AudioThread
    {
    public:
        explicit AudioThread (std::vector<juce::AudioPluginInstance*> instancesToRun)
            : instances (std::move (instancesToRun))
            , mid (1, tableSize)
            , side (1, tableSize)
        {
            juce::Random random (42);

            for (int i = 0; i < tableSize; ++i)
            {
                mid.setSample (0, i, random.nextFloat() * 2.0f - 1.0f);
                side.setSample (0, i, random.nextFloat() * 2.0f - 1.0f);
            }

            for (size_t i = 0; i < instances.size(); ++i)
                tracks.emplace_back (static_cast<int> (i), tableSize);

            thread = std::thread ([this] { run(); });
        }

        ~AudioThread()
        {
            stop = true;
            thread.join();
        }

        std::atomic<bool> playing { true };

        /** Blocks that finished after the next one was due, over the whole run. */
        std::atomic<int> lateBlocks { 0 };

    private:
        static constexpr int tableSize = 1 << 16;

        void run()
        {
            using Clock = std::chrono::steady_clock;
            const auto period =
                std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (blockSize / sampleRate));
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            auto due = Clock::now();
            std::int64_t blocksPlayed = 0;

            while (! stop)
            {
                if (playing)
                {
                    const auto seconds = static_cast<double> (blocksPlayed) * blockSize / sampleRate;
                    const auto start = static_cast<int> ((blocksPlayed * blockSize) % tableSize);

                    for (size_t i = 0; i < instances.size(); ++i)
                        renderTrack (i, seconds, start, buffer, midi);

                    ++blocksPlayed;
                }

                due += period;
                const auto now = Clock::now();

                if (now > due)
                {
                    if (playing)
                        ++lateBlocks;

                    due = now;
                }

                std::this_thread::sleep_until (due);
            }
        }

        void
        renderTrack (size_t index, double seconds, int start, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
        {
            const auto& track = tracks[index];
            const auto level = track.levelAt (seconds);
            const auto sideLevel = level * track.widthAt (seconds);
            const auto* midSamples = mid.getReadPointer (0);
            const auto* sideSamples = side.getReadPointer (0);
            auto* left = buffer.getWritePointer (0);
            auto* right = buffer.getWritePointer (1);

            for (int s = 0; s < blockSize; ++s)
            {
                const auto position = (start + track.offset + s) & (tableSize - 1);
                const auto m = level * midSamples[position];
                const auto d = sideLevel * sideSamples[position];
                left[s] = m + d;
                right[s] = m - d;
            }

            midi.clear();
            instances[index]->processBlock (buffer, midi);
        }

        std::vector<juce::AudioPluginInstance*> instances;
        std::vector<Track> tracks;
        juce::AudioBuffer<float> mid, side;
        std::atomic<bool> stop { false };
        std::thread thread;
    };

    /** The host's own interface timer. It also moves the run through its phases: the warm-up,
        the measured window, and the end, where it stops the message loop. */
    class HostTimer : public juce::Timer
    {
    public:
        HostTimer (double measuredWindowMs, std::function<void()> onTransportStop)
            : measuredMs (measuredWindowMs)
            , stopTransport (std::move (onTransportStop))
            , warmUp (stopTransport != nullptr ? warmUpMs + glowSettlingMs : warmUpMs)
        {
            started = juce::Time::getMillisecondCounterHiRes();
            startTimer (static_cast<int> (hostTimerMs));
        }

        void timerCallback() override
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();
            const auto elapsed = now - started;

            if (measuring)
            {
                const auto late = now - lastTick - hostTimerMs;
                lateSum += late;
                lateMax = std::max (lateMax, late);
                ++ticks;
            }

            lastTick = now;

            // A stopped transport: the meters have the rest of the warm-up to fall silent.
            if (stopTransport != nullptr && elapsed >= warmUpMs / 2.0)
                std::exchange (stopTransport, nullptr)();

            if (! measuring && ticks == 0 && elapsed >= warmUp)
            {
                measuring = true;
                measureStart = now;
                cpuStart = cpuSecondsOfProcess();
                machineStart = cpuSecondsOfMachine();
            }
            else if (measuring && now - measureStart >= measuredMs)
            {
                cpuSeconds = cpuSecondsOfProcess() - cpuStart;
                machineSeconds = cpuSecondsOfMachine() - machineStart;
                wallSeconds = (now - measureStart) / 1000.0;
                measuring = false;
                stopTimer();
                juce::MessageManager::getInstance()->stopDispatchLoop();
            }
        }

        double cpuPercent() const { return 100.0 * cpuSeconds / wallSeconds; }
        double restPercent() const { return 100.0 * (machineSeconds - cpuSeconds) / wallSeconds; }
        double lateMeanMs() const { return ticks > 0 ? lateSum / ticks : 0.0; }

        double lateMax = 0.0;
        int ticks = 0;

    private:
        const double measuredMs;
        std::function<void()> stopTransport;
        const double warmUp;
        bool measuring = false;
        double started = 0.0, lastTick = 0.0, measureStart = 0.0;
        double cpuStart = 0.0, cpuSeconds = 0.0, wallSeconds = 1.0;
        double machineStart = 0.0, machineSeconds = 0.0;
        double lateSum = 0.0;
    };

    juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (auto* parameter : instance.getParameters())
            if (parameter->getName (100) == name)
                return parameter;

        return nullptr;
    }

    /** Spreads the dots over the field with a low-discrepancy sequence, the same for every run.
        The plug-in's "pan" and "ratio" are shown to a host as Pan and Depth. */
    bool placeOnField (juce::AudioPluginInstance& instance, int index)
    {
        auto* pan = findParameter (instance, "Pan");
        auto* depth = findParameter (instance, "Depth");

        if (pan == nullptr || depth == nullptr)
            return false;

        const auto n = static_cast<double> (index + 1);
        pan->setValueNotifyingHost (static_cast<float> (std::fmod (0.5 + n * 0.7548776662, 1.0)));
        depth->setValueNotifyingHost (static_cast<float> (std::fmod (0.5 + n * 0.5698402910, 1.0)));
        return true;
    }
} // namespace

int main (int argc, char** argv)
{
    Options options;

    if (! parseOptions (argc, argv, options))
    {
        std::cerr << "usage: AstrelHostLoad --vst3 PATH [--instances 16..256] [--editors 0|1|2] [--seconds S]"
                     " [--silent] [--scale F]\n";
        return 2;
    }

    const ScopedOwnField field ("host-load");
    const WindowManagerAtoms windowManagerAtoms;
    const juce::ScopedJuceInitialiser_GUI juce;
    const ScratchHome home;
    juce::Desktop::getInstance().setGlobalScaleFactor (options.scale);

    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    juce::OwnedArray<juce::PluginDescription> types;
    formats.getFormat (0)->findAllTypesForFile (types, options.vst3.getFullPathName());

    if (types.size() != 1)
    {
        std::cerr << "expected one plug-in in " << options.vst3.getFullPathName() << ", found " << types.size() << "\n";
        return 1;
    }

    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    std::vector<juce::AudioPluginInstance*> running;

    for (int i = 0; i < options.instances; ++i)
    {
        juce::String error;
        auto instance = formats.createPluginInstance (*types[0], sampleRate, blockSize, error);

        if (instance == nullptr || ! placeOnField (*instance, i))
        {
            std::cerr << "instance " << i << " failed to load: " << error << "\n";
            return 1;
        }

        instance->enableAllBuses();
        instance->setNonRealtime (false);
        instance->prepareToPlay (sampleRate, blockSize);
        running.push_back (instance.get());
        instances.push_back (std::move (instance));
    }

    auto audio = std::make_unique<AudioThread> (running);
    std::vector<std::unique_ptr<juce::DocumentWindow>> windows;

    for (int e = 0; e < options.editors; ++e)
    {
        // Different instances, one near each end of the list.
        auto& instance = *instances[static_cast<size_t> (e * (options.instances - 1))];
        auto* editor = instance.createEditorIfNeeded();

        if (editor == nullptr)
        {
            std::cerr << "the plug-in gave no editor\n";
            return 1;
        }

        auto window =
            std::make_unique<juce::DocumentWindow> ("Astrel " + juce::String (e + 1), juce::Colours::darkgrey, 0);
        window->setContentOwned (editor, true);
        window->setTopLeftPosition (40 + 200 * e, 20 + 100 * e);
        window->setVisible (true);

        // As a host on a display of that scale, it tells the view its scale and the view lays
        // itself out at the same logical size over more pixels.
        editor->setScaleFactor (options.scale);
        editor->setSize (editorWidth, editorHeight);
        windows.push_back (std::move (window));
    }

    // The view answers a new scale with a size of its own a few turns of the message loop
    // later, which can undo the size asked for; ask again until it holds.
    const auto atSize = [] (const juce::DocumentWindow& window) {
        const auto* content = window.getContentComponent();
        return content->getWidth() == editorWidth && content->getHeight() == editorHeight;
    };

    for (int attempt = 0; attempt < 10; ++attempt)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

        for (auto& window : windows)
            if (! atSize (*window))
                window->getContentComponent()->setSize (editorWidth, editorHeight);
    }

    std::function<void()> stopTransport;

    if (options.silent)
        stopTransport = [&audio] { audio->playing = false; };

    HostTimer timer (1000.0 * options.seconds, stopTransport);
    juce::MessageManager::getInstance()->runDispatchLoop();

    for (size_t e = 0; e < windows.size(); ++e)
    {
        const auto* content = windows[e]->getContentComponent();
        std::cerr << "editor " << e + 1 << ": " << content->getWidth() << "x" << content->getHeight() << " at scale "
                  << options.scale << "\n";

        if (! atSize (*windows[e]))
            std::cerr << "editor " << e + 1 << " did not keep the size " << editorWidth << "x" << editorHeight << "\n";
    }

    std::printf ("instances=%d editors=%d silent=%d scale=%g cpu_percent=%.1f timer_late_mean_ms=%.2f "
                 "timer_late_max_ms=%.1f timer_ticks=%d audio_late_blocks=%d rest_cpu_percent=%.1f\n",
                 options.instances,
                 options.editors,
                 options.silent ? 1 : 0,
                 static_cast<double> (options.scale),
                 timer.cpuPercent(),
                 timer.lateMeanMs(),
                 timer.lateMax,
                 timer.ticks,
                 audio->lateBlocks.load(),
                 timer.restPercent());
    std::fflush (stdout);

    // The views go before the instances they belong to, and the audio stops before either.
    windows.clear();
    audio.reset();

    for (auto& instance : instances)
        instance->releaseResources();

    instances.clear();
    return 0;
}
