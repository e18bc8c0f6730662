/*
 * Each plug-in instance uses this processor to build its parameters from the AstrelParameters
 * table, run a fixed chain of audio stages and meter its output, and to take part, through the
 * shared status manager, in the field of instances in the process. parameterChanged turns each
 * host-side change into an atomic target that a stage's smoothers take up at the start of the next
 * block. processBlock keeps a dry copy, runs pan (inside bass protection), spotlight, gain trim,
 * mute or mono and the bypass crossfade, then pushes a metering record into a FIFO. A 16 ms
 * message-thread timer runs runTick, which applies queued editor commands, steps a glide,
 * publishes status and the drained metering frame, and reads mute, solo and mono back. State is
 * saved as the framework's XML chunk with the ID, track name and wholefield slots added, and is
 * checked on load before it replaces the tree.
 */
#include "PluginProcessor.h"

#include "AstrelDsp.h"
#include "AstrelParameters.h"
#include "FloatCompare.h"
#include "JuceCompat.h"
#include "ParameterText.h"
#include "PluginEditor.h"
#include "TextChecks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <tuple>

namespace
{
    using Param = AstrelParameters::Index;

    // Toggles become bool parameters whose default is on from 0.5 upwards, so a default of 0.5
    // gives true and 0.49 gives false. Every other entry becomes a float parameter whose range,
    // step, skew, unit label and text conversion all come from the definition.
    std::unique_ptr<juce::RangedAudioParameter> makeParameter (const AstrelParameters::Definition& definition)
    {
        // Every parameter's ID carries version hint 1, which the framework passes on to the
        // plug-in formats that use one.
        const juce::ParameterID id { definition.id, 1 };

        if (definition.isToggle)
            return std::make_unique<juce::AudioParameterBool> (id, definition.name, definition.defaultValue >= 0.5f);

        // The label and the two text functions let a host show and accept values in the form the
        // definition writes them.
        auto attributes = juce::AudioParameterFloatAttributes()
                              .withLabel (definition.label)
                              .withStringFromValueFunction (definition.toText)
                              .withValueFromStringFunction (definition.fromText);

        return std::make_unique<juce::AudioParameterFloat> (id,
                                                            definition.name,
                                                            juce::NormalisableRange<float> { definition.minimum,
                                                                                             definition.maximum,
                                                                                             definition.interval,
                                                                                             definition.skew },
                                                            definition.defaultValue,
                                                            attributes);
    }
} // namespace

//==============================================================================
AstrelAudioProcessor::AstrelAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, "PARAMETERS", createParameterLayout())
    , parameterHandles (findParameters (parameters))
{
    // The processor listens to every table parameter so that parameterChanged can pass each new
    // value on to its audio stage.
    for (const auto& definition : AstrelParameters::table)
        parameters.addParameterListener (definition.id, this);

    warmUpParameterListeners();

    // The ID is reserved from a fresh UUID string, and the manager's answer becomes this
    // instance's ID. setStateInformation may later swap it for the ID a project saved.
    pluginID = sharedStatusManager->reserveUniquePluginID (juce::Uuid().toString());

    // This timer drives runTick on the message thread, at the same 16 ms rate as the editor's
    // refresh.
    startTimer (16);
}

AstrelAudioProcessor::~AstrelAudioProcessor()
{
    // The timer stops first, so that no tick runs while gestures, listeners and the status entry
    // are being taken down.
    stopTimer();

    // A gesture whose end never came (its editor went away mid-drag) is closed, so that the
    // host never keeps a parameter in a gesture.
    while (! remoteGestureMasks.empty())
        endRemoteParameterGesture (remoteGestureMasks.begin()->first);

    // This removes each listener the constructor added, walking the same table.
    for (const auto& definition : AstrelParameters::table)
        parameters.removeParameterListener (definition.id, this);

    // The status entry goes first so that the field no longer lists this instance; after that its
    // ID is released.
    sharedStatusManager->removeStatus (pluginID);
    sharedStatusManager->releasePluginID (pluginID);
}

// The constructor calls this once, after its own listeners are added and before the timer starts.
void AstrelAudioProcessor::warmUpParameterListeners()
{
    // Each parameter of the value tree state passes its changes on through a ListenerList.
    // JUCE 8's ListenerList (8.0.12 checked) allocates the list of its running calls on its
    // first call, which would otherwise be a host's first automation of that parameter, on the
    // audio thread; JUCE 7.0.5's keeps them on the stack and needs none of this. So each list is
    // called once here, with the value it already holds, before a host or an editor listens.
    for (auto* parameter : getParameters())
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
}

// The walk is in table order, so handles[i] belongs to table[i]. Each handle pairs the host
// parameter with the value tree state's atomic raw value, which can later be read without any
// string lookup. Every table ID exists in the state because createParameterLayout builds the
// layout from the same table.
AstrelAudioProcessor::ParameterHandles AstrelAudioProcessor::findParameters (juce::AudioProcessorValueTreeState& state)
{
    ParameterHandles handles;

    for (size_t i = 0; i < AstrelParameters::count; ++i)
        handles[i] = { state.getParameter (AstrelParameters::table[i].id),
                       state.getRawParameterValue (AstrelParameters::table[i].id) };

    return handles;
}

const AstrelAudioProcessor::ParameterHandle&
AstrelAudioProcessor::handle (AstrelParameters::Index parameter) const noexcept
{
    // The Index is used directly as an array position, so every Index value must be a table
    // position from 0 to count - 1.
    return parameterHandles[static_cast<size_t> (parameter)];
}

juce::AudioProcessorValueTreeState::ParameterLayout AstrelAudioProcessor::createParameterLayout()
{
    // One parameter per table entry, in table order. This is the order hosts see, and it is the
    // order findParameters relies on.
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& definition : AstrelParameters::table)
        layout.add (makeParameter (definition));

    return layout;
}

//==============================================================================
const juce::String AstrelAudioProcessor::getName() const
{
    return "Astrel";
}

double AstrelAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

bool AstrelAudioProcessor::acceptsMidi() const
{
    return false;
}

bool AstrelAudioProcessor::producesMidi() const
{
    return false;
}

bool AstrelAudioProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorEditor* AstrelAudioProcessor::createEditor()
{
    // The host owns the returned editor, which holds this processor by reference.
    return new AstrelAudioProcessorEditor (*this);
}

bool AstrelAudioProcessor::hasEditor() const
{
    return true;
}

int AstrelAudioProcessor::getNumPrograms()
{
    // Only one unnamed program exists, and the setters for it do nothing.
    return 1;
}

int AstrelAudioProcessor::getCurrentProgram()
{
    return 0;
}

void AstrelAudioProcessor::setCurrentProgram (int) {}

const juce::String AstrelAudioProcessor::getProgramName (int)
{
    return {};
}

void AstrelAudioProcessor::changeProgramName (int, const juce::String&) {}

bool AstrelAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // The output must be stereo, and the input may be mono or stereo; takeStereoInput widens mono
    // input. For example, mono in with stereo out passes, while stereo in with mono out is
    // refused.
    if (layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;

    const auto input = layouts.getMainInputChannelSet();
    return input == juce::AudioChannelSet::mono() || input == juce::AudioChannelSet::stereo();
}

//==============================================================================
float AstrelAudioProcessor::getPlainValue (const juce::String& parameterID) const
{
    Param parameter {};
    // An unknown ID reads as 0 instead of failing; findIndex fills parameter only when it returns
    // true.
    return AstrelParameters::findIndex (parameterID, parameter) ? getPlainValue (parameter) : 0.0f;
}

float AstrelAudioProcessor::getPlainValue (AstrelParameters::Index parameter) const noexcept
{
    // This reads the atomic that the value tree state keeps in plain units, not 0 to 1, so any
    // thread may call it without a lookup.
    return handle (parameter).value->load();
}

void AstrelAudioProcessor::setParameterPlainValue (const juce::String& parameterID, float plainValue)
{
    Param parameter {};

    // An unknown ID is ignored without notice.
    if (AstrelParameters::findIndex (parameterID, parameter))
        setParameterPlainValue (parameter, plainValue);
}

void AstrelAudioProcessor::setParameterPlainValue (AstrelParameters::Index parameter, float plainValue)
{
    // A NaN would silence the output and reach every editor; an infinity is no position.
    if (! std::isfinite (plainValue))
        return;

    // The value is clamped to the table's range for this parameter and converted to 0 to 1 by the
    // parameter's own range. It is then set with host notification, so the host and this
    // processor's parameterChanged both hear the change.
    auto& hostParameter = *handle (parameter).parameter;
    hostParameter.setValueNotifyingHost (
        hostParameter.getNormalisableRange().convertTo0to1 (AstrelParameters::clamp (parameter, plainValue)));
}

void AstrelAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // Hosts may automate on the audio thread, so nothing here may allocate: the ID is compared
    // with the table's and the values are read through pointers taken once.
    Param parameter {};

    if (! AstrelParameters::findIndex (parameterID, parameter))
        return;

    // Each case turns one parameter into a stage target. The stages store their targets in
    // atomics, and their smoothers take them up at the next block, so this call only stores
    // values.
    switch (parameter)
    {
        case Param::pan:
        case Param::ratio:
        {
            // Pan and ratio are both re-read from the raw values rather than taken from newValue,
            // so whichever of them changed, the pan stage gets the current pair. The spotlight
            // also takes pan, because its high cut follows which side the source is on.
            const auto panValue = getPlainValue (Param::pan);
            spotlightStage.setPan (panValue);
            panStage.setPosition (panValue, getPlainValue (Param::ratio));
            break;
        }

        case Param::sideLowCutHz:
            // newValue is already the plain value, here in hertz. The stage's own beginBlock
            // decides whether that cutoff turns the band off.
            bassProtectStage.setCutoffHz (newValue);
            break;

        case Param::monoBass:
            // Toggles arrive as 0 or 1; 0.5 splits them, the same split makeParameter uses for
            // defaults.
            bassProtectStage.setMonoBass (newValue >= 0.5f);
            break;

        case Param::spotlight:
            spotlightStage.setAmountPercent (newValue);
            break;

        case Param::gainTrimDb:
            gainTrimStage.setGainDb (newValue);
            break;

        case Param::bypass:
            bypassStage.setBypassed (newValue >= 0.5f);
            break;
    }
}

//==============================================================================
namespace
{
    int wholeSamples (double milliseconds, double sampleRate) noexcept
    {
        // This rounds down. At 44100 Hz, 30 ms gives floor(1323.0) = 1323 samples, and 0.01 ms
        // gives 0, which for a smoother means the value jumps with no ramp.
        return static_cast<int> (std::floor (milliseconds / 1000.0 * sampleRate));
    }

    void setBlockSize (juce::AudioBuffer<float>& buffer, int numSamples)
    {
        // The buffer is resized without keeping its content and without reallocating when its
        // storage already has room. That lets it follow each block's size on the audio thread once
        // prepareStereoBuffer has sized it to the maximum.
        if (buffer.getNumChannels() != 2 || buffer.getNumSamples() != numSamples)
            buffer.setSize (2, numSamples, false, false, true);
    }

    void prepareStereoBuffer (juce::AudioBuffer<float>& buffer, int maximumBlockSize)
    {
        // This runs from prepare, where allocating is allowed, and sizes the buffer to the largest
        // block; setBlockSize then shrinks or regrows it within that storage.
        if (buffer.getNumChannels() != 2 || buffer.getNumSamples() != maximumBlockSize)
            buffer.setSize (2, maximumBlockSize);

        buffer.clear();
    }

    /** Fills a ramp with the smoother's next values; true when they are all the same. */
    bool fillFromSmoother (juce::SmoothedValue<float>& smoother, float* destination, int numSamples) noexcept
    {
        // A smoother that holds still fills the ramp with one value and is not advanced. The
        // caller can then take its constant path.
        if (! smoother.isSmoothing())
        {
            std::fill (destination, destination + numSamples, smoother.getCurrentValue());
            return true;
        }

        for (int i = 0; i < numSamples; ++i)
            destination[i] = smoother.getNextValue();

        return false;
    }

    /** Copies between a block and a circular line, wrapping at the line's end. */
    void copyIntoLine (float* line, int length, int position, const float* source, int count) noexcept
    {
        // first is the number of samples that fit before the line's end, and the rest wrap to its
        // start. Example: length 10, position 8, count 5 puts 2 samples at 8 and 9 and 3 at 0 to
        // 2; count must not exceed length.
        const auto first = std::min (count, length - position);
        std::copy (source, source + first, line + position);
        std::copy (source + first, source + count, line);
    }

    void copyFromLine (const float* line, int length, int position, float* destination, int count) noexcept
    {
        // This mirrors copyIntoLine for reading: the samples from position up to the end come out
        // first, then the wrapped remainder from the line's start.
        const auto first = std::min (count, length - position);
        std::copy (line + position, line + position + first, destination);
        std::copy (line, line + (count - first), destination + first);
    }

    // A crossfade this close to one of its ends counts as there.
    constexpr float mixOffAtOrBelow = 0.0001f;
    constexpr float mixOnAtOrAbove = 0.9999f;

    bool isFullyOff (const juce::SmoothedValue<float>& smoother) noexcept
    {
        // Both the current value and the target must be at the end, so a fade still heading away
        // from the end is not treated as finished.
        return smoother.getCurrentValue() <= mixOffAtOrBelow && smoother.getTargetValue() <= mixOffAtOrBelow;
    }

    bool isFullyOn (const juce::SmoothedValue<float>& smoother) noexcept
    {
        return smoother.getCurrentValue() >= mixOnAtOrAbove && smoother.getTargetValue() >= mixOnAtOrAbove;
    }

    // The floor below which a level in decibels counts as silence.
    constexpr float minusInfinityDb = -100.0f;

    /** Moves a stereo block from one signal towards another by the smoother's next value per
        sample: out = from (1 - m) + to m. The output may be either input. */
    void crossfade (juce::AudioBuffer<float>& out,
                    const juce::AudioBuffer<float>& from,
                    const juce::AudioBuffer<float>& to,
                    juce::SmoothedValue<float>& mix,
                    int numSamples) noexcept
    {
        // All pointers are taken before the loop. Each sample index is read before it is written,
        // which is why out may be the same buffer as from or to.
        auto* left = out.getWritePointer (0);
        auto* right = out.getWritePointer (1);
        const auto* fromLeft = from.getReadPointer (0);
        const auto* fromRight = from.getReadPointer (1);
        const auto* toLeft = to.getReadPointer (0);
        const auto* toRight = to.getReadPointer (1);

        for (int i = 0; i < numSamples; ++i)
        {
            // The mix moves one smoother step per sample, so a block advances the fade by
            // numSamples steps.
            const auto m = mix.getNextValue();
            left[i] = fromLeft[i] * (1.0f - m) + toLeft[i] * m;
            right[i] = fromRight[i] * (1.0f - m) + toRight[i] * m;
        }
    }
} // namespace

void AstrelAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // A block size below 1 is taken as 1, so buffers and ramps are never sized to zero.
    const auto maximumBlockSize = std::max (1, maximumExpectedSamplesPerBlock);
    const auto panValue = getPlainValue (Param::pan);

    // Every stage takes the current raw parameter values here, so the first block starts at them
    // instead of ramping from values left over from an earlier run.
    panStage.prepare (sampleRate, maximumBlockSize, panValue, getPlainValue (Param::ratio));

    // The targets are set before each stage's prepare because those prepares read the stored
    // targets as their starting values, with no ramp.
    bassProtectStage.setCutoffHz (getPlainValue (Param::sideLowCutHz));
    bassProtectStage.setMonoBass (getPlainValue (Param::monoBass) >= 0.5f);
    bassProtectStage.prepare (sampleRate, maximumBlockSize);

    spotlightStage.setAmountPercent (getPlainValue (Param::spotlight));
    spotlightStage.setPan (panValue);
    spotlightStage.prepare (sampleRate);

    gainTrimStage.setGainDb (getPlainValue (Param::gainTrimDb));
    gainTrimStage.prepare (sampleRate);

    bypassStage.setBypassed (getPlainValue (Param::bypass) >= 0.5f);
    bypassStage.prepare (sampleRate, maximumBlockSize);
}

void AstrelAudioProcessor::releaseResources() {}

void AstrelAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();

    // An empty block is skipped completely, and no metering record is pushed for it.
    if (numSamples < 1)
        return;

    MeteringBlock record;
    record.numSamples = numSamples;

    // Any unsupported layout gives silence and pushes a record that carries only its sample count,
    // so the meter's sample total still follows the audio the host ran.
    if (! takeStereoInput (buffer, numSamples))
    {
        buffer.clear();
        meteringStage.push (record);
        return;
    }

    // The dry copy is taken after takeStereoInput has cleaned the input and before any stage, so
    // the bypass fades to the cleaned input.
    bypassStage.keepDryInput (buffer, numSamples);
    // Pan's per-sample ramps are filled once here. The bass protection stage then applies pan to
    // the whole signal or only to its high band, so pan is not run separately.
    panStage.beginBlock (numSamples);
    bassProtectStage.process (buffer, numSamples, panStage);
    spotlightStage.process (buffer, numSamples);
    gainTrimStage.process (buffer, numSamples);

    // The mid/side sums describe the processed signal, with non-finite samples counted as zero. A
    // non-finite sample also drops the block and restarts the filter and delay memory.
    if (! MeteringStage::measureMidSide (buffer, numSamples, record))
        dropOverflowedBlock (buffer);

    // Mute, mono and bypass come after the mid/side measure, so the mid/side sums leave them out.
    // The output measure after them gives the peaks and correlation of what leaves the plug-in.
    applyMuteOrMono (buffer, numSamples);
    bypassStage.process (buffer, numSamples);
    MeteringStage::measureOutput (buffer, numSamples, record);
    // A full FIFO drops this record instead of waiting (see push).
    meteringStage.push (record);
}

void AstrelAudioProcessor::dropOverflowedBlock (juce::AudioBuffer<float>& buffer)
{
    // The processed signal overflowed (an input near the float limit): drop this block's
    // processed audio and start the filters and delay lines afresh.
    buffer.clear();
    // Only stages that hold filter or delay memory are reset; every smoother keeps its position,
    // and the gain trim and bypass are left as they are.
    bassProtectStage.reset();
    panStage.reset();
    spotlightStage.reset();
}

bool AstrelAudioProcessor::takeStereoInput (juce::AudioBuffer<float>& buffer, int numSamples) const
{
    // This returns false for anything other than a stereo output buffer fed by one or two inputs.
    // With one input, left is copied into right first, so every later stage sees a stereo pair.
    const auto numInputs = getTotalNumInputChannels();
    const bool stereoBuffer = buffer.getNumChannels() >= 2 && getTotalNumOutputChannels() == 2;

    if (stereoBuffer && numInputs == 1)
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);
    else if (! stereoBuffer || numInputs != 2)
        return false;

    // A NaN or infinity from upstream would lock up the filters and delay lines; such samples
    // are taken as silence so that nothing downstream ever sees them.
    for (int channel = 0; channel < 2; ++channel)
        if (! AstrelDsp::allFinite (buffer.getReadPointer (channel), numSamples))
            AstrelDsp::replaceNonFinite (buffer.getWritePointer (channel), numSamples);

    // By this point both channels hold only finite samples.
    return true;
}

void AstrelAudioProcessor::applyMuteOrMono (juce::AudioBuffer<float>& buffer, int numSamples) const
{
    // Mute outranks mono. Both flags are atomics that readBackOutputFlags writes from the message
    // thread.
    if (outputMuted.load())
    {
        // A buffer already marked as cleared is not cleared again.
        if (! buffer.hasBeenCleared())
            buffer.clear();

        return;
    }

    if (! outputMono.load())
        return;

    // Mono writes the mean into both channels: left 1.0 and right -1.0 give 0 in both, and left
    // 0.8 and right 0.2 give 0.5.
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);

    // Halving first cannot overflow, even for samples near the float limit.
    for (int i = 0; i < numSamples; ++i)
        left[i] = right[i] = left[i] * 0.5f + right[i] * 0.5f;
}

//==============================================================================
void AstrelAudioProcessor::PanDelayState::prepare (int maximumBlockSize, float sampleRate)
{
    // The line holds one whole block plus the delay room, so a block written in and its delayed
    // samples read back fit together; at 48000 Hz each millisecond of room adds 48 samples.
    const auto length = maximumBlockSize + static_cast<int> (delayRoomMs / 1000.0 * static_cast<double> (sampleRate));

    // The line is reallocated only when its length changes; reset then clears it and rewinds the
    // write position.
    if (buffer.getNumChannels() != 2 || buffer.getNumSamples() != length)
        buffer.setSize (2, length);

    reset();
}

void AstrelAudioProcessor::PanDelayState::reset()
{
    // The clear is skipped while the buffer is still flagged as clear; delay sets the flag off
    // after each write.
    if (! buffer.hasBeenCleared())
        buffer.clear();

    writePosition = 0;
}

AstrelAudioProcessor::PanTargets AstrelAudioProcessor::computePanTargets (float pan, float ratio) noexcept
{
    // The sine/cosine law's centre sits at 1 - sqrt (1/2) below unity; the normaliser lifts it
    // back in proportion to how near the source is.
    constexpr float quarterTurn = 1.5707964f;
    constexpr float centreDip = 0.2928932f;

    // Pan p and ratio d are clamped to their table ranges first. For p from -1 to 1, the angle
    // below runs from 0 to a quarter turn.
    const auto p = AstrelParameters::clamp (Param::pan, pan);
    const auto d = AstrelParameters::clamp (Param::ratio, ratio);

    // At the centre, p = 0, the angle is an eighth of a turn and s = c = 0.70711.
    const auto angle = (p + 1.0f) * quarterTurn * 0.5f;
    const auto s = std::sin (angle);
    const auto c = std::cos (angle);

    // At d = 0 the normaliser is 1 / (1 - 0.2929) = 1.4142, so the centre gains are 0.70711 x
    // 1.4142 = 1 and hard left (c = 1) gives 1.414 on the left and 0 on the right. At d = 1 the
    // normaliser is 1, and the depth attenuation is the full attenuation in decibels.
    const auto normaliser = 1.0f / (1.0f - centreDip * (1.0f - d));
    const auto depthAttenuation = std::pow (10.0f, (PanStage::fullDepthAttenuationDb * d) / 20.0f);

    // Rounding leaves the centre gains a few parts in ten million short of unity; snapping
    // them keeps the default position bit-transparent, so it nulls against the input.
    const auto snapToUnity = [] (float gain) { return std::abs (gain - 1.0f) < 1.0e-6f ? 1.0f : gain; };

    PanTargets targets;
    // d blends each gain from the sine/cosine pair at d = 0 to 1 at d = 1. At d = 1 both channels
    // get the same gain, the depth attenuation, and position comes only from the delay.
    targets.gainLeft = snapToUnity (((c - 1.0f) * (1.0f - d) + 1.0f) * normaliser * depthAttenuation);
    targets.gainRight = snapToUnity (((s - 1.0f) * (1.0f - d) + 1.0f) * normaliser * depthAttenuation);
    // Only the channel away from the pan side is delayed, in proportion to p and d. For p = 0.5
    // and d = 1, the left channel gets half of maximumDelayMs and the right gets none; for p = 0
    // or d = 0 neither is delayed.
    targets.delayLeftMs = p > 0.0f ? PanStage::maximumDelayMs * p * d : 0.0f;
    targets.delayRightMs = p < 0.0f ? -PanStage::maximumDelayMs * p * d : 0.0f;
    return targets;
}

void AstrelAudioProcessor::PanStage::setPosition (float pan, float ratio) noexcept
{
    const auto targets = computePanTargets (pan, ratio);

    // The four stores are relaxed and the version bump is a release, so an audio thread that
    // acquires the new version also sees these four values.
    pendingGainLeft.store (targets.gainLeft, std::memory_order_relaxed);
    pendingGainRight.store (targets.gainRight, std::memory_order_relaxed);
    pendingDelayLeftMs.store (targets.delayLeftMs, std::memory_order_relaxed);
    pendingDelayRightMs.store (targets.delayRightMs, std::memory_order_relaxed);
    pendingVersion.fetch_add (1, std::memory_order_release);
}

void AstrelAudioProcessor::PanStage::takeUpPendingPosition() noexcept
{
    // The smoothers are re-targeted only when the version has moved, not on every block.
    // appliedVersion is touched only here, on the audio side.
    const auto version = pendingVersion.load (std::memory_order_acquire);

    if (version == appliedVersion)
        return;

    appliedVersion = version;
    gainLeftSmoothed.setTargetValue (pendingGainLeft.load (std::memory_order_relaxed));
    gainRightSmoothed.setTargetValue (pendingGainRight.load (std::memory_order_relaxed));
    delayLeftMsSmoothed.setTargetValue (pendingDelayLeftMs.load (std::memory_order_relaxed));
    delayRightMsSmoothed.setTargetValue (pendingDelayRightMs.load (std::memory_order_relaxed));
}

void AstrelAudioProcessor::PanStage::prepare (double newSampleRate, int maximumBlockSize, float pan, float ratio)
{
    sampleRate = static_cast<float> (newSampleRate);
    fullBandLine.prepare (maximumBlockSize, sampleRate);

    // Targets set while no audio ran take effect at once: before the first prepare the ramp
    // has no length, and at a later prepare the reset below makes them the current values.
    takeUpPendingPosition();

    // The ramp length comes from rampMs at the new rate and is shared by all four smoothers.
    const auto rampLength = wholeSamples (rampMs, newSampleRate);

    // Resetting a smoother to a new length also makes its current value equal to its target, so
    // the targets just taken up become the starting point.
    for (auto* smoother : { &gainLeftSmoothed, &gainRightSmoothed, &delayLeftMsSmoothed, &delayRightMsSmoothed })
        smoother->reset (rampLength);

    // The prepare-time pan and ratio are then set and taken up as targets, ramping from the values
    // just snapped if they differ.
    setPosition (pan, ratio);
    takeUpPendingPosition();

    // Sizing the ramps to the largest block here means beginBlock normally never has to grow them.
    for (auto* ramp : { &gainLeftRamp, &gainRightRamp, &delayLeftMsRamp, &delayRightMsRamp })
        ramp->assign (static_cast<size_t> (maximumBlockSize), 0.0f);
}

void AstrelAudioProcessor::PanStage::reset()
{
    fullBandLine.reset();
}

void AstrelAudioProcessor::PanStage::beginBlock (int numSamples)
{
    takeUpPendingPosition();

    // Only a block larger than prepare announced grows the ramps, and that growth allocates.
    if (static_cast<int> (gainLeftRamp.size()) < numSamples)
        for (auto* ramp : { &gainLeftRamp, &gainRightRamp, &delayLeftMsRamp, &delayRightMsRamp })
            ramp->resize (static_cast<size_t> (numSamples));

    // The positions in rampIsConstant are fixed: 0 and 1 are the left and right gains, 2 and 3 the
    // left and right delays. process and delay read them by these positions.
    rampIsConstant[0] = fillFromSmoother (gainLeftSmoothed, gainLeftRamp.data(), numSamples);
    rampIsConstant[1] = fillFromSmoother (gainRightSmoothed, gainRightRamp.data(), numSamples);
    rampIsConstant[2] = fillFromSmoother (delayLeftMsSmoothed, delayLeftMsRamp.data(), numSamples);
    rampIsConstant[3] = fillFromSmoother (delayRightMsSmoothed, delayRightMsRamp.data(), numSamples);
}

void AstrelAudioProcessor::PanStage::process (juce::AudioBuffer<float>& buffer, int numSamples)
{
    // The whole-band path uses fullBandLine, while bass protection passes its own highBandLine, so
    // the two paths keep separate delay memory.
    process (buffer, fullBandLine, numSamples);
}

void AstrelAudioProcessor::PanStage::process (juce::AudioBuffer<float>& buffer, PanDelayState& state, int numSamples)
{
    if (buffer.getNumChannels() < 2)
        return;

    const float* gains[] = { gainLeftRamp.data(), gainRightRamp.data() };

    for (int channel = 0; channel < 2; ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);
        const auto* gain = gains[channel];

        // A ramping gain multiplies sample by sample. A steady gain of exactly 1, which
        // snapToUnity makes of the centre, skips the multiply so that the default position passes
        // bit for bit.
        if (! rampIsConstant[(size_t) channel])
            juce::FloatVectorOperations::multiply (samples, gain, numSamples);
        else if (! FloatCompare::exactlyEqual (gain[0], 1.0f))
            juce::FloatVectorOperations::multiply (samples, gain[0], numSamples);
    }

    delay (buffer, state, numSamples);
}

void AstrelAudioProcessor::PanStage::delay (juce::AudioBuffer<float>& buffer,
                                            PanDelayState& state,
                                            int numSamples) noexcept
{
    // A line of length 0 has not been prepared, so the block passes on with only its gains
    // applied.
    const auto length = state.buffer.getNumSamples();

    if (length == 0)
        return;

    const float* delays[] = { delayLeftMsRamp.data(), delayRightMsRamp.data() };
    const auto writeStart = state.writePosition;
    // Delays are cut to whole samples. At 48000 Hz there are 48 samples per ms, so 0.51 ms gives
    // 24.48, truncated to 24.
    const auto samplesPerMs = 0.001f * sampleRate;

    for (int channel = 0; channel < 2; ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);
        auto* line = state.buffer.getWritePointer (channel);
        const auto* delayMs = delays[channel];

        // Writing each sample before reading its delayed one is, for a delay that holds still
        // over the block, the same as writing the whole block and then reading it back, as
        // long as the block and the delay fit in the line together.
        const auto steadyDelay = static_cast<int> (delayMs[0] * samplesPerMs);

        // The fast path needs a delay that holds still for the whole block and room in the line
        // for the block plus the delay. Example: length 600, block 512, delay 40 gives 552 < 600,
        // so the fast path runs.
        if (rampIsConstant[(size_t) channel + 2] && numSamples + steadyDelay < length)
        {
            copyIntoLine (line, length, writeStart, samples, numSamples);

            // Reading starts steadyDelay samples before the block's first write, wrapping as
            // needed: with writeStart 5, delay 40 and length 600 it starts at (5 - 40 + 600) % 600
            // = 565. With no delay, the samples are already in place.
            if (steadyDelay > 0)
                copyFromLine (line, length, (writeStart - steadyDelay + length) % length, samples, numSamples);

            continue;
        }

        // A moving delay, or one too long for the fast path, writes and reads one sample at a
        // time.
        auto write = writeStart;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto delay = static_cast<int> (delayMs[i] * samplesPerMs);
            line[write] = samples[i];

            // A single wrap is enough only while each delay is shorter than the line.
            auto read = write - delay;
            if (read < 0)
                read += length;

            samples[i] = line[read];

            if (++write == length)
                write = 0;
        }
    }

    // The line now holds signal: note it so that the next reset clears it.
    state.buffer.setNotClear();
    // The write position moves on by the block's length, modulo the line's length, and is shared
    // by both channels.
    state.writePosition = (writeStart + numSamples) % length;
}

//==============================================================================
float AstrelAudioProcessor::limitCrossoverCutoff (float cutoffHz, float sampleRate) noexcept
{
    using Stage = BassProtectStage;

    // A cutoff below the minimum gives the minimum. Any other cutoff gives the smallest of itself,
    // the fixed maximum and a fixed fraction of the sample rate, which keeps the crossover below
    // the top of the band at low rates.
    return cutoffHz < Stage::minimumCutoffHz
               ? Stage::minimumCutoffHz
               : std::min ({ cutoffHz, Stage::maximumCutoffHz, Stage::maximumCutoffPerSampleRate * sampleRate });
}

void AstrelAudioProcessor::BassProtectStage::prepare (double newSampleRate, int maximumBlockSize)
{
    sampleRate = static_cast<float> (newSampleRate);
    highBandLine.prepare (maximumBlockSize, sampleRate);

    // The smoothers start at the stored targets with no ramp, so preparing never produces an
    // audible sweep.
    const auto cutoffHz = cutoffHzTarget.load();
    const auto rampLength = wholeSamples (cutoffAndMonoRampMs, newSampleRate);
    cutoffSmoothed.reset (rampLength);
    cutoffSmoothed.setCurrentAndTargetValue (cutoffHz);
    monoBassSmoothed.reset (rampLength);
    monoBassSmoothed.setCurrentAndTargetValue (monoBassTarget.load());
    mixSmoothed.reset (wholeSamples (onOffFadeMs, newSampleRate));
    // The mix starts fully on or fully off depending on whether the cutoff is above
    // offAtOrBelowHz, so a project that loads with the band off does not fade in.
    mixSmoothed.setCurrentAndTargetValue (cutoffHz > offAtOrBelowHz ? 1.0f : 0.0f);

    for (auto* buffer : { &lowBandBuffer, &highBandBuffer, &pannedBuffer })
        prepareStereoBuffer (*buffer, maximumBlockSize);

    // The crossover is prepared for the largest block and two channels.
    crossover.prepare ({ newSampleRate, static_cast<juce::uint32> (maximumBlockSize), 2 });
    crossover.setCutoffFrequency (initialCutoffHz);
    // Setting the last cutoff to 0 makes split's first comparison against 0, so the first cutoff
    // more than retuneStepHz from 0 retunes the crossover.
    lastCrossoverCutoffHz = 0.0f;
}

void AstrelAudioProcessor::BassProtectStage::reset()
{
    // reset clears the crossover's filter memory and the high band's delay line, and zeroing the
    // last cutoff makes the next split retune.
    crossover.reset();
    highBandLine.reset();
    lastCrossoverCutoffHz = 0.0f;
}

float AstrelAudioProcessor::BassProtectStage::beginBlock (int numSamples)
{
    cutoffSmoothed.setTargetValue (cutoffHzTarget.load());
    monoBassSmoothed.setTargetValue (monoBassTarget.load());

    // On or off is decided from the target, not the ramping value, so turning the band off starts
    // the fade at once even while the cutoff is still gliding down.
    const bool on = cutoffSmoothed.getTargetValue() > offAtOrBelowHz;
    mixSmoothed.setTargetValue (on ? 1.0f : 0.0f);

    // The crossover moves once per block.
    const auto blockCutoffHz = cutoffSmoothed.getNextValue();
    cutoffSmoothed.skip (numSamples - 1);

    return blockCutoffHz;
}

void AstrelAudioProcessor::BassProtectStage::process (juce::AudioBuffer<float>& buffer, int numSamples, PanStage& pan)
{
    const auto blockCutoffHz = beginBlock (numSamples);
    // While the band is off or fading out, the crossover still needs a valid cutoff, and
    // minimumCutoffHz is used.
    const auto cutoffHz = blockCutoffHz > offAtOrBelowHz ? blockCutoffHz : minimumCutoffHz;

    if (isFullyOff (mixSmoothed))
    {
        // While fully off, the mono-bass smoother jumps to its target, so no stale ramp plays when
        // the band comes back. Pan then runs on the whole signal with no split.
        monoBassSmoothed.setCurrentAndTargetValue (monoBassSmoothed.getTargetValue());
        pan.process (buffer, numSamples);
        return;
    }

    if (isFullyOn (mixSmoothed))
    {
        // Fully on: the split works in place on the buffer, and pan reaches only the high band.
        mixSmoothed.setCurrentAndTargetValue (1.0f);
        split (buffer, buffer, numSamples, cutoffHz, pan);
        return;
    }

    // During a fade, a panned copy of the whole signal is made, the buffer is split in place, and
    // the crossfade goes from the panned copy to the split by the mix.
    setBlockSize (pannedBuffer, numSamples);

    for (int channel = 0; channel < 2; ++channel)
        pannedBuffer.copyFrom (channel, 0, buffer, channel, 0, numSamples);

    pan.process (pannedBuffer, numSamples);
    split (buffer, buffer, numSamples, cutoffHz, pan);
    crossfade (buffer, pannedBuffer, buffer, mixSmoothed, numSamples);

    // A fade that has reached off resets the crossover and high line, so a later fade-in starts
    // from rest. One that has reached on resets the whole-band pan line, which then goes unused.
    if (isFullyOff (mixSmoothed))
    {
        mixSmoothed.setCurrentAndTargetValue (0.0f);
        reset();
    }

    if (isFullyOn (mixSmoothed))
    {
        mixSmoothed.setCurrentAndTargetValue (1.0f);
        pan.reset();
    }
}

void AstrelAudioProcessor::BassProtectStage::split (const juce::AudioBuffer<float>& input,
                                                    juce::AudioBuffer<float>& output,
                                                    int numSamples,
                                                    float cutoffHz,
                                                    PanStage& pan)
{
    if (input.getNumChannels() < 2 || output.getNumChannels() < 2)
        return;

    // The cutoff is limited for this sample rate before it is compared or set.
    const auto cutoff = limitCrossoverCutoff (cutoffHz, sampleRate);

    // The crossover is retuned only on moves larger than retuneStepHz, so a gliding cutoff does
    // not recompute coefficients on every block.
    if (std::abs (cutoff - lastCrossoverCutoffHz) > retuneStepHz)
    {
        crossover.setCutoffFrequency (cutoff);
        lastCrossoverCutoffHz = cutoff;
    }

    setBlockSize (lowBandBuffer, numSamples);
    setBlockSize (highBandBuffer, numSamples);

    // The channels are independent; splitting them side by side lets their filter chains
    // overlap in the processor.
    const auto* inLeft = input.getReadPointer (0);
    const auto* inRight = input.getReadPointer (1);
    auto* lowLeft = lowBandBuffer.getWritePointer (0);
    auto* lowRight = lowBandBuffer.getWritePointer (1);
    auto* highLeft = highBandBuffer.getWritePointer (0);
    auto* highRight = highBandBuffer.getWritePointer (1);

    for (int i = 0; i < numSamples; ++i)
    {
        // Each call writes one sample each of the low and high bands for its channel.
        crossover.processSample (0, inLeft[i], lowLeft[i], highLeft[i]);
        crossover.processSample (1, inRight[i], lowRight[i], highRight[i]);
    }

    // snapToZero is called once per block on the crossover's filter state.
    crossover.snapToZero();
    // Only the high band gets pan's gains and delays, so no pan delay or gain applies below the
    // cutoff.
    pan.process (highBandBuffer, highBandLine, numSamples);

    // The output is the same buffer as the input in both calls here, so it is resized only when
    // its size differs.
    if (output.getNumSamples() != numSamples)
        setBlockSize (output, numSamples);

    auto* outLeft = output.getWritePointer (0);
    auto* outRight = output.getWritePointer (1);

    for (int i = 0; i < numSamples; ++i)
    {
        // mono blends each low sample towards the mean of the two low channels. Example: low left
        // 0.4, low right 0.0, mono 0.5 give a middle of 0.2 and a left of 0.4 + (0.2 - 0.4) x 0.5
        // = 0.3, plus the high band.
        const auto mono = monoBassSmoothed.getNextValue();
        const auto middle = (lowLeft[i] + lowRight[i]) * 0.5f;
        outLeft[i] = lowLeft[i] + (middle - lowLeft[i]) * mono + highLeft[i];
        outRight[i] = lowRight[i] + (middle - lowRight[i]) * mono + highRight[i];
    }
}

//==============================================================================
namespace
{
    // The trapezoidal one-pole split: v = (x - z) G, low = z + v, z' = low + v, and the
    // split's output low + gain (x - low). It is written as z' = z (1 - 2G) + 2G x and
    // x + (gain - 1) (x - low) so that the state's feedback path is one multiply-add long and
    // a gain of 1 returns x exactly.
    struct SplitFilter
    {
        // g is G, and the other three are the constants that process needs, computed once from it;
        // the caller owns each channel's state z.
        float g, keep, feed, feedBack;

        explicit SplitFilter (float coefficient) noexcept
            : g (coefficient)
            , keep (1.0f - coefficient)
            , feed (2.0f * coefficient)
            , feedBack (1.0f - 2.0f * coefficient)
        {
        }

        float process (float x, float& state, float gain) const noexcept
        {
            // low is z (1 - G) + G x, which is z + v from the form above.
            const auto low = state * keep + g * x;
            state = state * feedBack + feed * x;
            return x + (gain - 1.0f) * (x - low);
        }
    };
} // namespace

std::pair<float, float> AstrelAudioProcessor::computeSpotlightCoefficients (double sampleRate) noexcept
{
    const auto coefficientFor = [sampleRate] (double cornerHz) {
        // The corner is capped at a fixed fraction of the sample rate, because tan grows without
        // bound as the corner nears half the rate.
        const auto corner = std::min (SpotlightStage::maximumCornerPerSampleRate * sampleRate, cornerHz);
        // g = tan(pi f / fs) and the coefficient is G = g / (1 + g). For a corner at a quarter of
        // the rate, tan(pi / 4) = 1, so G = 0.5.
        const auto g = std::tan (static_cast<float> (juce::MathConstants<double>::pi * corner / sampleRate));
        return g / (1.0f + g);
    };

    // The pair is returned as (air coefficient, high coefficient), the order prepare unpacks it
    // in.
    return { coefficientFor (SpotlightStage::airCornerHz), coefficientFor (SpotlightStage::highCornerHz) };
}

void AstrelAudioProcessor::SpotlightStage::prepare (double sampleRate)
{
    // All three gain smoothers share one ramp length at this rate.
    const auto rampLength = wholeSamples (rampMs, sampleRate);

    for (auto* smoother : { &airGainSmoothed, &leftHighGainSmoothed, &rightHighGainSmoothed })
        smoother->reset (rampLength);

    // The targets are computed from the stored amount and pan and then made current, so preparing
    // starts at the present setting with no ramp.
    updateTargets();

    for (auto* smoother : { &airGainSmoothed, &leftHighGainSmoothed, &rightHighGainSmoothed })
        smoother->setCurrentAndTargetValue (smoother->getTargetValue());

    // The filter states are cleared before the coefficients for the new rate are set.
    reset();
    std::tie (airCoefficient, highCoefficient) = computeSpotlightCoefficients (sampleRate);
}

void AstrelAudioProcessor::SpotlightStage::updateTargets()
{
    const auto percent = amountPercent.load();
    // Percent maps to 0 to 1 and is clamped: 50 gives 0.5, -5 gives 0 and 150 gives 1.
    const auto amount = percent < 0.0f ? 0.0f : (percent > 100.0f ? 1.0f : 0.01f * percent);
    const auto pan = AstrelParameters::clamp (Param::pan, panTarget.load());

    // The air lift grows with the amount; a gain for a level at or below -100 dB is 0.
    airGainSmoothed.setTargetValue (juce::Decibels::decibelsToGain (airLiftDb * amount, minusInfinityDb));
    // A positive pan cuts the left channel's highs and a negative pan cuts the right's, in
    // proportion to both amount and pan. Example: pan 0.5 at full amount gives the left
    // farHighCutDb x 0.5 and the right 0 dB.
    leftHighGainSmoothed.setTargetValue (
        juce::Decibels::decibelsToGain (farHighCutDb * amount * std::max (pan, 0.0f), minusInfinityDb));
    rightHighGainSmoothed.setTargetValue (
        juce::Decibels::decibelsToGain (farHighCutDb * amount * std::max (-pan, 0.0f), minusInfinityDb));
}

void AstrelAudioProcessor::SpotlightStage::reset() noexcept
{
    airStateLeft = airStateRight = highStateLeft = highStateRight = 0.0f;
}

void AstrelAudioProcessor::SpotlightStage::process (juce::AudioBuffer<float>& buffer, int numSamples)
{
    // The targets are refreshed from the atomics at each block, before the channel check.
    updateTargets();

    if (buffer.getNumChannels() < 2)
        return;

    const auto isNeutral = [] (const juce::SmoothedValue<float>& smoother) {
        return ! smoother.isSmoothing() && FloatCompare::exactlyEqual (smoother.getCurrentValue(), 1.0f);
    };

    // With every gain at exactly 1 each split returns its input bit for bit, so the filters
    // are not run. They restart from rest when the Spotlight comes back; its gains then
    // leave 1 over 30 ms, so the restart is far below audibility.
    if (isNeutral (airGainSmoothed) && isNeutral (leftHighGainSmoothed) && isNeutral (rightHighGainSmoothed))
    {
        reset();
        return;
    }

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);

    const SplitFilter airSplit (airCoefficient), highSplit (highCoefficient);
    // The states are copied into locals for the loop and written back after it.
    auto airLeft = airStateLeft, airRight = airStateRight, highLeft = highStateLeft, highRight = highStateRight;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto air = airGainSmoothed.getNextValue();
        const auto leftHigh = leftHighGainSmoothed.getNextValue();
        const auto rightHigh = rightHighGainSmoothed.getNextValue();

        // The air split runs before the high split in each channel; both channels share the air
        // gain, and each has its own high gain.
        left[i] = highSplit.process (airSplit.process (left[i], airLeft, air), highLeft, leftHigh);
        right[i] = highSplit.process (airSplit.process (right[i], airRight, air), highRight, rightHigh);
    }

    // States this small would only decay through denormals.
    const auto flush = [] (float state) noexcept { return std::abs (state) < 1.0e-20f ? 0.0f : state; };
    // The flushed states become the start of the next block.
    airStateLeft = flush (airLeft);
    airStateRight = flush (airRight);
    highStateLeft = flush (highLeft);
    highStateRight = flush (highRight);
}

//==============================================================================
void AstrelAudioProcessor::GainTrimStage::prepare (double sampleRate)
{
    // The trim starts at its stored target with no ramp.
    gainSmoothed.reset (wholeSamples (rampMs, sampleRate));
    gainSmoothed.setCurrentAndTargetValue (juce::Decibels::decibelsToGain (gainDbTarget.load(), minusInfinityDb));
}

void AstrelAudioProcessor::GainTrimStage::process (juce::AudioBuffer<float>& buffer, int numSamples)
{
    // The decibels are clamped to the table's range at every block before being converted to gain.
    const auto decibels = AstrelParameters::clamp (Param::gainTrimDb, gainDbTarget.load());
    gainSmoothed.setTargetValue (juce::Decibels::decibelsToGain (decibels, minusInfinityDb));

    // A steady gain multiplies whole channels at once, and a gain of exactly 1 skips the work so
    // the signal passes bit for bit.
    if (! gainSmoothed.isSmoothing())
    {
        const auto gain = gainSmoothed.getCurrentValue();

        if (! FloatCompare::exactlyEqual (gain, 1.0f))
            for (int channel = 0; channel < 2; ++channel)
                juce::FloatVectorOperations::multiply (buffer.getWritePointer (channel), gain, numSamples);

        return;
    }

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);

    // While ramping, both channels share one smoother step per sample.
    for (int i = 0; i < numSamples; ++i)
    {
        const auto gain = gainSmoothed.getNextValue();
        left[i] *= gain;
        right[i] *= gain;
    }
}

//==============================================================================
void AstrelAudioProcessor::BypassStage::prepare (double sampleRate, int maximumBlockSize)
{
    // A dry mix of 1 means fully bypassed, and it starts at the stored target with no fade.
    dryMixSmoothed.reset (wholeSamples (crossfadeMs, sampleRate));
    dryMixSmoothed.setCurrentAndTargetValue (bypassTarget.load());
    prepareStereoBuffer (dryBuffer, maximumBlockSize);
}

void AstrelAudioProcessor::BypassStage::keepDryInput (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    // The dry copy is fitted to this block's length before both channels are copied in.
    setBlockSize (dryBuffer, numSamples);
    dryBuffer.copyFrom (0, 0, buffer, 0, 0, numSamples);
    dryBuffer.copyFrom (1, 0, buffer, 1, 0, numSamples);
}

void AstrelAudioProcessor::BypassStage::process (juce::AudioBuffer<float>& buffer, int numSamples)
{
    dryMixSmoothed.setTargetValue (bypassTarget.load());

    // Fully off keeps the processed signal untouched and snaps the mix to exactly 0.
    if (isFullyOff (dryMixSmoothed))
    {
        dryMixSmoothed.setCurrentAndTargetValue (0.0f);
        return;
    }

    // Fully on replaces the processed signal with the dry copy.
    if (isFullyOn (dryMixSmoothed))
    {
        for (int channel = 0; channel < 2; ++channel)
            buffer.copyFrom (channel, 0, dryBuffer, channel, 0, numSamples);

        dryMixSmoothed.setCurrentAndTargetValue (1.0f);
        return;
    }

    // Otherwise the output fades from processed to dry by the mix, which is snapped to its end
    // once it arrives there.
    crossfade (buffer, buffer, dryBuffer, dryMixSmoothed, numSamples);

    if (isFullyOff (dryMixSmoothed))
        dryMixSmoothed.setCurrentAndTargetValue (0.0f);
    else if (isFullyOn (dryMixSmoothed))
        dryMixSmoothed.setCurrentAndTargetValue (1.0f);
}

//==============================================================================
namespace
{
    // Sums run over chunks of this many samples held on the stack.
    constexpr int meteringChunk = 128;
} // namespace

bool AstrelAudioProcessor::MeteringStage::measureMidSide (const juce::AudioBuffer<float>& buffer,
                                                          int numSamples,
                                                          MeteringBlock& record) noexcept
{
    constexpr int chunk = meteringChunk;
    // Fixed 128-entry stack arrays keep the audio thread free of allocation, and the block is
    // summed chunk by chunk.
    double midSquared[chunk], sideSquared[chunk], angles[chunk], anglesSquared[chunk];
    float midMagnitude[chunk], sideMagnitude[chunk];

    const auto* left = buffer.getReadPointer (0);
    const auto* right = buffer.getReadPointer (1);
    std::uint32_t anyNonFinite = 0;
    // All four sums start from zero, so a record holds only this block's sums.
    record.sumMidSquared = record.sumSideSquared = record.sumAngle = record.sumAngleSquared = 0.0;

    for (int start = 0; start < numSamples; start += chunk)
    {
        const auto count = std::min (chunk, numSamples - start);

        for (int i = 0; i < count; ++i)
        {
            const auto rawLeft = left[start + i];
            const auto rawRight = right[start + i];
            // Any NaN or infinity in either channel sets bits in anyNonFinite, and that sample is
            // measured as zero.
            anyNonFinite |= AstrelDsp::nonFiniteMask (rawLeft) | AstrelDsp::nonFiniteMask (rawRight);

            const auto l = static_cast<double> (AstrelDsp::finiteOrZero (rawLeft));
            const auto r = static_cast<double> (AstrelDsp::finiteOrZero (rawRight));
            const auto mid = (l + r) * 0.5;
            // mid and side are half the sum and half the difference, summed as squares in double.
            const auto side = (l - r) * 0.5;
            midSquared[i] = mid * mid;
            sideSquared[i] = side * side;
            midMagnitude[i] = static_cast<float> (std::abs (mid));
            sideMagnitude[i] = static_cast<float> (std::abs (side));
        }

        // The angle of each sample's side and mid magnitudes is computed in its own pass, and its
        // sum and sum of squares feed the chaos value in makeMeteringFrame.
        for (int i = 0; i < count; ++i)
        {
            const auto angle = static_cast<double> (AstrelDsp::positiveAtan2 (sideMagnitude[i], midMagnitude[i]));
            angles[i] = angle;
            anglesSquared[i] = angle * angle;
        }

        record.sumMidSquared += AstrelDsp::sumOf (midSquared, count);
        record.sumSideSquared += AstrelDsp::sumOf (sideSquared, count);
        record.sumAngle += AstrelDsp::sumOf (angles, count);
        record.sumAngleSquared += AstrelDsp::sumOf (anglesSquared, count);
    }

    // true means the whole block was finite; processBlock drops the block on false.
    return anyNonFinite == 0;
}

void AstrelAudioProcessor::MeteringStage::measureOutput (const juce::AudioBuffer<float>& buffer,
                                                         int numSamples,
                                                         MeteringBlock& record) noexcept
{
    if (buffer.getNumChannels() < 2)
        return;

    constexpr int chunk = meteringChunk;
    double leftSquared[chunk], rightSquared[chunk], leftRight[chunk];

    const auto* left = buffer.getReadPointer (0);
    const auto* right = buffer.getReadPointer (1);

    // Magnitudes of finite floats order like their bit patterns, and an integer maximum
    // vectorises where a float one may not.
    const auto magnitudeBits = [] (float value) noexcept {
        std::uint32_t bits;
        std::memcpy (&bits, &value, sizeof (bits));
        // Clearing the sign bit gives the bit pattern of the magnitude, so -0.5 and 0.5 give the
        // same bits and the largest pattern is the largest magnitude.
        return bits & 0x7fffffffu;
    };

    std::uint32_t peakLeftBits = 0, peakRightBits = 0;
    record.sumLeftSquared = record.sumRightSquared = record.sumLeftRight = 0.0;

    for (int start = 0; start < numSamples; start += chunk)
    {
        const auto count = std::min (chunk, numSamples - start);

        for (int i = 0; i < count; ++i)
        {
            const auto l = AstrelDsp::finiteOrZero (left[start + i]);
            const auto r = AstrelDsp::finiteOrZero (right[start + i]);
            peakLeftBits = std::max (peakLeftBits, magnitudeBits (l));
            peakRightBits = std::max (peakRightBits, magnitudeBits (r));
            leftSquared[i] = static_cast<double> (l) * l;
            rightSquared[i] = static_cast<double> (r) * r;
            // The left-times-right sum is what makeMeteringFrame turns into a correlation.
            leftRight[i] = static_cast<double> (l) * r;
        }

        record.sumLeftSquared += AstrelDsp::sumOf (leftSquared, count);
        record.sumRightSquared += AstrelDsp::sumOf (rightSquared, count);
        record.sumLeftRight += AstrelDsp::sumOf (leftRight, count);
    }

    float peakLeft, peakRight;
    std::memcpy (&peakLeft, &peakLeftBits, sizeof (peakLeft));
    std::memcpy (&peakRight, &peakRightBits, sizeof (peakRight));
    // Peaks are capped at peakLimit before they are stored.
    record.peakLeft = std::min (peakLeft, peakLimit);
    record.peakRight = std::min (peakRight, peakLimit);
}

void AstrelAudioProcessor::MeteringStage::push (const MeteringBlock& record) noexcept
{
    int start1, size1, start2, size2;
    // One slot is asked for; when the FIFO is full this record is dropped instead of waiting.
    fifo.prepareToWrite (1, start1, size1, start2, size2);

    if (size1 + size2 < 1)
        return;

    // The single granted slot lies in whichever of the two regions is non-empty.
    blocks[size1 > 0 ? start1 : start2] = record;
    fifo.finishedWrite (1);
}

//==============================================================================
MeteringFrame
AstrelAudioProcessor::makeMeteringFrame (const MeteringBlock& total, float largestPeakLeft, float largestPeakRight)
{
    // A mean square below this, about -120 dBFS, is no signal to correlate.
    constexpr double silentMeanSquare = 1.0e-12;
    constexpr double rmsLimit = MeteringStage::peakLimit;
    constexpr double chaosLimit = 2.5;

    // A frame from no samples keeps its defaults, including an invalid correlation.
    MeteringFrame frame;
    const auto count = static_cast<double> (total.numSamples);

    if (count <= 0.0)
        return frame;

    // Correlation is computed only when both channels are above silence. Over 512 samples each sum
    // must exceed 5.12e-10.
    if (total.sumLeftSquared > silentMeanSquare * count && total.sumRightSquared > silentMeanSquare * count)
    {
        // The correlation is the left-times-right sum over the product of the channels' root sums,
        // with no mean removed. Identical channels give 1 and inverted channels give -1.
        const auto power = std::sqrt (total.sumLeftSquared) * std::sqrt (total.sumRightSquared);

        if (power > 0.0 && std::isfinite (power))
        {
            const auto correlation = juce::jlimit (-1.0, 1.0, total.sumLeftRight / power);
            frame.correlationValid = std::isfinite (correlation);
            frame.correlation = frame.correlationValid ? static_cast<float> (correlation) : 0.0f;
        }
    }

    frame.peakLeft = juce::jlimit (0.0f, MeteringStage::peakLimit, largestPeakLeft);
    frame.peakRight = juce::jlimit (0.0f, MeteringStage::peakLimit, largestPeakRight);
    // RMS is the square root of the mean square, capped at peakLimit; max with 0 keeps a negative
    // mean from rounding out of the root.
    frame.midRms = static_cast<float> (std::min (rmsLimit, std::sqrt (std::max (total.sumMidSquared / count, 0.0))));
    frame.sideRms = static_cast<float> (std::min (rmsLimit, std::sqrt (std::max (total.sumSideSquared / count, 0.0))));

    // Chaos is the variance of the angle, the mean of squares minus the squared mean, clamped to 0
    // to 2.5. A steady angle gives 0.
    const auto meanAngle = total.sumAngle / count;
    frame.chaos =
        static_cast<float> (juce::jlimit (0.0, chaosLimit, total.sumAngleSquared / count - meanAngle * meanAngle));
    return frame;
}

std::optional<MeteringFrame> AstrelAudioProcessor::drainMeteringFrame()
{
    return meteringStage.drain();
}

std::optional<MeteringFrame> AstrelAudioProcessor::MeteringStage::drain()
{
    // All ready records are summed into one total, and the peaks are kept as maxima across them.
    MeteringBlock total;
    float largestPeakLeft = 0.0f, largestPeakRight = 0.0f;
    std::int64_t numSamples = 0;

    for (;;)
    {
        // The FIFO is read in rounds of at most its capacity until nothing is left, so records
        // pushed during the read are taken too.
        const auto ready = std::min (fifo.getNumReady(), meteringCapacity);

        if (ready <= 0)
            break;

        int start1, size1, start2, size2;
        fifo.prepareToRead (ready, start1, size1, start2, size2);

        const auto accumulate = [&] (int start, int size) {
            for (int i = start; i < start + size; ++i)
            {
                const auto& block = blocks[i];
                numSamples += block.numSamples;
                total.sumLeftSquared += block.sumLeftSquared;
                total.sumRightSquared += block.sumRightSquared;
                total.sumLeftRight += block.sumLeftRight;
                total.sumMidSquared += block.sumMidSquared;
                total.sumSideSquared += block.sumSideSquared;
                total.sumAngle += block.sumAngle;
                total.sumAngleSquared += block.sumAngleSquared;
                largestPeakLeft = std::max (largestPeakLeft, block.peakLeft);
                largestPeakRight = std::max (largestPeakRight, block.peakRight);
            }
        };

        // A read can wrap, so both regions are summed before the reader is released.
        accumulate (start1, size1);
        accumulate (start2, size2);
        fifo.finishedRead (size1 + size2);
    }

    // With no new records the result is empty, and runTick keeps the last frame.
    if (numSamples <= 0)
        return std::nullopt;

    // Sample counts are added in 64 bits and capped to the 32-bit field.
    total.numSamples =
        static_cast<std::int32_t> (std::min<std::int64_t> (numSamples, std::numeric_limits<std::int32_t>::max()));
    auto frame = makeMeteringFrame (total, largestPeakLeft, largestPeakRight);
    // Each frame gets the next sequence number and the current time in milliseconds.
    frame.sequence = nextSequence++;
    frame.timestampMs = juce::Time::getMillisecondCounterHiRes();
    return frame;
}

//==============================================================================
void AstrelAudioProcessor::timerCallback()
{
    // The timer passes the high-resolution millisecond counter, which runTick takes as its clock.
    runTick (juce::Time::getMillisecondCounterHiRes());
}

void AstrelAudioProcessor::runTick (double nowMs)
{
    // Syncing with the field comes first, so the commands and flags read below are current.
    sharedStatusManager->syncWithField (nowMs);

    const auto commands = sharedStatusManager->takeQueuedCommands (pluginID);
    // The saved values are snapshotted only when commands or a running glide could change them, so
    // idle ticks skip the copy.
    const bool mayChangeSavedValues = ! commands.empty() || activeTransition.active;
    std::optional<SavedValuesAndName> savedBefore;

    if (mayChangeSavedValues)
        savedBefore = savedValuesAndName();

    for (const auto& command : commands)
        handleCommand (command, nowMs);

    if (activeTransition.active)
        stepTransition (nowMs);

    // Status is published after the commands and glide step, so it shows the values they set along
    // with the latest applied sequence.
    publishOwnStatus (nowMs);

    if (auto frame = drainMeteringFrame())
    {
        latestMeteringFrame = *frame;

        // Metering is published only under a non-empty ID; the latest frame is kept either way.
        if (pluginID.isNotEmpty())
            sharedStatusManager->publishMeteringFrame (pluginID, *frame);
    }

    readBackOutputFlags();
    mirrorSharedWholefieldSlotsToStateIfNeeded();

    // The host is told of a saved-state change only when savedChangeEscapesTheHost finds one that
    // it would not otherwise record.
    if (savedBefore && savedChangeEscapesTheHost (*savedBefore, savedValuesAndName()))
        tellHostTheSavedStateChanged();
}

AstrelAudioProcessor::SavedValuesAndName AstrelAudioProcessor::savedValuesAndName() const
{
    // This collects every parameter's plain value plus the track name and its manual flag, as
    // compared before and after a tick.
    SavedValuesAndName saved;

    for (size_t i = 0; i < AstrelParameters::count; ++i)
        saved.values[i] = getPlainValue (AstrelParameters::indexAt (i));

    saved.trackName = trackName;
    saved.trackNameWasSetManually = trackNameWasSetManually;
    return saved;
}

bool AstrelAudioProcessor::savedChangeEscapesTheHost (const SavedValuesAndName& before,
                                                      const SavedValuesAndName& after) const
{
    // A change to the track name or its manual flag is reported every time, since neither is a
    // parameter.
    if (after.trackName != before.trackName || after.trackNameWasSetManually != before.trackNameWasSetManually)
        return true;

    // Hosts record the parameter changes a plug-in makes itself, except Ardour 7 for an LV2:
    // it keeps the patch:Set that JUCE's LV2 client sends for them from every control of its own.
    return wrapperType == wrapperType_LV2 && after.values != before.values;
}

void AstrelAudioProcessor::tellHostTheSavedStateChanged()
{
    updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
}

void AstrelAudioProcessor::handleCommand (const AstrelCommand& command, double nowMs)
{
    switch (command.phase)
    {
        // A cancel only closes the gesture, with no values applied.
        case AstrelCommandPhase::cancel:
            endRemoteParameterGesture (command.gestureId);
            break;

        case AstrelCommandPhase::begin:
            // A begin with gesture ID 0 or an empty mask opens nothing.
            if (command.gestureId != 0 && command.paramMask != 0)
                beginRemoteParameterGesture (command.gestureId, command.paramMask);
            break;

        case AstrelCommandPhase::update:
        case AstrelCommandPhase::end:
        case AstrelCommandPhase::oneShot:
            // The track name is taken at once, even for a ramped command, which is why
            // startTransition drops it from the glide.
            if (command.values.trackName)
                takeTrackName (*command.values.trackName, command.values.trackNameSource);

            if (command.delivery == AstrelCommandDelivery::ramped)
            {
                // A ramped command starts a glide, replacing any glide that is running.
                startTransition (command, nowMs);
            }
            else if (command.values.hasParameterValues())
            {
                // Immediate values stop any running glide, so it cannot overwrite them on the next
                // tick.
                activeTransition.active = false;
                command.values.forEachParameter (
                    [this] (Param parameter, float value) { setParameterPlainValue (parameter, value); });
            }

            // An end closes its gesture after its last values are applied, so the host records
            // those values inside the gesture.
            if (command.phase == AstrelCommandPhase::end)
                endRemoteParameterGesture (command.gestureId);

            break;
    }

    // The applied sequence only rises, so a command with an older sequence cannot lower it.
    appliedCommandSequence = std::max (appliedCommandSequence, command.sequence);
}

void AstrelAudioProcessor::beginRemoteParameterGesture (std::uint64_t gestureId, std::uint32_t mask)
{
    // A second begin for the same gesture replaces its mask; close what the first one opened.
    endRemoteParameterGesture (gestureId);
    // Each gesture's mask is kept so that its end, or the destructor, can close exactly the
    // parameters it opened.
    remoteGestureMasks[gestureId] = mask;

    // Host gestures open and close in the table's order.
    for (size_t i = 0; i < AstrelParameters::count; ++i)
        if ((mask & AstrelParameters::table[i].maskBit) != 0 && openHostGestures[i]++ == 0)
            parameterHandles[i].parameter->beginChangeGesture();
}

void AstrelAudioProcessor::endRemoteParameterGesture (std::uint64_t gestureId)
{
    // An unknown gesture ID does nothing.
    const auto entry = remoteGestureMasks.find (gestureId);

    if (entry == remoteGestureMasks.end())
        return;

    const auto mask = entry->second;
    remoteGestureMasks.erase (entry);

    // Counts never go below 0, and the host gesture ends only when its count reaches 0. Example:
    // two gestures on pan raise the count to 2, and the host sees one begin and, after both have
    // ended, one end.
    for (size_t i = 0; i < AstrelParameters::count; ++i)
        if ((mask & AstrelParameters::table[i].maskBit) != 0 && openHostGestures[i] > 0 && --openHostGestures[i] == 0)
            parameterHandles[i].parameter->endChangeGesture();
}

void AstrelAudioProcessor::startTransition (const AstrelCommand& command, double nowMs)
{
    ParameterTransition transition;
    transition.startMs = nowMs;
    // Duration is clamped to 1 to 5000 ms, and a non-finite one becomes 1 ms.
    transition.durationMs = juce::jlimit (1.0, 5000.0, std::isfinite (command.rampMs) ? command.rampMs : 1.0);

    // A target that is no finite number is no target. A bypass value has no place in a glide
    // and is not applied; the track name was taken with the command.
    auto target = command.values.withFiniteNumbersOnly().clamped();
    target.bypass.reset();
    target.trackName.reset();

    // Pan and depth glide together; the one without a target holds its value.
    if (target.pan || target.ratio)
    {
        target.pan = target.pan.value_or (getPlainValue (Param::pan));
        target.ratio = target.ratio.value_or (getPlainValue (Param::ratio));
    }

    // Start values are recorded only for the parameters the target carries, read at the moment the
    // glide starts.
    target.forEachParameter (
        [this, &transition] (Param parameter, float) { transition.start.set (parameter, getPlainValue (parameter)); });

    transition.target = target;
    transition.active = true;
    // A new glide replaces any running one and starts from the current values, not from the old
    // glide's target.
    activeTransition = transition;
}

void AstrelAudioProcessor::stepTransition (double nowMs)
{
    auto& transition = activeTransition;
    // progress is not clamped, so finished is true once the full duration has passed.
    const auto progress = (nowMs - transition.startMs) / transition.durationMs;
    const auto t = juce::jlimit (0.0, 1.0, progress);
    // The smootherstep curve 6t^5 - 15t^4 + 10t^3: t = 0.5 gives 0.5 and t = 0.25 gives 0.015625 x
    // 6.625 = 0.1035.
    const auto eased = static_cast<float> (t * t * t * (6.0 * t * t - 15.0 * t + 10.0));
    const bool finished = progress >= 1.0;

    const auto valueAt = [finished, eased] (float start, float target) {
        // The finished step sets the target exactly, so rounding in the curve cannot leave a value
        // short of it.
        return finished ? target : start + (target - start) * eased;
    };

    transition.target.forEachParameter ([this, &transition, &valueAt] (Param parameter, float target) {
        // Toggles do not glide. Mono bass is set only when the glide finishes, and bypass was
        // removed from the target at the start.
        if (! AstrelParameters::definition (parameter).isToggle)
            setParameterPlainValue (parameter, valueAt (*transition.start.get (parameter), target));
    });

    if (finished)
    {
        if (transition.target.monoBass)
            setParameterPlainValue (Param::monoBass, *transition.target.monoBass ? 1.0f : 0.0f);

        transition.active = false;
    }
}

void AstrelAudioProcessor::publishOwnStatus (double nowMs)
{
    AstrelInstanceValues values;
    values.trackName = trackName;

    // Every parameter's plain value goes into the status, in table order.
    for (size_t i = 0; i < AstrelParameters::count; ++i)
        values.set (AstrelParameters::indexAt (i), getPlainValue (AstrelParameters::indexAt (i)));

    PluginStatus status;
    status.pluginID = pluginID;
    values.applyTo (status);
    // The name source is user when it was set manually, otherwise host when the host gave one,
    // otherwise none.
    status.trackNameSource = trackNameWasSetManually      ? TrackNameSource::user
                             : hostTrackName.isNotEmpty() ? TrackNameSource::host
                                                          : TrackNameSource::none;
    status.lastUpdateMs = nowMs;
    status.appliedCommandSequence = appliedCommandSequence;
    sharedStatusManager->publishStatus (status);
}

void AstrelAudioProcessor::readBackOutputFlags()
{
    // With no status of its own in the manager, the flags keep their previous values.
    const auto own = sharedStatusManager->getStatus (pluginID);

    if (! own)
        return;

    // Solo wins over mute: with any instance soloed, exactly the soloed ones play.
    const auto muted = sharedStatusManager->isAnyInstanceSoloed() ? ! own->soloed : own->muted;
    outputMuted.store (muted);
    outputMono.store (own->listenMono);
}

void AstrelAudioProcessor::mirrorSharedWholefieldSlotsToStateIfNeeded()
{
    // Comparing versions is cheap; nothing else happens until the shared slots change.
    if (sharedStatusManager->getWholefieldSlotsVersion() == lastMirroredSlotsVersion)
        return;

    const auto slots = sharedStatusManager->getWholefieldSlotsText();
    const bool mirroredBefore = lastMirroredSlotsVersion != 0;
    lastMirroredSlotsVersion = slots.version;

    // Identical text is not written again, so the tree does not change for nothing.
    if (parameters.state.getProperty ("wholefieldSlotsJson").toString() == slots.text)
        return;

    parameters.state.setProperty ("wholefieldSlotsJson", slots.text, nullptr);

    // The first text an instance takes is the field's as it already stood: its project
    // saved those slots with another instance, or a new instance joins the slots there are.
    if (mirroredBefore)
        tellHostTheSavedStateChanged();
}

juce::String AstrelAudioProcessor::sanitiseTrackName (juce::String name)
{
    return AstrelParameters::sanitiseTrackName (name);
}

void AstrelAudioProcessor::updateTrackProperties (const TrackProperties& properties)
{
    // An empty name from the host is ignored. The host name is kept even while a manual name is
    // shown, so that takeTrackName can go back to it.
    const auto name = JuceCompat::trackNameOf (properties).trim();

    if (name.isEmpty())
        return;

    hostTrackName = sanitiseTrackName (name);

    if (! trackNameWasSetManually)
        trackName = hostTrackName;
}

void AstrelAudioProcessor::takeTrackName (const juce::String& name, TrackNameSource source)
{
    // A name that is not the user's comes from an undone rename: the track goes back to its
    // host's latest name, or to the name it had when the host gave none.
    trackNameWasSetManually = source == TrackNameSource::user;
    // Example: the host gives "Drums" and a command with a non-user source brings "Old"; the track
    // name becomes "Drums" and the manual flag is cleared.
    trackName = trackNameWasSetManually || hostTrackName.isEmpty() ? sanitiseTrackName (name) : hostTrackName;
}

//==============================================================================
namespace
{
    // writeStateChunk writes this value first, and parseStateChunk checks it first.
    constexpr std::uint32_t stateChunkMagic = 0x21324356; // "VC2!"

    /** A decimal number such as the framework writes for a parameter value, and finite. Its
        length and exponent are bounded, as the framework's number reader collects digits in
        plain integers. */
    bool isFiniteNumberText (const juce::String& text)
    {
        // This accepts an optional sign, digits, an optional fraction and an optional exponent of
        // 1 to 6 digits, and nothing else once trimmed. "1.5e3" and ".5" pass; ".", "1e",
        // "1e1234567", "1e400" (not finite) and "inf" fail.
        const auto trimmed = text.trim();

        if (trimmed.length() > 64)
            return false;

        auto p = trimmed.getCharPointer();
        bool anyDigit = false;

        if (*p == '-' || *p == '+')
            ++p;

        while (p.isDigit())
            ++p, anyDigit = true;

        if (*p == '.')
            for (++p; p.isDigit(); ++p)
                anyDigit = true;

        if (anyDigit && (*p == 'e' || *p == 'E'))
        {
            ++p;

            if (*p == '-' || *p == '+')
                ++p;

            if (! p.isDigit())
                return false;

            for (int digits = 0; p.isDigit(); ++p)
                if (++digits > 6)
                    return false;
        }

        return anyDigit && p.isEmpty() && std::isfinite (trimmed.getDoubleValue());
    }

    /** A flag as the framework writes it ("1" or "0"), or as older writers might ("true"). */
    bool readFlagText (const juce::String& text)
    {
        // "true" or "yes" in any case, or any number other than zero: "2" gives true, while "0.0"
        // and "no" give false.
        const auto trimmed = text.trim();

        if (trimmed.equalsIgnoreCase ("true") || trimmed.equalsIgnoreCase ("yes"))
            return true;

        return isFiniteNumberText (trimmed) && ! FloatCompare::exactlyEqual (trimmed.getDoubleValue(), 0.0);
    }

    /** The state tree has no place for text between elements. */
    void removeTextElements (juce::XmlElement& element)
    {
        // Text is removed from this element and then from each child in turn, down the whole tree.
        element.deleteAllTextElements();

        for (auto* child : element.getChildIterator())
            removeTextElements (*child);
    }
} // namespace

void AstrelAudioProcessor::writeStateChunk (const juce::XmlElement& xml, juce::MemoryBlock& destData)
{
    // The framework's chunk layout, with the document in the framework's default text form:
    // header line, "\r\n" line breaks, attributes wrapped at 60 characters.
    destData.reset();

    {
        // The stream's scope ends before the size is read, so destData holds its final length.
        juce::MemoryOutputStream out (destData, false);
        // The layout is a 4-byte tag, a 4-byte length left at 0 for now, the text, and a zero byte
        // at the end.
        out.writeInt (static_cast<int> (stateChunkMagic));
        out.writeInt (0);
        xml.writeTo (out, juce::XmlElement::TextFormat());
        out.writeByte (0);
    }

    // The length counts only the text: the total minus the two 4-byte fields and the final zero
    // byte.
    const auto textLength = static_cast<std::uint32_t> (destData.getSize() - 9);
    auto* bytes = static_cast<unsigned char*> (destData.getData());

    // The length is written into bytes 4 to 7, least significant byte first, matching the
    // little-endian read in parseStateChunk.
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = static_cast<unsigned char> ((textLength >> (8 * i)) & 0xff);
}

std::unique_ptr<juce::XmlElement> AstrelAudioProcessor::parseStateChunk (const void* data, int sizeInBytes)
{
    // A chunk of 8 bytes or fewer has no text after its header.
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != stateChunkMagic)
        return {};

    // A stored length of 0, or one that reads as negative, is refused.
    const auto storedLength = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));

    if (storedLength <= 0)
        return {};

    // The text read is the smaller of the stored length and the bytes present: a stored 1000 in a
    // 508-byte chunk reads 500 bytes.
    const auto length = std::min (storedLength, sizeInBytes - 8);

    // Text that is not valid UTF-8 cannot be our XML.
    if (! juce::CharPointer_UTF8::isValidString (bytes + 8, length))
        return {};

    const auto text = juce::String::fromUTF8 (bytes + 8, length);

    // Our chunk nests two levels deep and holds nothing but elements and attributes. The
    // framework's parser would hand back what it could read of a cut-off document, expand
    // DTD entities, and take exponential time over some malformed nestings, so it only
    // sees text that is plainly formed.
    if (! TextChecks::isPlainXmlDocument (text, 16))
        return {};

    juce::XmlDocument document (text);
    auto xml = document.getDocumentElement();

    // A document with any parse error is refused as a whole.
    if (document.getLastParseError().isNotEmpty())
        return {};

    return xml;
}

void AstrelAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The saved tree is a copy of the parameter state plus the ID, track name, manual flag and the
    // field's current slot text.
    auto state = parameters.copyState();
    state.setProperty ("savedPluginID", pluginID, nullptr);
    state.setProperty ("savedTrackName", trackName, nullptr);
    state.setProperty ("trackNameWasSetManually", trackNameWasSetManually, nullptr);
    state.setProperty ("wholefieldSlotsJson", sharedStatusManager->getWholefieldSlotsText().text, nullptr);

    if (auto xml = state.createXml())
        writeStateChunk (*xml, destData);
}

void AstrelAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = parseStateChunk (data, sizeInBytes);

    // The root tag is matched without regard to case and then set to the exact name the value tree
    // state expects.
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("PARAMETERS"))
        return;

    xml->setTagName ("PARAMETERS");
    removeTextElements (*xml);

    // A value that is not a finite number would be read as 0, or reach the audio thread as
    // NaN; such entries are dropped, so those parameters keep the values they have.
    for (auto* child = xml->getFirstChildElement(); child != nullptr;)
    {
        // The next element is found before this one can be removed, so the walk can continue after
        // a removal.
        auto* next = child->getNextElement();

        if (child->hasAttribute ("value") && ! isFiniteNumberText (child->getStringAttribute ("value")))
        {
            // A missing entry would reset its parameter to the default, so the entry stays
            // with the value the parameter has now.
            const auto id = child->getStringAttribute ("id");

            // A known ID keeps the value its parameter has now. An entry with an unknown ID is
            // removed.
            if (parameters.getParameter (id) != nullptr)
                child->setAttribute ("value", static_cast<double> (getPlainValue (id)));
            else
                xml->removeChildElement (child, true);
        }

        child = next;
    }

    // The cleaned tree replaces the whole state; the extra properties are read back from it below.
    parameters.replaceState (juce::ValueTree::fromXml (*xml));
    const auto& state = parameters.state;

    if (state.hasProperty ("savedPluginID"))
    {
        const auto savedID = state.getProperty ("savedPluginID").toString().trim();

        // A different saved ID replaces this instance's ID. The old status and ID are dropped
        // first, and the saved ID is then reserved through the manager, whose answer becomes the
        // ID.
        if (savedID.isNotEmpty() && savedID != pluginID)
        {
            sharedStatusManager->removeStatus (pluginID);
            sharedStatusManager->releasePluginID (pluginID);
            pluginID = sharedStatusManager->reserveUniquePluginID (savedID);
        }
    }

    // The saved slots are imported only when the manager judges them newer than those it holds.
    if (state.hasProperty ("wholefieldSlotsJson"))
        sharedStatusManager->importWholefieldSlotsIfNewer (SharedStatusManager::deserialiseWholefieldSlotsState (
            state.getProperty ("wholefieldSlotsJson").toString()));

    if (state.hasProperty ("savedTrackName"))
        trackName = sanitiseTrackName (state.getProperty ("savedTrackName").toString());

    if (state.hasProperty ("trackNameWasSetManually"))
        trackNameWasSetManually = readFlagText (state.getProperty ("trackNameWasSetManually").toString());
    else
        trackNameWasSetManually = trackName.trim().isNotEmpty() && trackName != "Track";

    // Every stage target is pushed from the restored values in one pass.
    refreshAudioTargetsFromParameters();
}

void AstrelAudioProcessor::refreshAudioTargetsFromParameters()
{
    bassProtectStage.setCutoffHz (getPlainValue (Param::sideLowCutHz));
    bassProtectStage.setMonoBass (getPlainValue (Param::monoBass) >= 0.5f);
    spotlightStage.setAmountPercent (getPlainValue (Param::spotlight));
    gainTrimStage.setGainDb (getPlainValue (Param::gainTrimDb));
    bypassStage.setBypassed (getPlainValue (Param::bypass) >= 0.5f);
    spotlightStage.setPan (getPlainValue (Param::pan));
    panStage.setPosition (getPlainValue (Param::pan), getPlainValue (Param::ratio));
}

//==============================================================================
// This creates new instances of the plugin.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The host owns the processor this returns.
    return new AstrelAudioProcessor();
}
