/*
 * Checks the audio engine by building AudioRig instances, setting parameters by name, preparing
 * them and running stereo signals through them. The results are compared sample by sample or by
 * RMS against expected gains, delays and levels. The static helpers that compute pan targets,
 * crossover cutoffs and spotlight coefficients are tested directly against reference values. The
 * pan stage, Bass Protect, the spotlight filter and whole-block behaviour each have their own
 * group. Parameters set before prepare count as the starting state. Those set between runs count
 * as changes made while playing, and several tests rely on that difference.
 */
#include "AudioRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace
{
    using Stereo = AudioRig::Stereo;
    using Signal = AudioRig::Signal;

    // One row of the pan law table: the pan and depth inputs, then the linear gains and the delays
    // in milliseconds expected for them.
    struct PanLawCase
    {
        float pan, depth;
        float gainLeft, gainRight, delayLeftMs, delayRightMs;
    };

    // gtest calls PrintTo to name a parameter in failure output; only the two inputs are printed,
    // since they identify the row.
    void PrintTo (const PanLawCase& c, std::ostream* os)
    {
        *os << "pan " << c.pan << " depth " << c.depth;
    }

    /** Three significant digits, as the reference values are given. */
    void expectThreeDigits (float actual, float expected)
    {
        // The tolerance is 0.5% of the expected value, floored at 0.0005 so a zero gain still has
        // a margin: 1.41 allows about ±0.007, 0 allows ±0.0005.
        EXPECT_NEAR (actual, expected, std::max (0.0005f, std::abs (expected) * 0.005f));
    }

    // Places the same spike in both channels at index at; at must be below length, as operator[]
    // is unchecked.
    Stereo impulse (size_t length, size_t at, float value = 1.0f)
    {
        Stereo signal { Signal (length), Signal (length) };
        signal.left[at] = signal.right[at] = value;
        return signal;
    }

    // Starting at 1 at the least keeps signal[i - 1] in range; an empty or one-sample signal gives
    // 0.
    float largestStep (const Signal& signal, size_t from = 1)
    {
        float largest = 0.0f;

        for (auto i = std::max<size_t> (from, 1); i < signal.size(); ++i)
            largest = std::max (largest, std::abs (signal[i] - signal[i - 1]));

        return largest;
    }
} // namespace

class PanLaw : public testing::TestWithParam<PanLawCase>
{
};

TEST_P (PanLaw, GivesTheReferenceGainsAndDelays)
{
    const auto& c = GetParam();
    const auto targets = AstrelAudioProcessor::computePanTargets (c.pan, c.depth);
    expectThreeDigits (targets.gainLeft, c.gainLeft);
    expectThreeDigits (targets.gainRight, c.gainRight);
    EXPECT_NEAR (targets.delayLeftMs, c.delayLeftMs, 1.0e-5f);
    EXPECT_NEAR (targets.delayRightMs, c.delayRightMs, 1.0e-5f);
}

// At depth 0 a hard pan gives 1.41 (about sqrt 2) on the near side and 0 on the far side. Depth 1
// gives 0.794 in both channels, which is 10^(-2/20), with the far channel delayed up to 1.8 ms at
// pan 1. Half pan or half depth halves that to 0.9 ms. The last row, pan 3 and depth -2, expects
// the same as pan 1 at depth 0, so inputs outside their ranges are clamped.
INSTANTIATE_TEST_SUITE_P (ReferenceTable,
                          PanLaw,
                          testing::Values (PanLawCase { 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f },
                                           PanLawCase { -1.0f, 0.0f, 1.41f, 0.0f, 0.0f, 0.0f },
                                           PanLawCase { 1.0f, 0.0f, 0.0f, 1.41f, 0.0f, 0.0f },
                                           PanLawCase { 0.5f, 0.0f, 0.541f, 1.31f, 0.0f, 0.0f },
                                           PanLawCase { 0.0f, 1.0f, 0.794f, 0.794f, 0.0f, 0.0f },
                                           PanLawCase { 1.0f, 1.0f, 0.794f, 0.794f, 1.8f, 0.0f },
                                           PanLawCase { -0.5f, 1.0f, 0.794f, 0.794f, 0.0f, 0.9f },
                                           PanLawCase { 1.0f, 0.5f, 0.522f, 1.04f, 0.9f, 0.0f },
                                           PanLawCase { 3.0f, -2.0f, 0.0f, 1.41f, 0.0f, 0.0f }));

TEST (PanStage, CentreAtDepthZeroPassesTheInputUnchanged)
{
    AudioRig rig;
    rig.prepare();

    const auto length = rig.samplesFor (0.1);
    // Different frequencies and levels per channel, so a swapped or mixed channel would fail the
    // exact comparison.
    Stereo input { rig.sine (440.0, 0.5f, length), rig.sine (97.0, -0.25f, length) };
    const auto output = rig.run (input);

    // The first prepare fades the gains in over 20 ms; after that the stage is transparent.
    for (auto i = rig.samplesFor (0.021); i < length; ++i)
    {
        // ASSERT_FLOAT_EQ allows only a few ULPs, so the stage must apply exactly unity gain once
        // the fade is over.
        ASSERT_FLOAT_EQ (output.left[i], input.left[i]) << i;
        ASSERT_FLOAT_EQ (output.right[i], input.right[i]) << i;
    }

    EXPECT_NEAR (output.left[0], 0.0f, 1.0e-6f);
}

TEST (PanStage, HardLeftSilencesTheRightAndLiftsTheLeftByThreeDecibels)
{
    AudioRig rig;
    rig.set ("pan", -1.0f);
    rig.prepare();

    const auto length = rig.samplesFor (0.05);
    Stereo input { rig.sine (300.0, 0.5f, length), rig.sine (300.0, 0.5f, length) };
    const auto output = rig.run (input);

    // Every sample from the first is checked, so with the pan set before this prepare the gains
    // must already be at their targets.
    for (size_t i = 0; i < length; ++i)
    {
        // sqrt 2 is the +3 dB lift, the 1.41 of the table.
        ASSERT_NEAR (output.left[i], input.left[i] * std::sqrt (2.0f), 1.0e-5f) << i;
        ASSERT_NEAR (output.right[i], 0.0f, 1.0e-6f) << i;
    }
}

// The 1.8 ms far-channel delay is truncated to whole samples: 48000 x 0.0018 = 86.4 gives 86,
// 44100 gives 79.38 and so 79, and 96000 gives 172.8 and so 172.
TEST (PanStage, FarRightAtFullDepthDelaysTheLeftByWholeSamples)
{
    const struct
    {
        double sampleRate;
        size_t delay;
    } cases[] = { { 48000.0, 86 }, { 44100.0, 79 }, { 96000.0, 172 } };

    for (const auto& c : cases)
    {
        AudioRig rig (c.sampleRate);
        rig.set ("pan", 1.0f);
        rig.set ("ratio", 1.0f);
        rig.prepare();

        const auto output = rig.run (impulse (2048, 100));
        // -2 dB, the 0.794 gain both channels get at full depth.
        const auto gain = std::pow (10.0f, -2.0f / 20.0f);

        // The right channel is the near one at pan 1, so its copy of the impulse stays at index
        // 100.
        EXPECT_NEAR (output.right[100], gain, 1.0e-5f);
        EXPECT_NEAR (output.left[100 + c.delay], gain, 1.0e-5f) << c.sampleRate;

        double energyLeft = 0.0;
        for (auto sample : output.left)
            energyLeft += sample * sample;
        // The energy equals gain squared only if the left holds one non-zero sample; an
        // interpolated delay would spread the impulse over neighbours.
        EXPECT_NEAR (energyLeft, gain * gain, 1.0e-5) << "the impulse appears once, unsmeared";
    }
}

TEST (PanStage, ASecondPrepareStartsFromWhereTheDotMovedWhileNoAudioRan)
{
    // Positions without delay, so that every output sample is its input times the gains.
    const struct
    {
        float pan, depth;
    } cases[] = { { -1.0f, 0.0f }, { 0.5f, 0.0f }, { 0.0f, 1.0f } };

    for (const auto& c : cases)
    {
        AudioRig rig;
        rig.prepare();
        const auto length = rig.samplesFor (0.05);
        const Stereo input { rig.sine (300.0, 0.5f, length), rig.sine (300.0, 0.5f, length) };
        rig.run (input); // the gains settle at the centre

        // The host stops, the dot moves, the host starts again.
        rig.set ("pan", c.pan);
        rig.set ("ratio", c.depth);
        // After this second prepare every sample from 0 is compared with the new targets, so the
        // gains must start there rather than fade from the centre values reached by the first run.
        rig.prepare();
        const auto output = rig.run (input);
        const auto targets = AstrelAudioProcessor::computePanTargets (c.pan, c.depth);

        for (size_t i = 0; i < length; ++i)
        {
            ASSERT_NEAR (output.left[i], input.left[i] * targets.gainLeft, 1.0e-5f) << "pan " << c.pan << " at " << i;
            ASSERT_NEAR (output.right[i], input.right[i] * targets.gainRight, 1.0e-5f)
                << "pan " << c.pan << " at " << i;
        }
    }
}

// A 64-sample block, with depth 1 from the start and the pan moved only between runs, so the delay
// changes while audio plays.
TEST (PanStage, MovingToFullDepthGrowsTheDelayInWholeSampleSteps)
{
    AudioRig rig (48000.0, 64);
    rig.set ("ratio", 1.0f);
    rig.prepare();

    // Each input sample carries its own index, so every output sample names the input it
    // came from.
    const size_t length = 4096;
    Stereo input { Signal (length), Signal (length) };
    for (size_t i = 0; i < length; ++i)
        input.left[i] = input.right[i] = static_cast<float> (i) / 8192.0f;

    // The first 1024 samples run at the centre, where no delay is applied.
    const auto before = rig.run ({ Signal (input.left.begin(), input.left.begin() + 1024),
                                   Signal (input.right.begin(), input.right.begin() + 1024) });
    rig.set ("pan", 1.0f);
    const auto after = rig.run ({ Signal (input.left.begin() + 1024, input.left.end()),
                                  Signal (input.right.begin() + 1024, input.right.end()) });

    const auto gain = std::pow (10.0f, -2.0f / 20.0f);
    int previousDelay = 0;

    for (size_t i = 0; i < after.left.size(); ++i)
    {
        // Undoes the -2 dB gain and the 1/8192 scaling to find which input index produced this
        // output sample.
        const auto source = after.left[i] / gain * 8192.0f;
        // The delay is the output's absolute index, 1024 + i, minus the source index.
        const auto delay = static_cast<double> (1024 + i) - source;
        // A fractional delay would mix two neighbouring inputs and give a non-integer source.
        ASSERT_NEAR (delay, std::round (delay), 0.02) << "no interpolation at " << i;
        const auto whole = static_cast<int> (std::round (delay));
        // The delay may only grow, and by at most one sample per output sample.
        ASSERT_GE (whole, previousDelay) << i;
        ASSERT_LE (whole - previousDelay, 1) << i;
        previousDelay = whole;
    }

    // It ends at 86 samples, the 48 kHz value of the far-right case above.
    EXPECT_EQ (previousDelay, 86);
    // At the centre with no delay, the last sample of the first run is input 1023 scaled by the
    // full-depth gain.
    EXPECT_NEAR (before.left.back(), 1023.0f / 8192.0f * gain, 1.0e-6f);
}

//==============================================================================
TEST (BassProtect, KeepsTheLowBandBalanceAndPansOnlyTheHighBand)
{
    AudioRig rig;
    rig.set ("pan", -1.0f);
    rig.set ("sideLowCutHz", 120.0f);
    rig.prepare();

    // RMS is taken from 0.2 s to 0.5 s so the crossover filters have settled.
    const auto length = rig.samplesFor (0.5);
    const auto settled = rig.samplesFor (0.2);

    // Well below the cutoff the right channel keeps its half level; well above it the
    // image goes hard left.
    auto low = rig.run ({ rig.sine (25.0, 0.5f, length), rig.sine (25.0, 0.25f, length) });
    const auto lowLeft = AudioRig::rms (low.left, settled, length);
    const auto lowRight = AudioRig::rms (low.right, settled, length);
    // Below the cutoff the right keeps half the left's level and the left is not lifted: 0.5 /
    // sqrt 2 is simply the RMS of the 0.5 sine.
    EXPECT_NEAR (lowRight / lowLeft, 0.5, 0.02);
    EXPECT_NEAR (lowLeft, 0.5 / std::sqrt (2.0), 0.02);

    auto high = rig.run ({ rig.sine (4000.0, 0.5f, length), rig.sine (4000.0, 0.25f, length) });
    const auto highLeft = AudioRig::rms (high.left, settled, length);
    const auto highRight = AudioRig::rms (high.right, settled, length);
    EXPECT_LT (highRight, 0.001 * highLeft);
    // Above the cutoff the left is its own input times sqrt 2, giving an RMS of 0.5, and none of
    // the right input's 0.25 is added in.
    EXPECT_NEAR (highLeft, std::sqrt (2.0) * 0.5 / std::sqrt (2.0), 0.02);
}

TEST (BassProtect, MonoBassMakesTheLowBandIdenticalInBothChannelsWithinItsRamp)
{
    AudioRig rig (48000.0, 256);
    rig.set ("sideLowCutHz", 120.0f);
    rig.prepare();

    const auto length = rig.samplesFor (0.3);
    // The tone is only in the left, so without mono bass the right stays near silent.
    const Stereo input { rig.sine (20.0, 0.5f, length), Signal (length) };

    const auto stereo = rig.run (input);
    EXPECT_GT (AudioRig::rms (stereo.left, length / 2, length), 0.3);
    EXPECT_LT (AudioRig::rms (stereo.right, length / 2, length), 0.01);

    // Mono bass is switched on after prepare, between runs, so it goes through the ramp applied
    // while playing.
    rig.set ("monoBass", 1.0f);
    const auto mono = rig.run (input);
    // Allows the 30 ms ramp plus one 256-sample block before demanding equal channels.
    const auto rampDone = rig.samplesFor (0.03) + 256;
    float largestDifference = 0.0f;

    for (auto i = rampDone; i < length; ++i)
        largestDifference = std::max (largestDifference, std::abs (mono.left[i] - mono.right[i]));

    // What is left is the high band's share of a 20 Hz tone, about 60 dB down.
    EXPECT_LT (largestDifference, 0.005f);
    // The right now carries the tone; an even split of the left's 0.354 RMS would be 0.177.
    EXPECT_GT (AudioRig::rms (mono.right, rampDone, length), 0.15);
    // The early samples must still differ, which shows the fold ramps in rather than jumping.
    EXPECT_GT (std::abs (mono.left[10] - mono.right[10]), 0.0f) << "the fold ramps in";
}

TEST (BassProtect, CutoffIsLimitedToTheCrossoversUsefulRange)
{
    const struct
    {
        float cutoff, sampleRate, expected;
    } cases[] = {
        { 120.0f, 48000.0f, 120.0f },  { 2000.0f, 48000.0f, 2000.0f }, { 2500.0f, 48000.0f, 2000.0f },
        { 2000.0f, 4000.0f, 1800.0f }, { 0.7f, 48000.0f, 1.0f },       { 0.0f, 48000.0f, 1.0f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (AstrelAudioProcessor::limitCrossoverCutoff (c.cutoff, c.sampleRate), c.expected)
            << c.cutoff << " Hz at " << c.sampleRate;
}

// 0.5 Hz switches Bass Protect off, mono bass included, unlike 0.7, which the limit raises to 1
// Hz. The output must match a rig without it exactly.
TEST (BassProtect, ACutoffOfExactlyOneHalfLeavesItOff)
{
    AudioRig plain, halfHz;
    plain.set ("pan", 0.6f);
    halfHz.set ("pan", 0.6f);
    halfHz.set ("sideLowCutHz", 0.5f);
    halfHz.set ("monoBass", 1.0f);
    plain.prepare();
    halfHz.prepare();

    const auto length = plain.samplesFor (0.1);
    // plain.sine serves both rigs, as both are built with the same default settings.
    const Stereo input { plain.sine (50.0, 0.5f, length), plain.sine (3000.0, 0.3f, length) };
    const auto a = plain.run (input);
    const auto b = halfHz.run (input);

    for (size_t i = 0; i < length; ++i)
    {
        ASSERT_FLOAT_EQ (a.left[i], b.left[i]) << i;
        ASSERT_FLOAT_EQ (a.right[i], b.right[i]) << i;
    }
}

//==============================================================================
TEST (Spotlight, CoefficientsMatchTheReferenceTable)
{
    const struct
    {
        double sampleRate;
        float air, high;
    } cases[] = { { 44100.0, 0.188f, 0.0789f },
                  { 48000.0, 0.175f, 0.0730f },
                  { 96000.0, 0.0951f, 0.0378f },
                  // At 4 kHz the air corner drops to 0.45 x 4000 = 1800 Hz.
                  { 4000.0, 0.863f, 0.579f } };

    // A higher sample rate gives smaller coefficients: 0.175 at 48 kHz and 0.0951 at 96 kHz.
    for (const auto& c : cases)
    {
        const auto [air, high] = AstrelAudioProcessor::computeSpotlightCoefficients (c.sampleRate);
        expectThreeDigits (air, c.air);
        expectThreeDigits (high, c.high);
    }
}

TEST (Spotlight, LiftsTheAirBandAndCutsTheFarChannelsHighs)
{
    // Builds a fresh rig for each call and returns each channel's RMS over the second half,
    // relative to a reference.
    const auto gainAt = [] (float spotlight, float pan, double frequency) {
        AudioRig rig;
        rig.set ("spotlight", spotlight);
        rig.set ("pan", pan);
        rig.set ("ratio", 1.0f); // equal levels in both channels, so only the spotlight differs
        rig.prepare();

        const auto length = rig.samplesFor (0.2);
        const auto output = rig.run ({ rig.sine (frequency, 0.1f, length), rig.sine (frequency, 0.1f, length) });
        // The reference is the RMS of the 0.1 sine times the -2 dB full-depth gain, so 1.0 means
        // the spotlight changed nothing.
        const auto reference = 0.1 / std::sqrt (2.0) * std::pow (10.0, -2.0 / 20.0);
        return std::make_pair (AudioRig::rms (output.left, length / 2, length) / reference,
                               AudioRig::rms (output.right, length / 2, length) / reference);
    };

    // With the spotlight off, 10 kHz at full right pan keeps unity in both channels; the delay
    // alone does not change RMS.
    const auto [offLeft, offRight] = gainAt (0.0f, 1.0f, 10000.0);
    EXPECT_NEAR (offLeft, 1.0, 0.01);
    EXPECT_NEAR (offRight, 1.0, 0.01);

    const auto [lowLeft, lowRight] = gainAt (100.0f, 0.0f, 100.0);
    EXPECT_NEAR (lowLeft, 1.0, 0.02);
    EXPECT_NEAR (lowRight, 1.0, 0.02);

    // At the centre both channels get the same air lift, about +7 dB at 15 kHz.
    const auto [airLeft, airRight] = gainAt (100.0f, 0.0f, 15000.0);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (airLeft), 7.0, 1.0);
    EXPECT_NEAR (airRight, airLeft, 1.0e-3);

    // At pan 1 the right is the near channel: it keeps the centre's air lift, while the far left
    // falls more than 20 dB below it.
    const auto [cutLeft, cutRight] = gainAt (100.0f, 1.0f, 15000.0);
    EXPECT_NEAR (cutRight, airRight, 0.01);
    // A one-pole split: the far channel's highs fall with frequency, well below the near one's.
    EXPECT_LT (juce::Decibels::gainToDecibels (cutLeft / cutRight), -20.0);
    std::cout << "spotlight at 15 kHz: air " << juce::Decibels::gainToDecibels (airLeft) << " dB, far channel "
              << juce::Decibels::gainToDecibels (cutLeft) << " dB\n";
}

//==============================================================================
TEST (BlockProcessing, MonoInputIsCopiedToBothChannelsThenPanned)
{
    // The third argument gives the processor a single input channel, as the assertion below
    // confirms.
    AudioRig rig (48000.0, 512, true);
    rig.set ("pan", -0.5f);
    rig.prepare();
    ASSERT_EQ (rig.processor.getTotalNumInputChannels(), 1);

    const auto length = rig.samplesFor (0.05);
    // Only the first channel carries the mono input; the second holds whatever the host left.
    const auto output = rig.run ({ rig.sine (200.0, 0.5f, length), rig.sine (900.0, 0.9f, length) });
    const auto targets = AstrelAudioProcessor::computePanTargets (-0.5f, 0.0f);
    // The same call regenerates the mono input for comparison, so sine must be deterministic.
    const auto input = rig.sine (200.0, 0.5f, length);

    for (size_t i = 0; i < length; ++i)
    {
        ASSERT_NEAR (output.left[i], input[i] * targets.gainLeft, 1.0e-5f) << i;
        ASSERT_NEAR (output.right[i], input[i] * targets.gainRight, 1.0e-5f) << i;
    }
}

TEST (BlockProcessing, GainTrimScalesTheOutput)
{
    AudioRig rig;
    rig.set ("gainTrimDb", -6.0f);
    rig.set ("pan", 0.0f);
    rig.prepare();

    const auto length = rig.samplesFor (0.05);
    const auto input = rig.sine (1000.0, 0.5f, length);
    const auto output = rig.run ({ input, input });
    // -6 dB is a linear gain of about 0.501.
    const auto gain = std::pow (10.0f, -6.0f / 20.0f);

    // The first 21 ms are skipped, as the gains fade in after the first prepare.
    for (auto i = rig.samplesFor (0.021); i < length; ++i)
        ASSERT_NEAR (output.left[i], input[i] * gain, 1.0e-5f) << i;
}

namespace
{
    /** Parameter changes made before a stretch of the played signal. */
    struct PlayedPart
    {
        // Parameter name and value pairs passed to rig.set before this part is played.
        std::vector<std::pair<const char*, float>> changes;
        double seconds;
    };

    /** Plays a 200 Hz sine at half scale through a prepared rig, part after part.

        A sine's largest step between two samples is 2 A sin (pi f / fs). No stage may add a
        discontinuity on top: every output step stays within three times that step scaled by
        the largest gain the chain can apply here (sqrt 2 for the pan), which a click of even a
        tenth of the amplitude exceeds several times over. */
    void expectNoClick (AudioRig& rig, const std::vector<PlayedPart>& parts)
    {
        const double frequency = 200.0;
        const float amplitude = 0.5f;
        // At 48 kHz, sin(pi x 200 / 48000) is about 0.01309, so the bound is 3 x 1.414 x 0.01309,
        // about 0.0555.
        const auto bound =
            3.0f * std::sqrt (2.0f) * 2.0f * amplitude
            * static_cast<float> (std::sin (juce::MathConstants<double>::pi * frequency / rig.sampleRate));

        // One sine long enough for every part is generated, so the pieces join without a phase
        // jump.
        size_t total = 0;

        for (const auto& part : parts)
            total += rig.samplesFor (part.seconds);

        const auto signal = rig.sine (frequency, amplitude, total);
        Signal left, right;
        size_t start = 0;

        for (const auto& part : parts)
        {
            for (const auto& [parameter, value] : part.changes)
                rig.set (parameter, value);

            const auto length = rig.samplesFor (part.seconds);
            // The casts to long are for the iterator arithmetic.
            const Signal piece (signal.begin() + (long) start, signal.begin() + (long) (start + length));
            const auto output = rig.run ({ piece, piece });
            left.insert (left.end(), output.left.begin(), output.left.end());
            right.insert (right.end(), output.right.begin(), output.right.end());
            start += length;
        }

        // The very first samples fade in from silence after the first prepare; skip them.
        EXPECT_LT (largestStep (left, 8), bound);
        EXPECT_LT (largestStep (right, 8), bound);
    }
} // namespace

TEST (BlockProcessing, SwitchingAndJumpingWhilePlayingNeverClicks)
{
    const struct
    {
        const char* name;
        std::vector<std::pair<const char*, float>> changes;
    } scenarios[] = {
        { "bass protect on and off",
          { { "sideLowCutHz", 120.0f }, { "sideLowCutHz", 0.0f }, { "sideLowCutHz", 300.0f } } },
        { "bypass on and off", { { "bypass", 1.0f }, { "bypass", 0.0f }, { "bypass", 1.0f } } },
        { "pan and depth jumps", { { "pan", 1.0f }, { "ratio", 1.0f }, { "pan", -1.0f }, { "ratio", 0.0f } } },
        { "mono bass", { { "sideLowCutHz", 150.0f }, { "monoBass", 1.0f }, { "monoBass", 0.0f } } },
        { "spotlight", { { "spotlight", 100.0f }, { "pan", 0.8f }, { "spotlight", 0.0f } } },
        { "bypass during bass protect fade", { { "sideLowCutHz", 200.0f }, { "bypass", 1.0f }, { "bypass", 0.0f } } },
    };

    for (const auto& scenario : scenarios)
    {
        SCOPED_TRACE (scenario.name);
        AudioRig rig (48000.0, 128);
        rig.set ("pan", 0.3f);
        rig.prepare();

        // A change every 100 ms.
        std::vector<PlayedPart> parts { { {}, 0.1 } };

        for (const auto& change : scenario.changes)
            parts.push_back ({ { change }, 0.1 });

        expectNoClick (rig, parts);
    }
}

// Bass Protect fades between the plain pan path and the split one for 40 ms. Switched back
// before that fade ends, the path that was fading out is still heard, so its filters and
// delay lines must keep their signal.
TEST (BlockProcessing, SwitchingBassProtectBackMidFadeNeverClicks)
{
    const struct
    {
        const char* name;
        float cutoffAtStart, first, second;
    } cases[] = {
        { "off again while fading in", 0.0f, 200.0f, 0.0f },
        { "on again while fading out", 200.0f, 0.0f, 200.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AudioRig rig (48000.0, 128);
        rig.set ("pan", 0.8f);
        rig.set ("ratio", 1.0f);
        rig.set ("sideLowCutHz", c.cutoffAtStart);
        rig.prepare();
        // The first switch is held for only 20 ms, inside the 40 ms fade, before switching back
        // for 100 ms.
        expectNoClick (
            rig,
            { { {}, 0.1 }, { { { "sideLowCutHz", c.first } }, 0.02 }, { { { "sideLowCutHz", c.second } }, 0.1 } });
    }
}

TEST (BlockProcessing, NonFiniteInputNeverReachesTheOutputAndLeavesNoTrace)
{
    // The largest finite float is finite but overflows once gains and the +12 dB trim are applied.
    for (const auto poison : { std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::max() })
    {
        AudioRig rig;
        rig.set ("pan", 0.4f);
        rig.set ("ratio", 0.7f);
        rig.set ("sideLowCutHz", 150.0f);
        rig.set ("spotlight", 60.0f);
        rig.set ("gainTrimDb", 12.0f);
        rig.prepare();

        const auto length = rig.samplesFor (0.2);
        auto input = rig.sine (440.0, 0.5f, length);
        auto poisoned = input;
        // Ten bad samples, in the left input only.
        for (size_t i = 1000; i < 1010; ++i)
            poisoned[i] = poison;

        // The same signal through a second, unpoisoned processor is the reference.
        AudioRig clean;
        clean.set ("pan", 0.4f);
        clean.set ("ratio", 0.7f);
        clean.set ("sideLowCutHz", 150.0f);
        clean.set ("spotlight", 60.0f);
        clean.set ("gainTrimDb", 12.0f);
        clean.prepare();

        // The right input stays clean, so both outputs are compared with the reference after
        // recovery.
        const auto output = rig.run ({ poisoned, input });
        const auto reference = clean.run ({ input, input });

        for (size_t i = 0; i < length; ++i)
        {
            ASSERT_TRUE (std::isfinite (output.left[i]) && std::isfinite (output.right[i])) << i;
            // The magnitude bound applies to NaN and the infinities only; for the largest float
            // the output is checked only for finiteness.
            if (! std::isfinite (poison))
            {
                ASSERT_LE (std::abs (output.left[i]), 8.0f) << i;
            }
        }

        // A while after the bad block the output is the normal one again.
        const auto recovered = rig.samplesFor (0.15);
        // After recovered the left must show no jumps, and both channels' RMS must match the
        // unpoisoned processor's.
        EXPECT_LT (largestStep (output.left, recovered), 0.2f);
        EXPECT_NEAR (AudioRig::rms (output.left, recovered, length),
                     AudioRig::rms (reference.left, recovered, length),
                     1.0e-3);
        EXPECT_NEAR (AudioRig::rms (output.right, recovered, length),
                     AudioRig::rms (reference.right, recovered, length),
                     1.0e-3);

        // The metering must also hold no non-finite values after the bad block.
        const auto frame = rig.processor.drainMeteringFrame();
        ASSERT_TRUE (frame.has_value());
        EXPECT_TRUE (std::isfinite (frame->midRms) && std::isfinite (frame->sideRms) && std::isfinite (frame->chaos));
    }
}

TEST (BlockProcessing, UnsupportedChannelCountsGiveSilenceAndZeroMetering)
{
    AudioRig rig;
    rig.prepare();
    // Draining first discards any pending frame, so the next one comes from this block.
    rig.processor.drainMeteringFrame();

    juce::AudioBuffer<float> single (1, 256);
    single.clear();
    single.setSample (0, 10, 0.8f);
    juce::MidiBuffer midi;
    // A one-channel buffer given to the stereo-prepared processor must come back all zero.
    rig.processor.processBlock (single, midi);

    EXPECT_EQ (single.getMagnitude (0, 256), 0.0f);
    const auto frame = rig.processor.drainMeteringFrame();
    ASSERT_TRUE (frame.has_value());
    EXPECT_EQ (frame->peakLeft, 0.0f);
    // The frame reports zero peak and marks correlation as not valid.
    EXPECT_FALSE (frame->correlationValid);

    juce::AudioBuffer<float> empty (2, 0);
    // A two-channel block of zero samples produces no metering frame.
    rig.processor.processBlock (empty, midi);
    EXPECT_FALSE (rig.processor.drainMeteringFrame().has_value()) << "an empty block leaves no record";
}
