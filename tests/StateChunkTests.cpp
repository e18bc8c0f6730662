/*
 * Tests for the processor's saved-state chunk: a four-byte magic, a four-byte little-endian text
 * length, the XML text, and a trailing zero byte. The helpers in the first anonymous namespace
 * read and write chunks and build chunks by hand around chosen XML. Snapshot and giveItValues give
 * a processor settled values, so a test can show that a bad chunk leaves them alone. The
 * parameterised suite feeds hand-made damaged chunks through setStateInformation, and the last
 * test replays every file in the fuzzing corpus. Each test builds its own processors; the shared
 * registry is only emptied once no instance is alive.
 */
#include "PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
    // Fills a fresh block through getStateInformation, so the result is exactly what a host would
    // store.
    juce::MemoryBlock stateOf (AstrelAudioProcessor& processor)
    {
        juce::MemoryBlock chunk;
        processor.getStateInformation (chunk);
        return chunk;
    }

    // Passes the block's size as an int, as setStateInformation takes it.
    void restore (AstrelAudioProcessor& processor, const juce::MemoryBlock& chunk)
    {
        processor.setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));
    }

    /** A chunk in the framework's layout around the given text, with the length it states. */
    juce::MemoryBlock chunkAround (const juce::String& text, std::optional<std::uint32_t> statedLength = {})
    {
        juce::MemoryBlock chunk;
        juce::MemoryOutputStream out (chunk, false);
        // Writes the same magic that the first test reads back from a saved chunk.
        out.writeInt (0x21324356);
        // The stated length defaults to the text's UTF-8 byte count; hostile tests pass a
        // different one to make the header lie about the text.
        out.writeInt (static_cast<int> (statedLength.value_or ((std::uint32_t) text.getNumBytesAsUTF8())));
        out << text;
        // The trailing zero byte makes the chunk's size equal to eight header bytes plus the
        // length plus one.
        out.writeByte (0);
        return chunk;
    }

    juce::String parametersXml (const juce::String& attributes,
                                const juce::String& children = {},
                                const juce::String& tag = "PARAMETERS")
    {
        // The prolog, with its CRLF, matches the one the first test expects the processor to
        // write.
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<" + tag + " " + attributes + ">" + children + "</" + tag
               + ">";
    }

    /** Everything a chunk can change, to compare before and after. */
    struct Snapshot
    {
        // Takes the id, the name, the manual-name flag, the shared slots revision and all seven
        // parameters' plain values.
        explicit Snapshot (AstrelAudioProcessor& processor)
            : id (processor.getPluginID())
            , name (processor.getTrackName())
            , manual (processor.wasTrackNameSetManually())
            , slotsRevision (processor.getSharedStatusManager().getWholefieldSlotsRevision())
        {
            for (const auto* parameter :
                 { "pan", "ratio", "sideLowCutHz", "monoBass", "spotlight", "gainTrimDb", "bypass" })
                values.push_back (processor.getPlainValue (parameter));
        }

        // Compares every captured field, so a hostile chunk that changes any one of them fails the
        // test.
        bool operator== (const Snapshot& other) const
        {
            return id == other.id && name == other.name && manual == other.manual
                   && slotsRevision == other.slotsRevision && values == other.values;
        }

        // Fields are filled only by the constructor; a default-built Snapshot would leave manual
        // and slotsRevision uninitialised.
        juce::String id, name;
        bool manual;
        int slotsRevision;
        std::vector<float> values;
    };

    /** A processor with values of its own that a bad chunk must not disturb. */
    void giveItValues (AstrelAudioProcessor& processor)
    {
        // These values differ from a new processor's, so a restore that fell back to defaults
        // would show up.
        processor.setParameterPlainValue ("pan", 0.3f);
        processor.setParameterPlainValue ("spotlight", 25.0f);
        processor.setParameterPlainValue ("bypass", 1.0f);

        // The rename goes through a command for this instance's id, dispatched between two ticks.
        // Tests that call this expect the name "Original" with the manual flag set afterwards.
        AstrelCommand rename;
        rename.values.trackName = juce::String ("Original");
        rename.targetPluginID = processor.getPluginID();
        rename.sequence = 1;
        processor.runTick (1.0);
        processor.getSharedStatusManager().dispatchCommand (rename);
        processor.runTick (2.0);
    }
} // namespace

// Checks the byte layout and the XML the processor writes: the root, the identity and name
// attributes, the slots JSON and one PARAM per parameter.
TEST (StateChunk, IsTheFrameworksXmlChunkWithIdentityAndSlots)
{
    AstrelAudioProcessor processor;
    processor.setParameterPlainValue ("ratio", 0.5f);
    const auto chunk = stateOf (processor);
    const auto* bytes = static_cast<const unsigned char*> (chunk.getData());

    ASSERT_GT (chunk.getSize(), 9u);
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes), 4), "VC2!");
    // Stated length read from bytes 4 to 7; the size checked next is that length plus the 4-byte
    // magic, the 4-byte length and the zero byte.
    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    EXPECT_EQ (length, chunk.getSize() - 9);
    EXPECT_EQ (bytes[chunk.getSize() - 1], 0);

    // The text starts after the eight header bytes and runs for exactly the stated length.
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 8), (int) length);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text.substring (0, 60);

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMETERS");
    EXPECT_EQ (xml->getStringAttribute ("savedPluginID"), processor.getPluginID());
    EXPECT_EQ (xml->getStringAttribute ("savedTrackName"), "Track");
    EXPECT_EQ (xml->getStringAttribute ("trackNameWasSetManually"), "0");
    // A new processor's slots state comes back at revision 0.
    EXPECT_EQ (
        SharedStatusManager::deserialiseWholefieldSlotsState (xml->getStringAttribute ("wholefieldSlotsJson")).revision,
        0);
    EXPECT_TRUE (xml->getStringAttribute ("wholefieldSlotsJson").contains ("\"version\": 3"));

    std::map<juce::String, double> values;
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        values[param->getStringAttribute ("id")] = param->getDoubleAttribute ("value");

    // Seven PARAM children, one for each parameter that Snapshot also reads.
    EXPECT_EQ (values.size(), 7u);
    EXPECT_DOUBLE_EQ (values["ratio"], 0.5) << "plain values, not normalised";
    EXPECT_DOUBLE_EQ (values["gainTrimDb"], 0.0);
}

// The original lives in its own scope, so its id is released before the restored instance takes
// it.
TEST (StateChunk, SaveAndRestoreKeepsParametersIdentityAndName)
{
    juce::MemoryBlock chunk;
    juce::String savedID;

    {
        AstrelAudioProcessor original;
        giveItValues (original);
        original.setParameterPlainValue ("sideLowCutHz", 180.0f);
        original.setParameterPlainValue ("gainTrimDb", -7.5f);
        savedID = original.getPluginID();
        chunk = stateOf (original);
    }

    AstrelAudioProcessor restored;
    restore (restored, chunk);

    EXPECT_EQ (restored.getPluginID(), savedID);
    EXPECT_EQ (restored.getTrackName(), "Original");
    EXPECT_TRUE (restored.wasTrackNameSetManually());
    EXPECT_NEAR (restored.getPlainValue ("pan"), 0.3f, 1.0e-6f);
    EXPECT_NEAR (restored.getPlainValue ("sideLowCutHz"), 180.0f, 0.05f);
    EXPECT_NEAR (restored.getPlainValue ("spotlight"), 25.0f, 1.0e-4f);
    EXPECT_NEAR (restored.getPlainValue ("gainTrimDb"), -7.5f, 1.0e-4f);
    EXPECT_EQ (restored.getPlainValue ("bypass"), 1.0f);

    // The restored values reach the audio path: bypassed, the output is the input.
    restored.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    for (int i = 0; i < 64; ++i)
    {
        buffer.setSample (0, i, 0.01f * static_cast<float> (i));
        buffer.setSample (1, i, 0.01f * static_cast<float> (i));
    }
    juce::MidiBuffer midi;
    restored.processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 40), 0.4f);
}

// An id held by a live instance is not given to a second one; the second keeps a fresh id of 32
// characters.
TEST (StateChunk, OneChunkIntoTwoInstancesGivesTheSavedIDToTheFirstOnly)
{
    juce::MemoryBlock chunk;
    juce::String savedID;

    {
        AstrelAudioProcessor original;
        savedID = original.getPluginID();
        chunk = stateOf (original);
    }

    AstrelAudioProcessor first, second;
    restore (first, chunk);
    restore (second, chunk);

    EXPECT_EQ (first.getPluginID(), savedID);
    EXPECT_NE (second.getPluginID(), savedID);
    EXPECT_EQ (second.getPluginID().length(), 32);

    // Restoring its own id again changes nothing.
    restore (first, chunk);
    EXPECT_EQ (first.getPluginID(), savedID);
}

// The tick registers the processor's status under its first id, which the restore must then remove
// without waiting for another tick.
TEST (StateChunk, ReplacingTheIDDropsTheOldStatusAtOnce)
{
    AstrelAudioProcessor processor;
    processor.runTick (1.0);
    const auto oldID = processor.getPluginID();
    auto& registry = processor.getSharedStatusManager();
    ASSERT_EQ (registry.getStatuses().count (oldID), 1u);

    // The padded id is stored trimmed, as the next check shows.
    restore (processor, chunkAround (parametersXml ("savedPluginID=\"  restored-id  \"")));

    EXPECT_EQ (processor.getPluginID(), "restored-id");
    EXPECT_EQ (registry.getStatuses().count (oldID), 0u);
    // Reserving the old id hands it straight back, showing it was freed; it is then released again
    // so this test's reservation does not outlast it.
    EXPECT_EQ (registry.reserveUniquePluginID (oldID), oldID) << "the old id was released";
    registry.releasePluginID (oldID);
}

// The root tag is matched without regard to case, and the kept state is still typed "PARAMETERS".
TEST (StateChunk, ALowerCaseRootIsAccepted)
{
    AstrelAudioProcessor processor;
    restore (
        processor,
        chunkAround (parametersXml ("savedTrackName=\"Bass\"", "<PARAM id=\"pan\" value=\"-0.5\"/>", "parameters")));

    EXPECT_EQ (processor.getTrackName(), "Bass");
    EXPECT_NEAR (processor.getPlainValue ("pan"), -0.5f, 1.0e-6f);
    EXPECT_EQ (processor.getValueTreeState().state.getType().toString(), "PARAMETERS");
}

// Without the flag, the manual state follows the name: the default "Track", a blank name (cleaned
// to "Track") or no name gives false, any other name true. With the flag, "1", "true" and a huge
// number read as set, while "0" and "banana" read as not set.
TEST (StateChunk, OlderChunksWithoutTheFlagFollowTheNameTheyCarry)
{
    const struct
    {
        const char* attributes;
        bool manual;
    } cases[] = {
        { "savedTrackName=\"Track\"", false },
        { "savedTrackName=\"Vocals\"", true },
        { "savedTrackName=\"   \"", false }, // cleaned to "Track"
        { "", false },
        { "savedTrackName=\"Vocals\" trackNameWasSetManually=\"0\"", false },
        { "savedTrackName=\"Track\" trackNameWasSetManually=\"1\"", true },
        { "savedTrackName=\"Track\" trackNameWasSetManually=\"true\"", true },
        { "savedTrackName=\"Track\" trackNameWasSetManually=\"99999999999999999999999\"", true },
        { "savedTrackName=\"Track\" trackNameWasSetManually=\"banana\"", false },
    };

    for (const auto& c : cases)
    {
        AstrelAudioProcessor processor;
        restore (processor, chunkAround (parametersXml (c.attributes)));
        EXPECT_EQ (processor.wasTrackNameSetManually(), c.manual) << c.attributes;
    }
}

// Non-numbers and infinities (nan, 1e999, -inf) leave the parameter at its earlier value, so pan
// stays 0.3 and spotlight 25. Finite values out of range are clamped: 1e30 dB becomes 12, -50 Hz
// becomes 0. The name of 1000 characters is cut to 64. Stray text, an unknown id, an OTHER element
// and a second ratio entry must not break the read.
TEST (StateChunk, AbsurdValuesAreClampedAndNonNumbersKeepTheirParameter)
{
    AstrelAudioProcessor processor;
    giveItValues (processor);

    restore (processor,
             chunkAround (parametersXml ("savedTrackName=\"" + juce::String::repeatedString ("x", 1000) + "\"",
                                         "<PARAM id=\"pan\" value=\"nan\"/>"
                                         "<PARAM id=\"spotlight\" value=\"1e999\"/>"
                                         "<PARAM id=\"ratio\" value=\"-inf\"/>"
                                         "<PARAM id=\"gainTrimDb\" value=\"1e30\"/>"
                                         "<PARAM id=\"sideLowCutHz\" value=\"-50\"/>"
                                         "<PARAM id=\"ratio\" value=\"1e99999999999\"/>"
                                         "some text between elements"
                                         "<PARAM id=\"nonsense\" value=\"3\"/>"
                                         "<OTHER/>")));

    EXPECT_NEAR (processor.getPlainValue ("pan"), 0.3f, 1.0e-6f);
    EXPECT_NEAR (processor.getPlainValue ("spotlight"), 25.0f, 1.0e-4f);
    EXPECT_EQ (processor.getPlainValue ("gainTrimDb"), 12.0f);
    EXPECT_EQ (processor.getPlainValue ("sideLowCutHz"), 0.0f);
    EXPECT_EQ (processor.getTrackName().length(), 64);

    // Whatever the order of the entries, every parameter is left finite.
    for (const auto* id : { "pan", "ratio", "sideLowCutHz", "monoBass", "spotlight", "gainTrimDb", "bypass" })
        EXPECT_TRUE (std::isfinite (processor.getPlainValue (id))) << id;
}

TEST (StateChunk, SlotsComeBackAndTheNewestRevisionWinsWhateverTheOrder)
{
    // Builds a chunk whose slots state and slot 1 both carry the given revision.
    const auto chunkWithSlotsAt = [] (int revision) {
        WholefieldSlotsState slots;
        slots.revision = revision;
        slots.currentSlotIndex = 1;
        slots.slots[1].hasLayout = true;
        slots.slots[1].revision = revision;
        // The JSON is escaped to sit in a quoted XML attribute; ampersands go first so the
        // entities added after are not escaped twice.
        const auto json = SharedStatusManager::serialiseWholefieldSlotsState (slots)
                              .replace ("&", "&amp;")
                              .replace ("\"", "&quot;")
                              .replace ("<", "&lt;");
        return chunkAround (parametersXml ("wholefieldSlotsJson=\"" + json + "\""));
    };

    // Three orders, with the newest revision first, in the middle and last.
    for (const auto& order :
         { std::vector<int> { 3, 7, 5 }, std::vector<int> { 7, 3, 5 }, std::vector<int> { 5, 3, 7 } })
    {
        // A fresh registry: no instance is alive between the rounds.
        std::vector<std::unique_ptr<AstrelAudioProcessor>> processors;

        for (auto revision : order)
        {
            processors.push_back (std::make_unique<AstrelAudioProcessor>());
            restore (*processors.back(), chunkWithSlotsAt (revision));
        }

        // The status manager is shared by the instances, so the first processor reports 7 even
        // when a later one restored it.
        EXPECT_EQ (processors.front()->getSharedStatusManager().getWholefieldSlotsRevision(), 7);
    }
}

//==============================================================================
// The bytes are kept as a std::string: gtest keeps its parameters past the end of main,
// where JUCE's leak detector would count a MemoryBlock.
struct HostileChunk
{
    const char* name;
    std::string chunk;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo (const HostileChunk& c, std::ostream* os)
{
    *os << c.name;
}

class HostileStateChunk : public testing::TestWithParam<HostileChunk>
{
};

// Besides the chunk itself, a zero size and a null pointer with a nonzero size must be ignored
// too.
TEST_P (HostileStateChunk, IsIgnoredAndChangesNothing)
{
    AstrelAudioProcessor processor;
    giveItValues (processor);
    const Snapshot before (processor);

    const auto& chunk = GetParam().chunk;
    processor.setStateInformation (chunk.data(), static_cast<int> (chunk.size()));
    processor.setStateInformation (chunk.data(), 0);
    processor.setStateInformation (nullptr, 100);

    EXPECT_TRUE (Snapshot (processor) == before);
}

namespace
{
    std::string asBytes (const juce::MemoryBlock& block)
    {
        return std::string (static_cast<const char*> (block.getData()), block.getSize());
    }

    // Each int is narrowed to one char, so values such as 0xde give single raw bytes.
    std::string bytes (std::initializer_list<int> values)
    {
        std::string result;
        for (auto v : values)
            result.push_back (static_cast<char> (v));
        return result;
    }

    std::string chunkBytes (const juce::String& text, std::optional<std::uint32_t> statedLength = {})
    {
        return asBytes (chunkAround (text, statedLength));
    }

    // Would change the id, the name and pan if it were accepted, so each damaged copy of it shows
    // that the damage is what gets it refused.
    std::string validChunk()
    {
        return chunkBytes (
            parametersXml ("savedPluginID=\"evil\" savedTrackName=\"Evil\"", "<PARAM id=\"pan\" value=\"-1\"/>"));
    }

    std::string withMagic (std::string chunk, char first)
    {
        chunk[0] = first;
        return chunk;
    }

    std::string truncated (std::string chunk, size_t size)
    {
        chunk.resize (size);
        return chunk;
    }

    // A 0xff byte is never valid in UTF-8; the offset skips the eight header bytes, so the byte
    // replaced lies inside the text.
    std::string withInvalidUtf8()
    {
        auto chunk = chunkBytes (parametersXml ("savedTrackName=\"Evil\""));
        chunk[8 + 45] = static_cast<char> (0xff);
        return chunk;
    }
} // namespace

// Cases include a header whose stated length has no text behind it, lengths of zero, 0x80000000
// and 0x7fffffff that disagree with the text, XML cut short or built wrongly, entity expansion,
// 100000 nested elements, and raw bytes.
INSTANTIATE_TEST_SUITE_P (
    Chunks,
    HostileStateChunk,
    testing::Values (
        HostileChunk { "empty", {} },
        HostileChunk { "too short", bytes ({ 'V', 'C', '2', '!', 5, 0, 0, 0 }) },
        HostileChunk { "wrong magic", withMagic (validChunk(), 'X') },
        HostileChunk { "zero length", chunkBytes (parametersXml ("savedTrackName=\"Evil\""), 0u) },
        HostileChunk { "negative length", chunkBytes (parametersXml ("savedTrackName=\"Evil\""), 0x80000000u) },
        HostileChunk { "huge length over a cut text",
                       truncated (chunkBytes (parametersXml ("savedTrackName=\"Evil\""), 0x7fffffffu), 40) },
        HostileChunk { "truncated text", truncated (validChunk(), 60) },
        HostileChunk { "cut inside the root tag",
                       chunkBytes ("<PARAMETERS savedTrackName=\"Evil\" savedPluginID=\"evil\"") },
        HostileChunk { "not XML", chunkBytes ("{ \"savedTrackName\": \"Evil\" }") },
        HostileChunk { "wrong root", chunkBytes (parametersXml ("savedTrackName=\"Evil\"", {}, "PRESET")) },
        HostileChunk { "invalid UTF-8", withInvalidUtf8() },
        HostileChunk {
            "entity expansion",
            chunkBytes (
                "<?xml version=\"1.0\"?><!DOCTYPE p [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
                "<PARAMETERS savedTrackName=\"&b;\"/>") },
        HostileChunk { "deep nesting",
                       chunkBytes ("<PARAMETERS savedTrackName=\"Evil\">" + juce::String::repeatedString ("<a>", 100000)
                                   + juce::String::repeatedString ("</a>", 100000) + "</PARAMETERS>") },
        HostileChunk { "only a header", chunkBytes ("<?xml version=\"1.0\"?>") },
        HostileChunk {
            "unbalanced tags",
            chunkBytes (parametersXml ("savedTrackName=\"Evil\"", "<PARAM id=\"pan\" value=\"1\"><PARAM/>")) },
        HostileChunk { "text after the root",
                       chunkBytes (parametersXml ("savedTrackName=\"Evil\"") + "<PARAMETERS/>") },
        HostileChunk {
            "processing instruction inside",
            chunkBytes (parametersXml ("savedTrackName=\"Evil\"", "<?evil x?><PARAM id=\"pan\" value=\"1\"/>")) },
        HostileChunk { "attribute without quotes", chunkBytes (parametersXml ("savedTrackName=Evil")) },
        HostileChunk { "binary garbage", bytes ({ 'V', 'C', '2', '!', 4, 0, 0, 0, 0xde, 0xad, 0xbe, 0xef, 0 }) }));

// Each form must parse to the plain value: "  -5e-1 " to -0.5, "+.25" to 0.25, "1E1" to 10 and
// "3." to 3.
TEST (StateChunk, ParameterValuesInAnyNumberFormReadBack)
{
    // Values as other writers might have put them: padded, signed, with exponents.
    AstrelAudioProcessor processor;
    restore (processor,
             chunkAround (parametersXml ({},
                                         "<PARAM id=\"pan\" value=\"  -5e-1 \"/>"
                                         "<PARAM id=\"ratio\" value=\"+.25\"/>"
                                         "<PARAM id=\"spotlight\" value=\"1E1\"/>"
                                         "<PARAM id=\"gainTrimDb\" value=\"3.\"/>")));

    EXPECT_NEAR (processor.getPlainValue ("pan"), -0.5f, 1.0e-6f);
    EXPECT_NEAR (processor.getPlainValue ("ratio"), 0.25f, 1.0e-6f);
    EXPECT_NEAR (processor.getPlainValue ("spotlight"), 10.0f, 1.0e-4f);
    EXPECT_NEAR (processor.getPlainValue ("gainTrimDb"), 3.0f, 1.0e-4f);
}

// Reads every file in the corpus's "state" folder, which must not be empty. A file passes if the
// restore returns and the processor still has a non-empty id.
TEST (StateChunk, EveryInputInTheFuzzingCorpusIsReadOrRefused)
{
    // The corpus keeps the inputs fuzzing once found slow or crashing; one of them used to
    // keep the parser busy for minutes.
    const auto files =
        juce::File (ASTREL_FUZZ_CORPUS).getChildFile ("state").findChildFiles (juce::File::findFiles, false);
    ASSERT_FALSE (files.isEmpty());

    for (const auto& file : files)
    {
        juce::MemoryBlock chunk;
        ASSERT_TRUE (file.loadFileAsData (chunk));

        AstrelAudioProcessor processor;
        restore (processor, chunk);
        EXPECT_TRUE (processor.getPluginID().isNotEmpty()) << file.getFileName();
    }
}
