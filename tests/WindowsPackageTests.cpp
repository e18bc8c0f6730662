/*
 * Tests the packaged Windows zip end to end. It finds exactly one archive named with the version
 * text and skips when none has been built. The archive is unpacked into a scratch directory, which
 * must then hold a single folder with a licence, an install note, the executable and the VST3
 * bundle. The module inside the bundle is loaded through JUCE's VST3 format, audio is run through
 * it, and state saved from one instance is restored into a second one.
 */
#include "HostedPlugins.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

// The archive a Windows user installs from, unpacked as they would and loaded by a host.
TEST (WindowsPackage, TheArchiveUnpacksToAVst3BundleAHostLoadsAndTheStandalone)
{
    const juce::File packages (ASTREL_PACKAGE_DIR);
    const auto archives =
        packages.findChildFiles (juce::File::findFiles, false, "Astrel-" ASTREL_VERSION_TEXT "-windows-x86_64.zip");

    if (archives.isEmpty())
        GTEST_SKIP() << "no Windows package in " << packages.getFullPathName() << " (scripts/package.sh windows)";

    ASSERT_EQ (archives.size(), 1);
    const auto archive = archives.getFirst();

    const juce::File unpacked (juce::File (ASTREL_SCRATCH_DIR).getChildFile ("unpacked"));
    // Clearing the directory first keeps files from an earlier run out of the single-entry count
    // below.
    unpacked.deleteRecursively();
    ASSERT_TRUE (unpacked.createDirectory());

    juce::ZipFile zip (archive);
    ASSERT_GT (zip.getNumEntries(), 0);
    ASSERT_TRUE (zip.uncompressTo (unpacked).wasOk());

    const auto top = unpacked.getChildFile (archive.getFileNameWithoutExtension());
    ASSERT_TRUE (top.isDirectory()) << top.getFullPathName();
    // Exactly one child means the archive holds a single top folder, named after the archive.
    EXPECT_EQ (unpacked.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    EXPECT_TRUE (top.getChildFile ("LICENSE").loadFileAsString().contains ("GNU GENERAL PUBLIC LICENSE"));
    const auto note = top.getChildFile ("INSTALL.txt").loadFileAsString();
    EXPECT_TRUE (note.contains ("C:\\Program Files\\Common Files\\VST3") && note.contains ("GPL-3.0")) << note;
    EXPECT_TRUE (note.contains ("Astrel " ASTREL_VERSION_TEXT)) << note;

    EXPECT_TRUE (top.getChildFile ("Astrel.exe").existsAsFile());

    // The bundle as Windows hosts expect it; JUCE 7 loads the module inside it.
    const auto bundle = top.getChildFile ("Astrel.vst3");
    const auto module = bundle.getChildFile ("Contents/x86_64-win/Astrel.vst3");
    ASSERT_TRUE (bundle.isDirectory());
    ASSERT_TRUE (module.existsAsFile());

    juce::VST3PluginFormat format;
    auto instance = createInstance (format, module.getFullPathName());
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getPluginDescription().manufacturerName, "Orlimund Audio");
    expectAudioPasses (*instance);

    // A project saved with one instance is restored in another.
    auto* pan = instance->getParameters()[0];
    ASSERT_NE (pan, nullptr);
    // 0.8 is a normalised value. It must survive getStateInformation and setStateInformation on a
    // fresh instance within 1e-4.
    pan->setValueNotifyingHost (0.8f);
    juce::MemoryBlock state;
    instance->getStateInformation (state);

    auto restored = createInstance (format, module.getFullPathName());
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_NEAR (restored->getParameters()[0]->getValue(), 0.8f, 1.0e-4f);
}
