#pragma once

#include "SharedStatusManager.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <map>
#include <optional>
#include <utility>
#include <vector>

/** One record per processed block, handed from the audio thread to the message thread. */
struct MeteringBlock
{
    float peakLeft = 0.0f;
    float peakRight = 0.0f;
    double sumLeftSquared = 0.0;
    double sumRightSquared = 0.0;
    double sumLeftRight = 0.0;
    double sumMidSquared = 0.0;
    double sumSideSquared = 0.0;
    double sumAngle = 0.0;
    double sumAngleSquared = 0.0;
    std::int32_t numSamples = 0;
};

/**
    The Astrel instance on one track: seven parameters, the panning chain, metering, the state
    chunk and the 16 ms timer that links it to the process-wide registry.
*/
class AstrelAudioProcessor : public juce::AudioProcessor,
                             public juce::AudioProcessorValueTreeState::Listener,
                             public juce::Timer
{
public:
    /** A circular delay line per channel, used to delay the far channel. */
    struct PanDelayState
    {
        /** What the line holds beyond a block: more than the longest delay. */
        static constexpr double delayRoomMs = 3.0;

        /** Sizes the line for a block and the delay room, and clears it. */
        void prepare (int maximumBlockSize, float sampleRate);
        void reset();

        juce::AudioBuffer<float> buffer;
        int writePosition = 0;
    };

    /** A parameter glide started by a ramped command: the numbers ease from where they were
        to their targets, and a toggle switches when the glide ends. */
    struct ParameterTransition
    {
        bool active = false;
        double startMs = 0.0;
        double durationMs = 450.0;
        AstrelInstanceValues start, target;
    };

    static constexpr int meteringCapacity = 512;

    AstrelAudioProcessor();
    ~AstrelAudioProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    void updateTrackProperties (const TrackProperties& properties) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void timerCallback() override;

    /** One tick of the link to the registry at the given time on the high-resolution
        millisecond counter; the timer runs it with the current time every 16 ms. */
    void runTick (double nowMs);

    /** Whether a ramped command's glide is running. */
    bool isTransitionActive() const noexcept { return activeTransition.active; }

    //==============================================================================
    const juce::String& getPluginID() const noexcept { return pluginID; }
    const juce::String& getTrackName() const noexcept { return trackName; }
    bool wasTrackNameSetManually() const noexcept { return trackNameWasSetManually; }
    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return parameters; }
    SharedStatusManager& getSharedStatusManager() noexcept { return *sharedStatusManager; }

    /** The current plain value of one of the seven parameters (0 for an unknown ID). */
    float getPlainValue (const juce::String& parameterID) const;
    float getPlainValue (AstrelParameters::Index parameter) const noexcept;

    /** Clamps, normalises and sets a parameter with host notification; unknown IDs do nothing. */
    void setParameterPlainValue (const juce::String& parameterID, float plainValue);
    void setParameterPlainValue (AstrelParameters::Index parameter, float plainValue);

    static juce::String sanitiseTrackName (juce::String name);

    /** Writes the registry's slots text into this instance's state tree when the slots changed,
        and tells the host when that changed what this instance saves. */
    void mirrorSharedWholefieldSlotsToStateIfNeeded();

    /** Ends the host change gestures that a command opened under this gesture id. */
    void endRemoteParameterGesture (std::uint64_t gestureId);

    /** Writes an XML document as a state chunk: magic, text length, text, a zero byte. */
    static void writeStateChunk (const juce::XmlElement& xml, juce::MemoryBlock& destData);

    /** The parsed XML of a state chunk, or nothing when the chunk is to be ignored. */
    static std::unique_ptr<juce::XmlElement> parseStateChunk (const void* data, int sizeInBytes);

    /** Whether the output is currently muted or folded to mono by the registry's flags. */
    bool isOutputMuted() const noexcept { return outputMuted.load(); }
    bool isOutputMono() const noexcept { return outputMono.load(); }

    /** The four pan targets that a pan and depth position gives. */
    struct PanTargets
    {
        float gainLeft = 0.0f, gainRight = 0.0f, delayLeftMs = 0.0f, delayRightMs = 0.0f;
    };

    static PanTargets computePanTargets (float pan, float ratio) noexcept;

    /** Sums the metering records waiting in the queue into one frame; nothing when no audio
        has been processed since the last call. Runs on the message thread. */
    std::optional<MeteringFrame> drainMeteringFrame();

    /** The frame that a sum of records gives (sequence and time stamp left at zero). */
    static MeteringFrame makeMeteringFrame (const MeteringBlock& total, float largestPeakLeft, float largestPeakRight);

    const MeteringFrame& getLatestMeteringFrame() const noexcept { return latestMeteringFrame; }

    /** The crossover frequency Bass Protect uses for a cutoff: at least 1 Hz, at most 2000 Hz
        and 0.45 times the sample rate. */
    static float limitCrossoverCutoff (float cutoffHz, float sampleRate) noexcept;

    /** The two coefficients of the Spotlight's split filters at a sample rate. */
    static std::pair<float, float> computeSpotlightCoefficients (double sampleRate) noexcept;

private:
    void handleCommand (const AstrelCommand& command, double nowMs);
    void takeTrackName (const juce::String& name, TrackNameSource source);
    void beginRemoteParameterGesture (std::uint64_t gestureId, std::uint32_t mask);
    void startTransition (const AstrelCommand& command, double nowMs);
    void stepTransition (double nowMs);
    void publishOwnStatus (double nowMs);
    void readBackOutputFlags();

    /** What a tick's commands and glides can change of what this instance saves. */
    struct SavedValuesAndName
    {
        std::array<float, AstrelParameters::count> values {};
        juce::String trackName;
        bool trackNameWasSetManually = false;
    };

    SavedValuesAndName savedValuesAndName() const;

    /** True when a tick changed what this instance saves in a way its host would not notice. */
    bool savedChangeEscapesTheHost (const SavedValuesAndName& before, const SavedValuesAndName& after) const;

    /** Tells the host that what this instance saves changed: hosts that only learn the
        plug-in's own parameter changes through their own controls (Ardour's LV2 hosting) or
        not at all (names, slots) would otherwise take the project for unchanged. */
    void tellHostTheSavedStateChanged();
    void refreshAudioTargetsFromParameters();

    bool takeStereoInput (juce::AudioBuffer<float>& buffer, int numSamples) const;
    void dropOverflowedBlock (juce::AudioBuffer<float>& buffer);
    void applyMuteOrMono (juce::AudioBuffer<float>& buffer, int numSamples) const;

    //==============================================================================
    /** The pan law's gains and the far channel's delay, gliding from block to block. The
        ramps it fills for a block also pan Bass Protect's high band. */
    class PanStage
    {
    public:
        static constexpr float maximumDelayMs = 1.8f;
        static constexpr float fullDepthAttenuationDb = -2.0f;
        static constexpr double rampMs = 20.0;

        /** Any thread: the position the gains and delays glide to. */
        void setPosition (float pan, float ratio) noexcept;

        void prepare (double sampleRate, int maximumBlockSize, float pan, float ratio);

        /** Forgets the full-band delay line's signal. */
        void reset();

        /** Takes up a new position and fills this block's gain and delay ramps. */
        void beginBlock (int numSamples);

        /** Pans the full band through its own delay line. */
        void process (juce::AudioBuffer<float>& buffer, int numSamples);

        /** Pans a signal through the given delay line with this block's ramps. */
        void process (juce::AudioBuffer<float>& buffer, PanDelayState& line, int numSamples);

    private:
        void takeUpPendingPosition() noexcept;
        void delay (juce::AudioBuffer<float>& buffer, PanDelayState& line, int numSamples) noexcept;

        PanDelayState fullBandLine;
        float sampleRate = 44100.0f;

        juce::SmoothedValue<float> gainLeftSmoothed { 0.0f };
        juce::SmoothedValue<float> gainRightSmoothed { 0.0f };
        juce::SmoothedValue<float> delayLeftMsSmoothed { 0.0f };
        juce::SmoothedValue<float> delayRightMsSmoothed { 0.0f };

        std::vector<float> gainLeftRamp, gainRightRamp, delayLeftMsRamp, delayRightMsRamp;
        std::array<bool, 4> rampIsConstant {};

        // The targets from setPosition, picked up by the audio thread when the version moves.
        std::atomic<float> pendingGainLeft { 0.0f }, pendingGainRight { 0.0f };
        std::atomic<float> pendingDelayLeftMs { 0.0f }, pendingDelayRightMs { 0.0f };
        std::atomic<std::uint32_t> pendingVersion { 0 };
        std::uint32_t appliedVersion = 0;
    };

    /** Bass Protect: a crossover whose low band stays where it is, optionally folded to mono,
        while the high band is panned. Fading it in or out crossfades with the plain pan path,
        so this stage runs one path or the other, or both. */
    class BassProtectStage
    {
    public:
        static constexpr float offAtOrBelowHz = 0.5f;
        static constexpr float minimumCutoffHz = 1.0f;
        static constexpr float maximumCutoffHz = 2000.0f;
        static constexpr float maximumCutoffPerSampleRate = 0.45f;
        static constexpr float retuneStepHz = 0.25f;
        static constexpr float initialCutoffHz = 120.0f;
        static constexpr double cutoffAndMonoRampMs = 30.0;
        static constexpr double onOffFadeMs = 40.0;

        /** Any thread: the cutoff (off at or below offAtOrBelowHz) and the mono bass switch. */
        void setCutoffHz (float cutoffHz) noexcept { cutoffHzTarget.store (cutoffHz); }
        void setMonoBass (bool on) noexcept { monoBassTarget.store (on ? 1.0f : 0.0f); }

        void prepare (double sampleRate, int maximumBlockSize);

        /** Forgets the crossover's and the high band's delay line's signal. */
        void reset();

        void process (juce::AudioBuffer<float>& buffer, int numSamples, PanStage& pan);

    private:
        float beginBlock (int numSamples);
        void split (const juce::AudioBuffer<float>& input,
                    juce::AudioBuffer<float>& output,
                    int numSamples,
                    float cutoffHz,
                    PanStage& pan);

        // Written by parameterChanged, which may run on any thread; read once per block.
        std::atomic<float> cutoffHzTarget { 0.0f };
        std::atomic<float> monoBassTarget { 0.0f };

        float sampleRate = 44100.0f;
        juce::SmoothedValue<float> cutoffSmoothed;
        juce::SmoothedValue<float> monoBassSmoothed;
        juce::SmoothedValue<float> mixSmoothed;

        juce::dsp::LinkwitzRileyFilter<float> crossover;
        float lastCrossoverCutoffHz = 0.0f;

        PanDelayState highBandLine;
        juce::AudioBuffer<float> lowBandBuffer { 2, 0 };
        juce::AudioBuffer<float> highBandBuffer { 2, 0 };
        juce::AudioBuffer<float> pannedBuffer { 2, 0 };
    };

    /** Spotlight: lifts the air band and cuts the far channel's highs, with two one-pole
        splits per channel. */
    class SpotlightStage
    {
    public:
        static constexpr double airCornerHz = 3200.0;
        static constexpr double highCornerHz = 1200.0;
        static constexpr double maximumCornerPerSampleRate = 0.45;
        static constexpr float airLiftDb = 8.0f;
        static constexpr float farHighCutDb = -50.0f;
        static constexpr double rampMs = 30.0;

        /** Any thread: the amount in percent and the pan it follows. */
        void setAmountPercent (float percent) noexcept { amountPercent.store (percent); }
        void setPan (float pan) noexcept { panTarget.store (pan); }

        void prepare (double sampleRate);

        /** Forgets the filters' signal. */
        void reset() noexcept;

        void process (juce::AudioBuffer<float>& buffer, int numSamples);

    private:
        void updateTargets();

        std::atomic<float> amountPercent { 0.0f };
        std::atomic<float> panTarget { 0.0f };

        juce::SmoothedValue<float> airGainSmoothed { 1.0f };
        juce::SmoothedValue<float> leftHighGainSmoothed { 1.0f };
        juce::SmoothedValue<float> rightHighGainSmoothed { 1.0f };
        float airStateLeft = 0.0f, airStateRight = 0.0f, highStateLeft = 0.0f, highStateRight = 0.0f;
        float airCoefficient = 0.0f, highCoefficient = 0.0f;
    };

    /** The gain trim, gliding to each new value. */
    class GainTrimStage
    {
    public:
        static constexpr double rampMs = 20.0;

        /** Any thread. */
        void setGainDb (float decibels) noexcept { gainDbTarget.store (decibels); }

        void prepare (double sampleRate);
        void process (juce::AudioBuffer<float>& buffer, int numSamples);

    private:
        std::atomic<float> gainDbTarget { 0.0f };
        juce::SmoothedValue<float> gainSmoothed { 1.0f };
    };

    /** Bypass: a short crossfade between the processed signal and the block's input, which it
        keeps at the start of the block. */
    class BypassStage
    {
    public:
        static constexpr double crossfadeMs = 6.0;

        /** Any thread. */
        void setBypassed (bool bypassed) noexcept { bypassTarget.store (bypassed ? 1.0f : 0.0f); }

        void prepare (double sampleRate, int maximumBlockSize);
        void keepDryInput (const juce::AudioBuffer<float>& buffer, int numSamples);
        void process (juce::AudioBuffer<float>& buffer, int numSamples);

    private:
        std::atomic<float> bypassTarget { 0.0f };
        juce::SmoothedValue<float> dryMixSmoothed;
        juce::AudioBuffer<float> dryBuffer { 2, 0 };
    };

    /** Measures each block into a record and queues it, without locks, for the message
        thread, which sums what is waiting into one frame. */
    class MeteringStage
    {
    public:
        static constexpr float peakLimit = 4.0f;

        /** The mid/side levels and the angle spread; false when the signal holds a NaN or
            an infinity. */
        static bool
        measureMidSide (const juce::AudioBuffer<float>& buffer, int numSamples, MeteringBlock& record) noexcept;

        /** The peaks, levels and cross product of the output. */
        static void
        measureOutput (const juce::AudioBuffer<float>& buffer, int numSamples, MeteringBlock& record) noexcept;

        /** Audio thread: queues a record; a full queue drops it. */
        void push (const MeteringBlock& record) noexcept;

        /** Message thread: the frame of everything waiting, or nothing. */
        std::optional<MeteringFrame> drain();

    private:
        MeteringBlock blocks[meteringCapacity];
        juce::AbstractFifo fifo { meteringCapacity };
        std::uint64_t nextSequence = 1;
    };

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;

    /** A parameter and its current plain value, looked up once, so that nothing after the
        constructor finds a parameter by its ID. */
    struct ParameterHandle
    {
        juce::RangedAudioParameter* parameter = nullptr;
        std::atomic<float>* value = nullptr;
    };

    using ParameterHandles = std::array<ParameterHandle, AstrelParameters::count>;

    static ParameterHandles findParameters (juce::AudioProcessorValueTreeState& state);
    const ParameterHandle& handle (AstrelParameters::Index parameter) const noexcept;
    /** Calls every parameter's listeners once, so that no later call of them allocates. */
    void warmUpParameterListeners();

    const ParameterHandles parameterHandles;

    juce::String pluginID;
    juce::String trackName { "Track" };

    std::atomic<bool> outputMono { false };
    std::atomic<bool> outputMuted { false };

    ParameterTransition activeTransition;
    std::map<std::uint64_t, std::uint32_t> remoteGestureMasks;

    // Host gestures opened per parameter by all remote gestures together, so that the host
    // always sees one begin and one end even when two gestures overlap on a parameter.
    std::array<int, AstrelParameters::count> openHostGestures {};

    std::uint64_t appliedCommandSequence = 0;
    std::uint64_t lastMirroredSlotsVersion = 0;
    bool trackNameWasSetManually = false;
    juce::String hostTrackName; // the host's latest name, kept while the user's name stands

    MeteringFrame latestMeteringFrame;

    juce::SharedResourcePointer<SharedStatusManager> sharedStatusManager;

    // Each stage takes its parameters through atomics that parameterChanged, which may run on
    // any thread, sets, and that the audio thread reads once per block.
    PanStage panStage;
    BassProtectStage bassProtectStage;
    SpotlightStage spotlightStage;
    GainTrimStage gainTrimStage;
    BypassStage bypassStage;
    MeteringStage meteringStage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AstrelAudioProcessor)
};
