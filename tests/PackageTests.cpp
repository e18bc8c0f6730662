// What a user installs from: the archive scripts/package.sh makes of this build, and what
// `cmake --install` puts under a prefix.

#include "HostedPlugins.h"
#include "JuceCompat.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
    // The result of one child process: its exit code, left at -1 when it never started, and
    // everything it wrote to its output.
    struct Run
    {
        int exitCode = -1;
        juce::String output;
    };

    // Runs the command with its arguments as given, gathers all its output, then waits up to 60
    // seconds for it to end before taking its exit code. A command that cannot be started gives -1
    // and a message naming it.
    Run run (const juce::StringArray& command)
    {
        juce::ChildProcess process;

        if (! process.start (command))
            return { -1, "could not start " + command.joinIntoString (" ") };

        Run result;
        result.output = process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);
        result.exitCode = static_cast<int> (process.getExitCode());
        return result;
    }

    /** A fresh folder of the given name for this test's files, inside the build. */
    juce::File scratchFolder (const juce::String& name)
    {
        // Deleting the folder first means nothing from an earlier run is left in it; if it cannot
        // be created the failure is reported, but the test goes on.
        const auto folder = juce::File (ASTREL_SCRATCH_DIR).getChildFile (name);
        folder.deleteRecursively();
        EXPECT_TRUE (folder.createDirectory()) << folder.getFullPathName();
        return folder;
    }

    // The text of the source tree's VERSION file with surrounding white space trimmed, as the
    // archive's name must carry it.
    juce::String version()
    {
        return juce::File (ASTREL_SOURCE_DIR).getChildFile ("VERSION").loadFileAsString().trim();
    }
} // namespace

TEST (Package, TheArchiveUnpacksToBothPlugInsAHostLoads)
{
    const auto scratch = scratchFolder ("archive");
    const auto script = juce::File (ASTREL_SOURCE_DIR).getChildFile ("scripts/package.sh").getFullPathName();
    // The script is given the build folder to package and the folder to write the archive into.
    const auto packaging = run ({ "bash", script, ASTREL_BUILD_DIR, scratch.getFullPathName() });
    ASSERT_EQ (packaging.exitCode, 0) << packaging.output;

    // The archive's path is taken from the last line the script prints, so the script must end its
    // output with that path.
    const auto archive = juce::File (juce::StringArray::fromLines (packaging.output.trim()).strings.getLast());
    ASSERT_TRUE (archive.existsAsFile()) << packaging.output;
    ASSERT_TRUE (archive.getFileName().startsWith ("Astrel-" + version() + "-linux-")) << archive.getFileName();
    ASSERT_TRUE (archive.getFileName().endsWith (".tar.gz")) << archive.getFileName();

    const auto unpacked = scratch.getChildFile ("unpacked");
    ASSERT_TRUE (unpacked.createDirectory());
    const auto unpacking = run ({ "tar", "-xzf", archive.getFullPathName(), "-C", unpacked.getFullPathName() });
    ASSERT_EQ (unpacking.exitCode, 0) << unpacking.output;

    // One top folder, named as the archive is.
    const auto folders = unpacked.findChildFiles (juce::File::findFilesAndDirectories, false);
    // The archive must unpack to exactly one entry at its root.
    ASSERT_EQ (folders.size(), 1);
    const auto top = folders[0];
    // The top folder's name plus .tar.gz must equal the archive's name.
    EXPECT_EQ (top.getFileName() + ".tar.gz", archive.getFileName());

    EXPECT_TRUE (top.getChildFile ("LICENSE").loadFileAsString().contains ("GNU GENERAL PUBLIC LICENSE"));
    const auto note = top.getChildFile ("INSTALL.txt").loadFileAsString();
    EXPECT_TRUE (note.contains ("~/.vst3") && note.contains ("~/.lv2") && note.contains ("GPL-3.0")) << note;

    const auto vst3 = top.getChildFile ("Astrel.vst3");
    const auto lv2 = top.getChildFile ("Astrel.lv2");
    ASSERT_TRUE (vst3.isDirectory());
    ASSERT_TRUE (lv2.getChildFile ("manifest.ttl").existsAsFile());

    {
        juce::VST3PluginFormat format;
        auto instance = createInstance (format, vst3.getFullPathName());
        ASSERT_NE (instance, nullptr);
        // JUCE 7 names the bundle, JUCE 8 the binary inside it.
        const juce::File loaded (instance->getPluginDescription().fileOrIdentifier);
        EXPECT_TRUE (loaded == vst3 || loaded.isAChildOf (vst3)) << loaded.getFullPathName();
        expectAudioPasses (*instance);
    }

    {
        juce::LV2PluginFormat format;
        // The LV2 plug-in is looked up inside the unpacked bundle by its URI through JuceCompat,
        // rather than by the bundle path alone.
        auto instance =
            createInstance (format, JuceCompat::lv2PluginToFind (format, lv2, "https://orlimund.audio/plugins/astrel"));
        ASSERT_NE (instance, nullptr);
        expectAudioPasses (*instance);
    }
}

TEST (Package, InstallingUnderAPrefixPutsTheBundlesInTheSystemPlugInFolders)
{
    const auto prefix = scratchFolder ("prefix");
    // cmake installs the build into the fresh prefix, so anything found there was written by this
    // install.
    const auto installing = run ({ ASTREL_CMAKE, "--install", ASTREL_BUILD_DIR, "--prefix", prefix.getFullPathName() });
    ASSERT_EQ (installing.exitCode, 0) << installing.output;

    const auto vst3 = prefix.getChildFile ("lib/vst3/Astrel.vst3");
    const auto lv2 = prefix.getChildFile ("lib/lv2/Astrel.lv2");
    // The VST3 binary is searched for anywhere under Contents, so the test does not depend on
    // which subfolder holds it.
    EXPECT_FALSE (vst3.getChildFile ("Contents").findChildFiles (juce::File::findFiles, true, "Astrel.so").isEmpty());
    EXPECT_TRUE (lv2.getChildFile ("manifest.ttl").existsAsFile());
    EXPECT_TRUE (lv2.getChildFile ("libAstrel.so").existsAsFile());
    EXPECT_TRUE (prefix.getChildFile ("bin/Astrel").existsAsFile());
}
