/*
 * Tests of the shared field: named shared memory in which registries, from this process or from
 * separate peer processes, publish instance records, post commands into per-instance inboxes and
 * share a slots text. The helpers at the top build the inputs. Peer drives a peer executable by
 * request lines whose answers end in "done". FieldImage is private memory formatted as an empty
 * field for attachForInspection. RawField maps a real field so a test can alter its layout. On
 * POSIX, RogueEndpoint and makeFieldFile plant memory the test controls under a field's name. The
 * FieldSegment fixture gives each test a field name of its own and removes that field before and
 * after the test, so tests never meet each other's fields or the user's.
 */
#include "Environment.h"
#include "FieldSystem.h"
#include "FieldTestData.h"
#include "FloatCompare.h"
#include "PipedProcess.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <set>
#include <thread>
#include <utility>

#if JUCE_WINDOWS
 #include <windows.h>

 #include <aclapi.h>
 #include <sddl.h>
#else
 #include "FileHandover.h"

 #include <fcntl.h>
 #include <sys/mman.h>
 #include <sys/socket.h>
 #include <sys/stat.h>
 #include <sys/un.h>
 #include <unistd.h>
#endif

namespace
{
    using namespace SharedFieldRecords;
    namespace L = SharedFieldRecords::Layout;
    using FieldTestData::describe;
    using FieldTestData::makeCommand;
    using FieldTestData::makeInstance;
    using FieldTestData::makeInstances;
    using PostResult = SharedFieldSegment::PostResult;
    using Phase = AstrelCommandPhase;

    // Only a guard against a peer that hangs; no test depends on how quickly a peer answers.
    constexpr int peerAnswerTimeoutMs = 60000;

    // Builds "gt", the process id, "-" and eight hex digits of a random int. paddedLeft keeps a
    // short hex value at eight digits, so 0x1a becomes "0000001a", and two runs or processes
    // almost never pick the same field.
    juce::String uniqueFieldValue()
    {
        return "gt" + juce::String (FieldSystem::currentProcessID()) + "-"
               + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()).paddedLeft ('0', 8);
    }

    // Keeps the read order, so callers can compare sizes, count an id or build a set from it.
    std::vector<juce::String> idsOf (const std::vector<FieldInstance>& instances)
    {
        std::vector<juce::String> ids;

        for (const auto& instance : instances)
            ids.push_back (instance.status.pluginID);

        return ids;
    }

    // Compares instances as describe lines, so one EXPECT_EQ on two vectors checks every described
    // field and prints a readable difference when they part.
    std::vector<std::string> describeAll (const std::vector<FieldInstance>& instances)
    {
        std::vector<std::string> lines;

        for (const auto& instance : instances)
            lines.push_back (describe (instance).toStdString());

        return lines;
    }

    // The same for commands, so order, merging and every described command field are compared at
    // once.
    std::vector<std::string> describeAll (const std::vector<AstrelCommand>& commands)
    {
        std::vector<std::string> lines;

        for (const auto& command : commands)
            lines.push_back (describe (command).toStdString());

        return lines;
    }

    // Only the sequence numbers, for tests where the order of commands matters and their other
    // fields do not.
    std::vector<std::uint64_t> sequencesOf (const std::vector<AstrelCommand>& commands)
    {
        std::vector<std::uint64_t> sequences;

        for (const auto& command : commands)
            sequences.push_back (command.sequence);

        return sequences;
    }

    /** The lines of an answer that start with the prefix, without it. */
    std::vector<std::string> linesStartingWith (const std::vector<std::string>& answer, const std::string& prefix)
    {
        std::vector<std::string> lines;

        // rfind with position 0 looks only for a match starting at the first character, so this is
        // a starts-with test: "ready 3" with prefix "ready " gives "3", and "read 3" gives
        // nothing.
        for (const auto& line : answer)
            if (line.rfind (prefix, 0) == 0)
                lines.push_back (line.substr (prefix.size()));

        return lines;
    }

    //==============================================================================
    /** AstrelFieldPeer in a process of its own, on the field named by the value given. */
    class Peer
    {
    public:
        // The peer is told the field through ASTREL_FIELD, so it joins the same field as this
        // test. Its first answer is read at once and kept as the greeting, which holds the "ready"
        // line registryIndex looks for.
        explicit Peer (const juce::String& fieldValue)
            : process (ASTREL_FIELD_PEER, {}, { "ASTREL_FIELD=" + fieldValue.toStdString() })
        {
            // If the process did not start, no answer is read and the greeting stays empty, so
            // registryIndex gives -1 and startPeer throws.
            if (process.isRunning())
                greeting = answer();
        }

        /** The peer's registry slot, or -1 if it could not join. */
        int registryIndex() const
        {
            // The greeting's "ready N" line gives N; when there is no such line the peer did not
            // join.
            const auto lines = linesStartingWith (greeting, "ready ");
            // std::stoi takes the leading number of the remainder, so "ready 4" gives 4.
            return lines.empty() ? -1 : std::stoi (lines.front());
        }

        // One request, one answer: the request goes out as a line and the lines up to "done" come
        // back. The peer therefore must answer each request before the next one is sent.
        std::vector<std::string> ask (const std::string& request)
        {
            // A failed write is recorded as a non-fatal failure and gives no lines, so the
            // caller's own expectation then fails rather than waiting for an answer that will not
            // come.
            if (! process.writeLine (request))
            {
                ADD_FAILURE() << "the peer did not take the request " << request;
                return {};
            }

            return answer();
        }

        const PipedProcess& getProcess() const noexcept { return process; }

    private:
        /** The lines of one answer, up to the line "done". */
        std::vector<std::string> answer()
        {
            std::vector<std::string> lines;

            // The loop ends when readLine yields nothing within the timeout, which is the case
            // this guard is for; the lines read so far are returned with a recorded failure.
            while (const auto line = process.readLine (peerAnswerTimeoutMs))
            {
                // "done" closes the answer and is not part of it.
                if (*line == "done")
                    return lines;

                lines.push_back (*line);
            }

            ADD_FAILURE() << "the peer did not answer";
            return lines;
        }

        PipedProcess process;
        // The lines of the first answer, kept for registryIndex.
        std::vector<std::string> greeting;
    };

    //==============================================================================
    /** Zero-filled memory of the segment's size with an empty field's header, for objects made
        with attachForInspection. */
    class FieldImage
    {
    public:
        // The aligned form of operator new gives memory aligned as L::Segment; attachForInspection
        // refuses memory that is not, as the test of offset 4 shows.
        FieldImage()
            : memory (::operator new (SharedFieldSegment::segmentSize, alignment))
        {
            // The whole image is zeroed before formatImage, so every registry slot, record and
            // inbox starts out as zero words.
            std::memset (memory, 0, SharedFieldSegment::segmentSize);

            // Throws, so no test ever runs on an image that failed to format.
            if (! SharedFieldSegment::formatImage (memory, SharedFieldSegment::segmentSize))
                throw std::runtime_error ("no memory for a field image");
        }

        // Must use the same alignment as the allocation; deleting aligned memory without it is
        // undefined.
        ~FieldImage() { ::operator delete (memory, alignment); }

        // Copies would delete the same memory twice.
        FieldImage (const FieldImage&) = delete;
        FieldImage& operator= (const FieldImage&) = delete;

        // Attaches without joining. Such an object can read, as the many readers here do, but it
        // holds no registry slot, and the last test shows it cannot publish a slots text.
        // actAsRegistry is passed on unchanged.
        std::unique_ptr<SharedFieldSegment> attach (int actAsRegistry = -1)
        {
            return SharedFieldSegment::attachForInspection (memory, SharedFieldSegment::segmentSize, actAsRegistry);
        }

        // The default time of 1000.0 matches the times the tests pass to publish and readOthers,
        // so heartbeat ages come out as whole numbers, such as 2500 - 2000 = 500.
        std::unique_ptr<SharedFieldSegment> attachJoined (double now = 1000.0)
        {
            auto segment = attach();

            // A null attach or a failed join throws, for example when every registry slot is live,
            // so callers can take the result as joined.
            if (segment == nullptr || ! segment->join (now))
                throw std::runtime_error ("could not join a field image");

            return segment;
        }

        // A raw view of the image, through which tests plant or corrupt registry slots, records
        // and inbox entries.
        L::Segment& layout() { return *static_cast<L::Segment*> (memory); }

        // Shared by the allocation and the delete so the two always agree.
        static constexpr std::align_val_t alignment { alignof (L::Segment) };
        void* memory;
    };

    /** The named field's memory, asked for by the test itself to look at or change it. */
    class RawField
    {
    public:
        // Takes the first endpoint found under the name and maps segmentSize bytes of its memory.
        // Throws when there is no endpoint or the mapping fails, so a RawField always has memory.
        explicit RawField (const juce::String& name)
        {
            const auto endpoints = SharedFieldMemory::findEndpoints (name);

            if (! endpoints.empty())
                memory = SharedFieldMemory::receive (endpoints.front(), SharedFieldSegment::segmentSize);

            // memory is still null here when no endpoint was found, because the unique_ptr starts
            // empty.
            if (memory == nullptr)
                throw std::runtime_error ("cannot map the field");
        }

        // Writes through this view land in the field itself, so every process attached to it sees
        // them.
        L::Segment& layout() { return *static_cast<L::Segment*> (memory->address()); }

        std::unique_ptr<SharedFieldMemory> memory;
    };

#if ! JUCE_WINDOWS
    /** An endpoint of a field that hands out whatever file it was given, as a faulty or hostile
        process of the user's might. */
    class RogueEndpoint
    {
    public:
        // Names the socket as a field's endpoint is named: the field name without its leading
        // slash, the stamp as sixteen hex digits, this process's id in hex, and a last part
        // "ffff". Stamp 1 gives "...0000000000000001...". findEndpoints then lists it with that
        // stamp, like the endpoint of a real field.
        RogueEndpoint (const juce::String& fieldName, std::uint64_t stamp, int fileToHandOut)
            : file (fileToHandOut)
        {
            path = SharedFieldMemory::endpointFolder() + "/" + fieldName.substring (1) + "."
                   + juce::String::toHexString (static_cast<juce::int64> (stamp)).paddedLeft ('0', 16) + "."
                   + juce::String::toHexString (static_cast<int> (FieldSystem::currentProcessID())) + ".ffff";
            // Zero-filled, so after the strncpy of at most sizeof (sun_path) - 1 bytes the path is
            // always terminated, even when it is cut short.
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            std::strncpy (address.sun_path, path.toRawUTF8(), sizeof (address.sun_path) - 1);
            listener = socket (AF_UNIX, SOCK_STREAM, 0);
            // A file left at the path would make bind fail, so it is removed first.
            unlink (path.toRawUTF8());

            // A failed bind or listen throws before the thread starts, so the destructor never
            // joins a thread that was never made.
            if (bind (listener, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0
                || listen (listener, 8) != 0)
                throw std::runtime_error ("cannot make a rogue endpoint");

            // Accepts connections until accept fails, hands each one the given file, whatever it
            // is, and closes the connection, so each open of the field gets the planted memory.
            answering = std::thread ([this] {
                for (int connection; (connection = accept (listener, nullptr, nullptr)) >= 0;)
                {
                    FileHandover::send (connection, file);
                    ::close (connection);
                }
            });
        }

        ~RogueEndpoint()
        {
            // Shutting the listener down makes the blocked accept fail, which ends the thread's
            // loop; without it the join would wait forever.
            shutdown (listener, SHUT_RDWR);
            // Joined before the listener is closed, so the thread never uses a descriptor number
            // that has been closed and perhaps reused.
            answering.join();
            ::close (listener);
            // Removing the path means later opens no longer find this endpoint.
            unlink (path.toRawUTF8());
        }

    private:
        // Not owned here: the caller closes it, as RefusesMemoryItCannotTrust does once the
        // endpoint is gone.
        int file;
        int listener = -1;
        juce::String path;
        std::thread answering;
    };

    /** A file as a field's creator would make it, sealed or not, and of any size. */
    int makeFieldFile (off_t size, bool sealed)
    {
        // An anonymous memory file that allows sealing. Sealed, it gets the shrink, grow and seal
        // seals, which the test of a real field expects: ftruncate fails either way and no further
        // seal can be added. Unsealed, it stays resizable, the "no seals" case.
        const int fd = memfd_create ("rogue-field", MFD_CLOEXEC | MFD_ALLOW_SEALING);

        // A failure to create, size or seal throws, so a descriptor is only returned when the file
        // is exactly as asked.
        if (fd < 0 || ftruncate (fd, size) != 0
            || (sealed && fcntl (fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0))
            throw std::runtime_error ("cannot make a field file");

        return fd;
    }
#endif

    // Loads each payload word atomically and unpacks the words into bytes. No sequence counter is
    // checked, so it is only meant for times when no registry is writing the record.
    InstanceImage readImage (const L::InstanceRecord& record)
    {
        std::array<std::uint64_t, instanceWords> words;

        for (std::size_t i = 0; i < instanceWords; ++i)
            words[i] = record.payload[i].load();

        InstanceImage image;
        fromWords (words.data(), image);
        return image;
    }

    // The reverse of readImage: packs the bytes into words and stores each one. The record's
    // sequence and owner words are left as they were.
    void writeImage (L::InstanceRecord& record, const InstanceImage& image)
    {
        std::array<std::uint64_t, instanceWords> words;
        toWords (image, words.data());

        for (std::size_t i = 0; i < instanceWords; ++i)
            record.payload[i].store (words[i]);
    }

    /** The index of the published record with this id, or -1. */
    int recordIndexOf (L::Segment& layout, const juce::String& id)
    {
        // Scans all maxInstances records. A record counts only when the low bit of its owner word
        // is set, meaning published, and its id bytes match idLength bytes of the id's UTF-8. The
        // lowest index that matches is returned.
        for (int i = 0; i < maxInstances; ++i)
        {
            const auto image = readImage (layout.records[i]);

            if ((layout.records[i].owner.load() & 1u) != 0
                && std::memcmp (image.data() + InstanceBytes::id, id.toRawUTF8(), idLength) == 0)
                return i;
        }

        return -1;
    }

    // memcpy writes the value's bytes at any offset without an aligned or typed store into the
    // byte array. There is no bounds check, so the offset plus sizeof (T) must lie within the
    // image.
    template <typename T, std::size_t bytes>
    void put (std::array<std::uint8_t, bytes>& image, std::size_t offset, T value)
    {
        std::memcpy (image.data() + offset, &value, sizeof (T));
    }

    // Copies at most maxNameBytes of the name but stores claimedLength as its length, so a test
    // can claim a length other than the bytes written, such as maxNameBytes + 1.
    template <std::size_t bytes>
    void putName (std::array<std::uint8_t, bytes>& image,
                  std::size_t offset,
                  std::size_t lengthOffset,
                  const std::string& name,
                  std::size_t claimedLength)
    {
        std::memcpy (image.data() + offset,
                     name.data(),
                     std::min (name.size(), static_cast<std::size_t> (maxNameBytes)));
        // The length is stored as 16 bits; a claim above 65535 would wrap.
        put (image, lengthOffset, static_cast<std::uint16_t> (claimedLength));
    }

    template <std::size_t bytes>
    void putName (std::array<std::uint8_t, bytes>& image,
                  std::size_t offset,
                  std::size_t lengthOffset,
                  const std::string& name)
    {
        // The usual case: the claimed length is the name's own size.
        putName (image, offset, lengthOffset, name, name.size());
    }

    // Built from std::numeric_limits so tests can write values outside every range check.
    constexpr auto notANumber = std::numeric_limits<float>::quiet_NaN();
    constexpr auto endless = std::numeric_limits<float>::infinity();

    /** Names that are not well-formed UTF-8 or too long, as raw bytes. */
    struct BadName
    {
        const char* what;
        std::string bytes;
    };

    // Each bad name is tried both as an instance's name and as a command's name. The zero-byte
    // case uses the string constructor that takes a length, since a literal would end at the zero.
    // "65 characters" is one more than the 64 a name is cut to.
    const std::vector<BadName> badNames = {
        { "a byte that starts no character", "Track \xff" },
        { "a character cut short", "Track \xe6\x97" },
        { "an overlong encoding", "Track \xc0\x80" },
        { "a surrogate", "Track \xed\xa0\x80" },
        { "a code point above U+10FFFF", "Track \xf4\x90\x80\x80" },
        { "a zero byte", std::string ("Tra\0ck", 6) },
        { "65 characters", std::string (65, 'x') },
        { "67 characters in 256 bytes",
          [] {
              // 63 four-byte sequences are 252 bytes; "abcd" brings the text to 256 bytes and 67
              // characters.
              std::string text;
              for (int i = 0; i < 63; ++i)
                  text += "\xf0\x9f\x8e\xb8";
              return text + "abcd";
          }() },
    };
} // namespace

//==============================================================================
class FieldSegment : public testing::Test
{
protected:
    // Removes a field of the name left by an earlier run that ended early, so the test never joins
    // it.
    void SetUp() override { SharedFieldSegment::removeField (name); }

    // The peers are released before the field is removed.
    void TearDown() override
    {
        peers.clear();
        SharedFieldSegment::removeField (name);
    }

    // The default time is taken when the call is made. A null open or failed join throws, so the
    // test stops at once instead of going on without a field.
    std::unique_ptr<SharedFieldSegment> openJoined (double now = SharedFieldSegment::nowMs())
    {
        auto segment = SharedFieldSegment::open (name);

        if (segment == nullptr || ! segment->join (now))
            throw std::runtime_error ("could not open and join the field");

        return segment;
    }

    /** Opening a name joins the planted field of that stamp only when it is accepted, and a
        second open joins whichever field the first one did. */
    static void expectOneFieldOfTheName (const juce::String& fieldName, std::uint64_t plantedStamp, bool accepted)
    {
        // The first open either joins the planted field, so the stamps match, or makes a field of
        // its own. The second open must reach the same field, which shows that a refused plant is
        // also passed over by every later open.
        const auto first = SharedFieldSegment::open (fieldName);
        ASSERT_NE (first, nullptr);
        EXPECT_EQ (first->getStamp() == plantedStamp, accepted);

        const auto second = SharedFieldSegment::open (fieldName);
        ASSERT_NE (second, nullptr);
        EXPECT_EQ (second->getStamp(), first->getStamp());
    }

    /** A later open of the name finds the creator's field and sees what it publishes. */
    void expectALaterOpenSharesTheField (SharedFieldSegment& creator)
    {
        // Two opens of one name share memory: the second finds the creator's stamp, and instances
        // the creator publishes are read through the second.
        auto other = SharedFieldSegment::open (name);
        ASSERT_NE (other, nullptr);
        EXPECT_EQ (other->getStamp(), creator.getStamp());
        ASSERT_TRUE (creator.join (1000.0));
        ASSERT_EQ (creator.publish (makeInstances (1, 2), 1000.0), 2);
        EXPECT_EQ (describeAll (other->readOthers (1000.0)), describeAll (makeInstances (1, 2)));
    }

    // Peers are owned by the fixture through unique_ptr, so the reference returned stays valid
    // when the vector grows.
    Peer& startPeer()
    {
        peers.push_back (std::make_unique<Peer> (fieldValue));
        auto& peer = *peers.back();

        // Throws when the greeting has no "ready" line, so callers may use registryIndex as a real
        // slot.
        if (peer.registryIndex() < 0)
            throw std::runtime_error ("the peer could not join the field");

        return peer;
    }

    // Declared before name, and members are initialized in declaration order, so name is derived
    // from a value already set.
    const juce::String fieldValue = uniqueFieldValue();
    const juce::String name = SharedFieldSegment::fieldNameFor (fieldValue);
    std::vector<std::unique_ptr<Peer>> peers;
};

//==============================================================================
TEST (SharedFieldNames, FollowTheEnvironmentValue)
{
    // Every field name starts with this, so all names are kept apart per user.
    const auto base = "/astrel-" + FieldSystem::userID();

    struct Case
    {
        const char* value;
        // An empty expected name means the case only has to keep the general rules and differ from
        // every other case.
        juce::String expected; // empty: only the general rules are checked
    };

    // The cases show that characters outside letters, digits, "_" and "-" are dropped, so "a
    // b/c.d" gives "abcd" and the two non-ASCII bytes of the fifth value leave "-x_1". Values made
    // only of dropped characters, and long values that share a prefix, still have to get names of
    // their own within 31 characters.
    const Case cases[] = {
        { "", base },
        { "studio", base + "-studio" },
        { "Mix_2-b", base + "-Mix_2-b" },
        { "a b/c.d", base + "-abcd" },
        { "\xc3\xbc-x_1", base + "--x_1" },
        { "!!!", {} },
        { "???", {} },
        { "a-value-that-is-much-too-long-for-any-shm-name-on-macos", {} },
        { "a-value-that-is-much-too-long-for-any-shm-name-on-macos-too", {} },
        { "a-value-that-is-much-too-long-for-any-shm-name-on-macos-too!", {} },
    };

    std::set<juce::String> names;

    for (const auto& c : cases)
    {
        const auto value = juce::String::fromUTF8 (c.value);
        const auto fieldName = SharedFieldSegment::fieldNameFor (value);
        // Names the value in any failure inside this loop.
        SCOPED_TRACE (c.value);

        if (c.expected.isNotEmpty())
        {
            EXPECT_EQ (fieldName, c.expected);
        }

        // A value that is not empty always adds "-" after the base; an empty one gives the base
        // alone.
        EXPECT_TRUE (fieldName.startsWith (value.isEmpty() ? base : base + "-"));
        // The whole name, its leading slash included, fits in 31 characters.
        EXPECT_LE (fieldName.length(), 31);
        // The leading slash is skipped; everything after it is from the allowed set.
        EXPECT_TRUE (
            fieldName.substring (1).containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-"));
        names.insert (fieldName);
    }

    // The set counts distinct names, so ten cases must give ten names.
    EXPECT_EQ (names.size(), std::size (cases)) << "different values share a name";

    // The program's own field is named in the environment; it is put back afterwards, so that
    // nothing later in this process joins, or removes, the user's own field.
    const std::string programField = std::getenv ("ASTREL_FIELD") != nullptr ? std::getenv ("ASTREL_FIELD") : "";
    // With the variable absent the name is the base, the same as for an empty value.
    ASSERT_TRUE (Environment::unset ("ASTREL_FIELD"));
    EXPECT_EQ (SharedFieldSegment::fieldNameFromEnvironment(), base);

    for (const char* value : { "", "studio", "a b/c.d" })
    {
        ASSERT_TRUE (Environment::set ("ASTREL_FIELD", value));
        // Setting the variable gives the same name as passing its value to fieldNameFor.
        EXPECT_EQ (SharedFieldSegment::fieldNameFromEnvironment(), SharedFieldSegment::fieldNameFor (value));
    }

    // When the variable was absent it comes back as "", which gives the same name, by the checks
    // above, as leaving it unset.
    Environment::set ("ASTREL_FIELD", programField);
}

//==============================================================================
// How each system makes the field's memory, hands it out and refuses what it cannot trust.
#if JUCE_WINDOWS
namespace
{
    /** The name of a field's first section. */
    juce::String firstSectionName (const juce::String& fieldName)
    {
        // "Local\\astrel.", the user's security id, the field name without its leading slash and
        // ".0". The first test below expects the creator's only endpoint to have exactly this
        // path.
        return "Local\\astrel." + FieldSystem::userSecurityID() + "." + fieldName.substring (1) + ".0";
    }

    /** A section as a field's creator would make it, of any size and owner, holding a header. */
    class RogueSection
    {
    public:
        // Builds the security descriptor from text: the owner given, and a protected access list
        // that grants all access to the user alone. If the text cannot be converted the
        // constructor returns with no section, and the test then fails or skips the case.
        RogueSection (const juce::String& name, std::uint64_t bytes, const juce::String& owner)
        {
            const auto user = FieldSystem::userSecurityID();
            // "P" protects the list from inherited entries, so it holds only the one entry
            // granting the user all access.
            const auto rules = "O:" + owner + "D:P(A;;GA;;;" + user + ")";
            PSECURITY_DESCRIPTOR descriptor = nullptr;

            if (! ConvertStringSecurityDescriptorToSecurityDescriptorW (rules.toWideCharPointer(),
                                                                        SDDL_REVISION_1,
                                                                        &descriptor,
                                                                        nullptr))
                return;

            // FALSE: the handle is not inherited by child processes.
            SECURITY_ATTRIBUTES attributes { sizeof (SECURITY_ATTRIBUTES), descriptor, FALSE };
            // The 64-bit size is split into high and low 32-bit halves; 0x100000000 bytes gives a
            // high half of 1 and a low half of 0.
            section = CreateFileMappingW (INVALID_HANDLE_VALUE,
                                          &attributes,
                                          PAGE_READWRITE,
                                          static_cast<DWORD> (bytes >> 32),
                                          static_cast<DWORD> (bytes & 0xffffffffu),
                                          name.toWideCharPointer());
            // Freed once the section is made, on both success and failure.
            LocalFree (descriptor);

            // Only the header is mapped, since that is all the test writes.
            if (section != nullptr)
                header = static_cast<L::Header*> (
                    MapViewOfFile (section, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof (L::Header)));
        }

        // Unmaps before closing, in the reverse order of setting up.
        ~RogueSection()
        {
            if (header != nullptr)
                UnmapViewOfFile (header);

            if (section != nullptr)
                CloseHandle (section);
        }

        RogueSection (const RogueSection&) = delete;
        RogueSection& operator= (const RogueSection&) = delete;

        HANDLE section = nullptr;
        L::Header* header = nullptr;
    };

    /** The part of an object's security descriptor asked for, as text (SDDL). */
    juce::String securityText (HANDLE object, SECURITY_INFORMATION part)
    {
        // Reads only the part asked for and turns it into SDDL text. It gives an empty string when
        // either step fails, so a failure shows as a mismatch in the expectation.
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        LPWSTR text = nullptr;
        juce::String result;

        if (GetSecurityInfo (object, SE_KERNEL_OBJECT, part, nullptr, nullptr, nullptr, nullptr, &descriptor)
                == ERROR_SUCCESS
            && ConvertSecurityDescriptorToStringSecurityDescriptorW (descriptor, SDDL_REVISION_1, part, &text, nullptr))
        {
            result = juce::String (text);
            LocalFree (text);
        }

        // LocalFree of a null pointer does nothing, so this also holds when GetSecurityInfo
        // failed.
        LocalFree (descriptor);
        return result;
    }
} // namespace

// The creator's section must carry this user as owner and a protected access list granting all
// access only to this user.
TEST_F (FieldSegment, IsASectionOwnedByItsUserAndOpenToNobodyElse)
{
    // The first open of a fresh name creates the field.
    auto creator = SharedFieldSegment::open (name);
    ASSERT_NE (creator, nullptr);

    const auto endpoints = SharedFieldMemory::findEndpoints (name);
    ASSERT_EQ (endpoints.size(), 1u);
    EXPECT_EQ (endpoints[0].path, firstSectionName (name));

    // READ_CONTROL is needed to read the section's security information.
    const auto section = OpenFileMappingW (FILE_MAP_READ | READ_CONTROL, FALSE, endpoints[0].path.toWideCharPointer());
    ASSERT_NE (section, nullptr);
    const auto user = FieldSystem::userSecurityID();
    // Only the owner part is asked for, so the text is just "O:" and the id.
    EXPECT_EQ (securityText (section, OWNER_SECURITY_INFORMATION), "O:" + user);
    EXPECT_EQ (securityText (section, DACL_SECURITY_INFORMATION), "D:P(A;;GA;;;" + user + ")");
    CloseHandle (section);

    expectALaterOpenSharesTheField (*creator);
}

// Each case holds the field's first name; only a sound section of this user is joined, and
// otherwise a field of its own is made under the next name, which later processes join.
TEST_F (FieldSegment, RefusesSectionsItCannotTrust)
{
    struct Case
    {
        const char* what;
        std::uint64_t size;
        const char* owner;
        std::uint64_t magic, version, sizeField;
        bool accepted;
    };

    const auto size = static_cast<std::uint64_t> (SharedFieldSegment::segmentSize);
    constexpr std::uint64_t stamp = 1;
    const auto user = FieldSystem::userSecurityID();
    // An empty owner means the test's own user is used; "SY" is the SDDL alias of the local system
    // account.
    const char* const ownUser = "";
    const char* const system = "SY";

    // One sound section, then one change each to its size, the version, magic or size in its
    // header, a header left zero, or its owner.
    const Case cases[] = {
        { "a sound field", size, ownUser, L::magic, L::version, size, true },
        { "another size", size + 65536, ownUser, L::magic, L::version, size, false },
        { "a small size", 65536, ownUser, L::magic, L::version, size, false },
        { "another layout version", size, ownUser, L::magic, L::version + 1, size, false },
        { "another magic", size, ownUser, L::magic ^ 1u, L::version, size, false },
        { "another size in its header", size, ownUser, L::magic, L::version, size - 8, false },
        { "a header never written", size, ownUser, 0, 0, 0, false },
        { "another owner", size, system, L::magic, L::version, size, false },
    };

    int number = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case gets a name of its own, "-1", "-2" and so on after the test's value, so one
        // case's leftovers never meet the next.
        const auto caseName = SharedFieldSegment::fieldNameFor (fieldValue + "-" + juce::String (++number));
        // Planted under the first section name, which is where an open of the name looks first.
        const RogueSection rogue (firstSectionName (caseName), c.size, *c.owner != 0 ? juce::String (c.owner) : user);

        // Only a case with another owner is skipped when no section could be made; for the others
        // the assert below fails.
        if (rogue.header == nullptr && *c.owner != 0)
        {
            std::cout << "Wine made no section with another owner; that case is not tested here\n";
            continue;
        }

        ASSERT_NE (rogue.header, nullptr);
        // The header is filled from the case with the stamp fixed at 1, so the stamp an open
        // reports tells whether the plant was joined.
        rogue.header->version.store (c.version);
        rogue.header->size.store (c.sizeField);
        rogue.header->stamp.store (stamp);
        rogue.header->magic.store (c.magic);

        expectOneFieldOfTheName (caseName, stamp, c.accepted);
    }
}
#else
// The endpoint folder must belong to the effective user with no group or other write bits (022),
// and the endpoint must be a socket.
TEST_F (FieldSegment, IsSealedAndHandedOnlyToItsUserThroughAFolderOfItsOwn)
{
    auto creator = SharedFieldSegment::open (name);
    ASSERT_NE (creator, nullptr);

    // Zero-initialized so fields the calls do not set hold no leftovers.
    struct stat info
    {
    };
    const auto folder = SharedFieldMemory::endpointFolder();
    ASSERT_EQ (stat (folder.toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_uid, geteuid());
    // A folder others could write to would let them place or replace endpoints.
    EXPECT_EQ (info.st_mode & 022, 0u) << folder;

    const auto endpoints = SharedFieldMemory::findEndpoints (name);
    ASSERT_EQ (endpoints.size(), 1u);
    EXPECT_EQ (endpoints[0].stamp, creator->getStamp());
    // lstat looks at the path itself, so a symbolic link to a socket would not pass.
    ASSERT_EQ (lstat (endpoints[0].path.toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISSOCK (info.st_mode));

    // Whoever holds the memory cannot resize it, nor stop others from writing to it.
    RawField raw (name);
    // The descriptor handed over by the endpoint, the same file the creator maps.
    const int file = raw.memory->getFile();
    ASSERT_EQ (fstat (file, &info), 0);
    EXPECT_EQ (info.st_uid, geteuid());
    EXPECT_EQ (static_cast<std::size_t> (info.st_size), SharedFieldSegment::segmentSize);
    // Neither shrinking to 0 nor growing by 4096 is allowed: the file is sealed against both.
    EXPECT_NE (ftruncate (file, 0), 0);
    EXPECT_NE (ftruncate (file, static_cast<off_t> (SharedFieldSegment::segmentSize) + 4096), 0);
    // Adding a seal fails once the seal seal is in place, so no holder can stop others writing.
    EXPECT_NE (fcntl (file, F_ADD_SEALS, F_SEAL_FUTURE_WRITE), 0);

    expectALaterOpenSharesTheField (*creator);
}

// Each case is an older field of the name than any real one; only a sound one is joined, and
// otherwise a field of its own is made, which later processes find in the same way.
TEST_F (FieldSegment, RefusesMemoryItCannotTrust)
{
    // The stamp is the one in the planted header, apart from the stamp the endpoint's name gives.
    struct Case
    {
        const char* what;
        off_t size;
        bool sealed;
        std::uint64_t magic, version, sizeField, stamp;
        bool accepted;
    };

    const auto size = static_cast<off_t> (SharedFieldSegment::segmentSize);
    const auto fields = static_cast<std::uint64_t> (size);
    // The endpoint carries stamp 1, older than any real field's. Only a sound header with that
    // same stamp is accepted.
    constexpr std::uint64_t stamp = 1;

    // One sound file, then one change each to its size, its seals, the header's version, magic,
    // size or stamp, or a header left zero.
    const Case cases[] = {
        { "a sound field", size, true, L::magic, L::version, fields, stamp, true },
        { "another size", size + 4096, true, L::magic, L::version, fields, stamp, false },
        { "a small size", 4096, true, L::magic, L::version, fields, stamp, false },
        { "no seals", size, false, L::magic, L::version, fields, stamp, false },
        { "another layout version", size, true, L::magic, L::version + 1, fields, stamp, false },
        { "another magic", size, true, L::magic ^ 1u, L::version, fields, stamp, false },
        { "another size in its header", size, true, L::magic, L::version, fields - 8, stamp, false },
        { "another stamp than its endpoint's", size, true, L::magic, L::version, fields, stamp + 1, false },
        { "a header never written", size, true, 0, 0, 0, 0, false },
    };

    int number = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto caseName = SharedFieldSegment::fieldNameFor (fieldValue + "-" + juce::String (++number));
        const int fd = makeFieldFile (c.size, c.sealed);

        // A file too small for a header gets none, and stays zero-filled.
        if (c.size >= static_cast<off_t> (sizeof (L::Header)))
        {
            // Only the header is mapped. The writes stay in the memory file after munmap, since
            // the mapping is shared.
            auto* memory = mmap (nullptr, sizeof (L::Header), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            ASSERT_NE (memory, MAP_FAILED);
            auto& header = *static_cast<L::Header*> (memory);
            header.version.store (c.version);
            header.size.store (c.sizeField);
            header.stamp.store (c.stamp);
            header.magic.store (c.magic);
            munmap (memory, sizeof (L::Header));
        }

        {
            // Scoped, so the endpoint has stopped and its path is gone before the file is closed
            // and the field removed.
            const RogueEndpoint rogue (caseName, stamp, fd);
            expectOneFieldOfTheName (caseName, stamp, c.accepted);
        }

        ::close (fd);
        // Removes the field the open made for itself when it refused the plant.
        SharedFieldSegment::removeField (caseName);
    }
}

TEST_F (FieldSegment, RefusesMemoryOfAnotherOwner)
{
    // Only root can change a file's owner.
    if (geteuid() != 0)
        GTEST_SKIP() << "giving memory to another user needs root";

    const int fd = makeFieldFile (static_cast<off_t> (SharedFieldSegment::segmentSize), true);
    // A group id of -1 leaves the group as it is; 4242 only has to be a user other than root.
    ASSERT_EQ (fchown (fd, 4242, static_cast<gid_t> (-1)), 0);
    // Planted under the fixture's own name with stamp 1.
    const RogueEndpoint rogue (name, 1, fd);

    const auto segment = SharedFieldSegment::open (name);
    ASSERT_NE (segment, nullptr);
    // Any stamp but 1 means the memory was refused and a field of the open's own was made.
    EXPECT_NE (segment->getStamp(), 1u);
    ::close (fd);
}

// What a process that died, or a mistake, left under the field's name does not stop anyone.
TEST_F (FieldSegment, LeftoversUnderTheFieldsNameAreClearedAway)
{
    const auto folder = SharedFieldMemory::endpointFolder();
    const auto base = folder + "/" + name.substring (1) + ".";
    // Stamp 1, this process's id in hex, and "fffe", which no socket listens at once the block
    // below has run.
    const auto stale = base + "0000000000000001."
                       + juce::String::toHexString (static_cast<int> (FieldSystem::currentProcessID())) + ".fffe";
    // A socket nobody listens at, an endpoint name of a process that is gone, a file of another
    // name under the field's prefix, and another field's endpoint of a process that is gone.
    const juce::String leftovers[] = {
        stale,                                // a socket nobody listens at
        base + "0000000000000001.7ffffffe.0", // of a process that is gone
        base + "not-an-endpoint",             // something else
        folder + "/" + SharedFieldSegment::fieldNameFor (fieldValue + "-other").substring (1)
            + ".0000000000000001.7ffffffe.0", // of another field, of a process that is gone
    };

    {
        // Binding creates the socket file. Closing it without listen or unlink leaves that file
        // behind, so a connect to it fails.
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy (address.sun_path, stale.toRawUTF8(), sizeof (address.sun_path) - 1);
        // Named socket rather than address so it does not hide the function of that name.
        const int socket = ::socket (AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ (bind (socket, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0);
        ::close (socket);
    }

    // The other three are plain files; leftovers[0] is the socket made above.
    for (const auto& path : { leftovers[1], leftovers[2], leftovers[3] })
        ASSERT_TRUE (juce::File (path).replaceWithText ("left over"));

    // The open must not be stopped by any of them and makes a field of its own, so its stamp is
    // not 1.
    const auto segment = SharedFieldSegment::open (name);
    ASSERT_NE (segment, nullptr);
    EXPECT_NE (segment->getStamp(), 1u);

    // All four are gone, the other field's one too.
    for (const auto& path : leftovers)
        EXPECT_FALSE (juce::File (path).exists()) << path;

    // Only the new field's own endpoint remains under the name.
    EXPECT_EQ (SharedFieldMemory::findEndpoints (name).size(), 1u);
}
#endif

// attachForInspection takes only the segment's exact size, a pointer that is not null, the
// segment's alignment and a header of the current version; formatImage refuses any other size.
TEST (SharedFieldImage, IsAttachedOnlyWithTheSegmentsSizeAlignmentAndHeader)
{
    FieldImage image;
    const auto bytes = SharedFieldSegment::segmentSize;
    EXPECT_NE (SharedFieldSegment::attachForInspection (image.memory, bytes), nullptr);
    EXPECT_EQ (SharedFieldSegment::attachForInspection (image.memory, bytes - 8), nullptr);
    EXPECT_EQ (SharedFieldSegment::attachForInspection (nullptr, bytes), nullptr);
    // Four bytes in, the pointer no longer has the segment's alignment.
    EXPECT_EQ (SharedFieldSegment::attachForInspection (static_cast<char*> (image.memory) + 4, bytes), nullptr);
    EXPECT_FALSE (SharedFieldSegment::formatImage (image.memory, bytes + 8));

    // A changed version in the header alone is enough to refuse an image that was formatted
    // correctly.
    image.layout().header.version.store (L::version + 1);
    EXPECT_EQ (SharedFieldSegment::attachForInspection (image.memory, bytes), nullptr);
}

//==============================================================================
TEST_F (FieldSegment, TwoProcessesSeeEachOthersInstancesWithEveryField)
{
    // This process publishes set 1 with two instances and the peer set 2 with three. Each side
    // reads only the other's instances, with every described field, owners alive and join orders
    // rising.
    auto own = openJoined();
    auto& peer = startPeer();
    // Two registries of one field never share a slot.
    EXPECT_NE (peer.registryIndex(), own->getRegistryIndex());

    ASSERT_EQ (own->publish (makeInstances (1, 2), SharedFieldSegment::nowMs()), 2);
    // The answer must be exactly the one line "published 3".
    ASSERT_EQ (peer.ask ("publish 2 3"), std::vector<std::string> { "published 3" });

    // readOthers leaves out this registry's own instances, so only the peer's three are seen.
    const auto seen = own->readOthers (SharedFieldSegment::nowMs());
    EXPECT_EQ (describeAll (seen), describeAll (makeInstances (2, 3)));

    // Instances are read in join order, so each one's joinOrder is above the one before it.
    for (std::size_t i = 0; i < seen.size(); ++i)
    {
        EXPECT_TRUE (seen[i].ownerAlive);
        EXPECT_GE (seen[i].ownerHeartbeatAgeMs, 0.0);

        if (i > 0)
        {
            EXPECT_GT (seen[i].joinOrder, seen[i - 1].joinOrder);
        }
    }

    // The peer reads this process's two instances as "instance " lines.
    EXPECT_EQ (linesStartingWith (peer.ask ("read"), "instance "), describeAll (makeInstances (1, 2)));

    // Instances no longer listed leave the field; the rest keep their records and joining order.
    const auto before = seen;
    // The peer now lists only two instances: the third leaves the field, and the two that stay
    // keep the join order they had.
    ASSERT_EQ (peer.ask ("publish 2 2"), std::vector<std::string> { "published 2" });
    const auto after = own->readOthers (SharedFieldSegment::nowMs());
    ASSERT_EQ (describeAll (after), describeAll (makeInstances (2, 2)));
    EXPECT_EQ (after[0].joinOrder, before[0].joinOrder);
    EXPECT_EQ (after[1].joinOrder, before[1].joinOrder);
}

// Commands from this process to the peer arrive in post order, with later updates of a gesture
// merged into its waiting update; then the same holds the other way round.
TEST_F (FieldSegment, CommandsFromAnotherProcessArriveInOrderWithUpdatesOfAGestureMerged)
{
    auto own = openJoined();
    auto& peer = startPeer();
    ASSERT_EQ (peer.ask ("publish 2 1"), std::vector<std::string> { "published 1" });
    // The peer's first instance, to which every command below is posted.
    const auto target = FieldTestData::idFor (2, 0);
    const auto now = SharedFieldSegment::nowMs();

    struct Step
    {
        std::uint64_t sequence;
        Phase phase;
        std::uint64_t gesture;
        PostResult expected;
    };

    // Tracing the table: 2 is the first update of gesture 7, 3 and later 6 replace it, 5 belongs
    // to gesture 8 and stays apart, and the cancel of gesture 8 is posted on its own without
    // replacing update 5.
    const Step steps[] = {
        { 1, Phase::begin, 7, PostResult::posted },
        { 2, Phase::update, 7, PostResult::posted },
        { 3, Phase::update, 7, PostResult::replacedOlderUpdate },
        { 4, Phase::oneShot, 0, PostResult::posted },
        { 5, Phase::update, 8, PostResult::posted },
        { 6, Phase::update, 7, PostResult::replacedOlderUpdate },
        { 7, Phase::end, 7, PostResult::posted },
        { 8, Phase::cancel, 8, PostResult::posted },
    };

    for (const auto& step : steps)
        EXPECT_EQ (own->post (makeCommand (target, step.sequence, step.phase, step.gesture), now), step.expected)
            << "command " << step.sequence;

    // The merged update keeps the place of the first one of its gesture.
    const std::vector<AstrelCommand> expected = {
        makeCommand (target, 1, Phase::begin, 7),   makeCommand (target, 6, Phase::update, 7),
        makeCommand (target, 4, Phase::oneShot, 0), makeCommand (target, 5, Phase::update, 8),
        makeCommand (target, 7, Phase::end, 7),     makeCommand (target, 8, Phase::cancel, 8),
    };

    // One take hands over everything waiting, in order; the second take finds nothing left.
    EXPECT_EQ (linesStartingWith (peer.ask ("take " + target.toStdString()), "command "), describeAll (expected));
    // Taken commands are gone from the inbox.
    EXPECT_TRUE (linesStartingWith (peer.ask ("take " + target.toStdString()), "command ").empty());

    // The other way round, into this process.
    ASSERT_EQ (own->publish (makeInstances (1, 1), now), 1);
    const auto ownID = FieldTestData::idFor (1, 0);

    // Judging by the commands expected below, a peer request is a sequence, a phase number and a
    // gesture: 11 is a begin, 12 and 13 updates, with 13 replacing 12, and 14 an end.
    for (const auto* request : { "11 0 3", "12 1 3", "13 1 3", "14 2 3" })
        peer.ask ("post " + ownID.toStdString() + " " + request);

    EXPECT_EQ (describeAll (own->takeCommands (ownID, now)),
               describeAll ({ makeCommand (ownID, 11, Phase::begin, 3),
                              makeCommand (ownID, 13, Phase::update, 3),
                              makeCommand (ownID, 14, Phase::end, 3) }));
}

// A full inbox refuses every post except an update that replaces the waiting update of its own
// gesture.
TEST_F (FieldSegment, AFullInboxTakesOnlyUpdatesThatReplaceOneOfTheirGesture)
{
    auto own = openJoined();
    auto& peer = startPeer();
    ASSERT_EQ (peer.ask ("publish 2 1"), std::vector<std::string> { "published 1" });
    const auto target = FieldTestData::idFor (2, 0);
    const auto now = SharedFieldSegment::nowMs();

    ASSERT_EQ (own->post (makeCommand (target, 1, Phase::begin, 7), now), PostResult::posted);
    ASSERT_EQ (own->post (makeCommand (target, 2, Phase::update, 7), now), PostResult::posted);

    // With the begin and the update this makes inboxCapacity entries, so the inbox is full.
    for (std::uint64_t sequence = 3; sequence <= inboxCapacity; ++sequence)
        ASSERT_EQ (own->post (makeCommand (target, sequence, Phase::oneShot, 0), now), PostResult::posted);

    struct Attempt
    {
        const char* what;
        Phase phase;
        std::uint64_t gesture;
        PostResult expected;
    };

    // Only the first attempt, sequence 101, is an update of gesture 7, whose update 2 is waiting;
    // every other kind of command is refused while the inbox is full.
    const Attempt attempts[] = {
        { "an update of the waiting update's gesture", Phase::update, 7, PostResult::replacedOlderUpdate },
        { "an update of another gesture", Phase::update, 9, PostResult::full },
        { "the end of the gesture", Phase::end, 7, PostResult::full },
        { "a begin", Phase::begin, 9, PostResult::full },
        { "a one-shot", Phase::oneShot, 0, PostResult::full },
        { "a cancel", Phase::cancel, 7, PostResult::full },
    };

    std::uint64_t sequence = 100;

    for (const auto& attempt : attempts)
        EXPECT_EQ (own->post (makeCommand (target, ++sequence, attempt.phase, attempt.gesture), now), attempt.expected)
            << attempt.what;

    // 101 holds the place of update 2; the one-shots follow.
    std::vector<AstrelCommand> expected = { makeCommand (target, 1, Phase::begin, 7),
                                            makeCommand (target, 101, Phase::update, 7) };

    for (std::uint64_t s = 3; s <= inboxCapacity; ++s)
        expected.push_back (makeCommand (target, s, Phase::oneShot, 0));

    // Taking empties the inbox, which makes room for the refused end.
    EXPECT_EQ (linesStartingWith (peer.ask ("take " + target.toStdString()), "command "), describeAll (expected));

    // Emptied, it takes the end that was refused.
    EXPECT_EQ (own->post (makeCommand (target, 103, Phase::end, 7), now), PostResult::posted);
    // The end was refused as 103, the third attempt, and is now posted with the same sequence.
    EXPECT_EQ (linesStartingWith (peer.ask ("take " + target.toStdString()), "command "),
               describeAll ({ makeCommand (target, 103, Phase::end, 7) }));
}

// A killed peer's instances stay readable, marked departed, until a purge removes them. A stopped
// peer keeps its slot, its instances and its commands even a minute after its last heartbeat.
TEST_F (FieldSegment, AKilledPeerLeavesOnTheNextPurgeAndAStoppedOneStays)
{
    auto own = openJoined();
    auto& stopped = startPeer();
    auto& killed = startPeer();
    ASSERT_EQ (stopped.ask ("publish 2 2"), std::vector<std::string> { "published 2" });
    ASSERT_EQ (killed.ask ("publish 3 2"), std::vector<std::string> { "published 2" });
    // This registry published nothing, so the four instances are the peers' two each.
    ASSERT_EQ (idsOf (own->readOthers (SharedFieldSegment::nowMs())).size(), 4u);

    stopped.getProcess().pause();
    // Killed but not waited for, so the process stays a zombie; the purge must still notice it.
    killed.getProcess().kill();
    ASSERT_TRUE (killed.getProcess().waitUntilDead()); // dead, not reaped

    // Until the purge, the dead owner's instances are still read, as departed.
    for (const auto& instance : own->readOthers (SharedFieldSegment::nowMs()))
    {
        const auto& id = instance.status.pluginID;
        // Only set 2, the stopped peer's, counts as alive; the killed peer's set 3 is read with
        // ownerAlive false.
        EXPECT_EQ (instance.ownerAlive, id == FieldTestData::idFor (2, 0) || id == FieldTestData::idFor (2, 1)) << id;
    }

    // Aliveness is judged from the process itself, not from heartbeats: the stopped peer beats no
    // more, yet counts as alive.
    EXPECT_FALSE (own->isRegistryAlive (killed.registryIndex()));
    EXPECT_TRUE (own->isRegistryAlive (stopped.registryIndex()));

    // A process that is gone but not reaped (a zombie) still answers a signal; it is looked
    // after more closely once it has not beaten for a moment.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    // The 300 ms of sleep before the purge give the zombie time to miss its heartbeats, which, per
    // the comment above, is when it is looked at more closely.
    own->purgeDeparted();

    // A minute later than now, so the stopped peer's heartbeat age is at least 60000 ms.
    const auto later = SharedFieldSegment::nowMs() + 60000.0;
    const auto seen = own->readOthers (later);
    // Only the stopped peer's set 2 remains after the purge.
    EXPECT_EQ (describeAll (seen), describeAll (makeInstances (2, 2)));

    for (const auto& instance : seen)
    {
        EXPECT_TRUE (instance.ownerAlive);
        // Being alive is not taken from the heartbeat age.
        EXPECT_GE (instance.ownerHeartbeatAgeMs, 60000.0);
    }

    EXPECT_TRUE (own->isRegistryAlive (stopped.registryIndex()));
    EXPECT_FALSE (own->isRegistryAlive (killed.registryIndex()));
    // The killed peer's instances are gone, so a command to one has no target.
    EXPECT_EQ (own->post (makeCommand (FieldTestData::idFor (3, 0), 1, Phase::oneShot, 0), later),
               PostResult::noSuchInstance);
    // The stopped peer's instance still takes commands, which wait for it.
    EXPECT_EQ (own->post (makeCommand (FieldTestData::idFor (2, 0), 2, Phase::oneShot, 0), later), PostResult::posted);

    // Resumed, it finds its instances and the command where it left them.
    stopped.getProcess().resume();
    // Once resumed, the peer takes the command posted while it was stopped.
    EXPECT_EQ (linesStartingWith (stopped.ask ("take " + FieldTestData::idFor (2, 0).toStdString()), "command "),
               describeAll ({ makeCommand (FieldTestData::idFor (2, 0), 2, Phase::oneShot, 0) }));
    // This registry published nothing, so the peer reads no instances.
    EXPECT_EQ (linesStartingWith (stopped.ask ("read"), "instance ").size(), 0u);
}

// Two registries of one process get separate slots and ids, read only each other's instances, take
// only their own commands, survive each other's purge, and leave on their own.
TEST_F (FieldSegment, TwoRegistriesOfOneProcessAreToldApart)
{
    auto first = openJoined();
    auto second = openJoined();
    // Both are in one process, so only the index and registry id tell them apart.
    EXPECT_NE (first->getRegistryIndex(), second->getRegistryIndex());
    EXPECT_NE (first->getRegistryID(), second->getRegistryID());

    const auto now = SharedFieldSegment::nowMs();
    ASSERT_EQ (first->publish (makeInstances (1, 2), now), 2);
    ASSERT_EQ (second->publish (makeInstances (2, 1), now), 1);
    EXPECT_EQ (describeAll (first->readOthers (now)), describeAll (makeInstances (2, 1)));
    EXPECT_EQ (describeAll (second->readOthers (now)), describeAll (makeInstances (1, 2)));

    const auto secondsID = FieldTestData::idFor (2, 0);
    // The first registry posts to the second's instance.
    ASSERT_EQ (first->post (makeCommand (secondsID, 1, Phase::oneShot, 0), now), PostResult::posted);
    // The sender cannot take the command meant for another registry's instance.
    EXPECT_TRUE (first->takeCommands (secondsID, now).empty());
    EXPECT_EQ (sequencesOf (second->takeCommands (secondsID, now)), std::vector<std::uint64_t> { 1 });

    // A purge by the first must not take the second for departed, though both have the same
    // process id.
    first->purgeDeparted();
    EXPECT_EQ (idsOf (second->readOthers (now)).size(), 2u);

    // Leaving removes the first registry's instances, so the second reads nothing and the first no
    // longer counts as joined.
    first->leave();
    EXPECT_TRUE (second->readOthers (now).empty());
    EXPECT_FALSE (first->hasJoined());

    // A registry joining later sees only what is still published: the second's one instance.
    auto third = openJoined();
    EXPECT_EQ (describeAll (third->readOthers (now)), describeAll (makeInstances (2, 1)));
}

// Readers skip reading the field while its change count stays put, so every change a reader
// takes in beyond metering must move it, and metering alone, which moves on every tick while
// audio plays, must not.
TEST_F (FieldSegment, ItsChangeCountMovesForEverythingButMetering)
{
    auto reader = openJoined();
    // Made by the first step, so the steps must run in the table's order.
    std::unique_ptr<SharedFieldSegment> writer;
    auto instances = makeInstances (1, 2);
    auto now = SharedFieldSegment::nowMs();

    // Each step makes one change and says whether the change count has to move for it.
    const struct
    {
        const char* what;
        std::function<void()> change;
        bool counted;
    } steps[] = {
        { "a registry joins", [&] { writer = openJoined(); }, true },
        { "its instances are published", [&] { writer->publish (instances, now); }, true },
        { "they are published again unchanged", [&] { writer->publish (instances, now); }, false },
        { "only their metering and times change",
          [&] {
              for (auto& instance : instances)
              {
                  instance.status.lastUpdateMs += 16.0;
                  instance.metering.midRms *= 0.5f;
                  instance.metering.peakLeft *= 0.5f;
                  ++instance.metering.sequence;
              }

              // Times move by 16 ms and the metering halves, yet nothing a reader counts changes.
              writer->publish (instances, now + 16.0);
          },
          false },
        { "a pan changes",
          [&] {
              instances[0].status.pan = 0.5f;
              writer->publish (instances, now);
          },
          true },
        { "a name changes",
          [&] {
              instances[1].status.trackName = "Bass";
              writer->publish (instances, now);
          },
          true },
        { "a flag changes",
          [&] {
              instances[1].status.soloed = ! instances[1].status.soloed;
              writer->publish (instances, now);
          },
          true },
        { "an instance is written again at once",
          [&] {
              instances[0].status.ratio = 0.75f;
              // republish writes one instance at once and moves the count like a publish that
              // changes a value.
              writer->republish (instances[0], now);
          },
          true },
        { "slots are published", [&] { writer->publishSlotsText (3, "{\"slots\":\"eins\"}"); }, true },
        { "an instance goes",
          [&] {
              // The last instance is dropped from the list, so its record goes.
              instances.pop_back();
              writer->publish (instances, now);
          },
          true },
        { "the registry leaves", [&] { writer->leave(); }, true },
    };

    // Compares the count read just before and just after each change, so every step is judged on
    // its own.
    for (const auto& step : steps)
    {
        const auto before = reader->changeCount();
        step.change();
        EXPECT_EQ (reader->changeCount() != before, step.counted) << step.what;
    }
}

// A purge frees every registry slot whose process id names no living process, or names one whose
// start time differs. It clears the records of the slots it frees and signals no process other
// than the ones it checks.
TEST_F (FieldSegment, DepartedAndReusedProcessIDsArePurgedWithoutSignallingAnyoneElse)
{
    auto own = openJoined (1000.0);
    auto& peer = startPeer();
    // The real field's memory, so this test can plant registries beside the live ones of this
    // process and the peer.
    RawField raw (name);
    auto& layout = raw.layout();
    const auto& ownSlot = layout.registries[own->getRegistryIndex()];
    const auto& peerSlot = layout.registries[peer.registryIndex()];
    const auto ownStart = ownSlot.startTime.load();
    const auto peerStart = peerSlot.startTime.load();
    // The peer's process id, so cases can plant registries as that living process.
    const auto peerPid = peer.getProcess().processID();

    // A process that has ended and been waited for: its id names no process now.
    std::int64_t reaped = -1;
    {
        // Destroyed at the end of this block, after which, per the comment above, its id names no
        // process.
        const PipedProcess ended (ASTREL_FIELD_PEER, {}, { "ASTREL_FIELD=" + uniqueFieldValue().toStdString() });
        ASSERT_TRUE (ended.isRunning());
        reaped = ended.processID();
    }

    struct Case
    {
        const char* what;
        L::RegistryState state;
        std::int64_t pid;
        std::uint64_t startTime;
        bool stays;
    };

    const auto ownPid = FieldSystem::currentProcessID();
    // Each case is a state, a process id and a start time. Only a process that is there with the
    // start time its slot records, or a claiming registry of a living process, stays.
    const Case cases[] = {
        { "this process", L::registryLive, ownPid, ownStart, true },
        { "this process's id with another start time", L::registryLive, ownPid, ownStart + 1, false },
        { "a living process", L::registryLive, peerPid, peerStart, true },
        { "a living process's id with another start time", L::registryLive, peerPid, peerStart + 7, false },
        { "a process that has exited", L::registryLive, reaped, ownStart, false },
        { "process id 0", L::registryLive, 0, ownStart, false },
        { "a negative process id", L::registryLive, -5, ownStart, false },
        { "process id 1 with another start time",
          L::registryLive,
          1,
          std::numeric_limits<std::uint64_t>::max(),
          false },
        { "a living process still claiming", L::registryClaiming, peerPid, 0, true },
        { "a process that exited while claiming", L::registryClaiming, reaped, 0, false },
    };

    // Each case is a registry in a slot of its own with one published record.
    std::vector<int> slots;
    // Planted records are taken from the end downward, so case i uses record maxInstances - 1 - i,
    // as the checks below read them.
    int record = maxInstances;

    for (const auto& c : cases)
    {
        int slot = 0;

        // Looks for the first free slot. The slots of this process and the peer are live, and each
        // planted slot is no longer free, so every case gets a slot of its own.
        while (L::registryStateOf (layout.registries[slot].state.load()) != L::registryFree)
            ++slot;

        slots.push_back (slot);
        auto& registry = layout.registries[slot];
        registry.startTime.store (c.startTime);
        // A heartbeat of 0, so the slot is kept or freed by its process id and start time, not by
        // recent beats.
        registry.heartbeatMs.store (0);
        // The state word carries the case's state, generation 5 and the process id.
        registry.state.store (L::makeRegistryWord (c.state, 5, c.pid));

        // Set 9, numbered by slot, so every planted instance has an id of its own.
        auto instance = makeInstance (9, slot);
        // Sequence 0, an even counter, so the record reads as not being written.
        layout.records[--record].sequence.store (0);
        writeImage (layout.records[record], packInstance (instance));
        // The owner word is the slot's key for generation 5, shifted left one bit, with the low
        // bit set to mark the record published, as recordIndexOf tests.
        layout.records[record].owner.store ((L::registryKey (slot, 5) << 1) | 1u);
    }

    // As the registries that claimed them would have noted.
    layout.header.registriesUsed.store (static_cast<std::uint64_t> (slots.back()) + 1);
    layout.header.recordsUsed.store (maxInstances);

    // Only this process's registry purges, so no peer does any of the work.
    own->purgeDeparted();

    for (std::size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        // The slots and records are read in the order the cases were planted.
        const auto word = layout.registries[slots[i]].state.load();
        const auto owner = layout.records[maxInstances - 1 - static_cast<int> (i)].owner.load();
        // A slot that stays keeps its state; any other is freed.
        EXPECT_EQ (L::registryStateOf (word), c.stays ? static_cast<std::uint64_t> (c.state) : L::registryFree)
            << c.what;
        // A record keeps its owner only for a live registry that stays. A living process still
        // claiming keeps its slot, but its record is cleared.
        EXPECT_EQ (owner != 0, c.stays && c.state == L::registryLive) << c.what;
    }

    // What stayed is still read; the peer and this process are untouched.
    std::set<juce::String> expected;

    // Only the two live cases that stay, this process with its start time and the peer with its
    // start time, keep an instance that is read.
    for (std::size_t i = 0; i < std::size (cases); ++i)
        if (cases[i].stays && cases[i].state == L::registryLive)
            expected.insert (makeInstance (9, slots[i]).status.pluginID);

    // Read at 1000.0, the time this registry joined.
    const auto seen = idsOf (own->readOthers (1000.0));
    EXPECT_EQ (std::set<juce::String> (seen.begin(), seen.end()), expected);
    EXPECT_TRUE (own->isRegistryAlive (own->getRegistryIndex()));
    EXPECT_TRUE (own->isRegistryAlive (peer.registryIndex()));
    // The peer still answers and publishes, so its registry was left as it was.
    EXPECT_EQ (peer.ask ("publish 2 1"), std::vector<std::string> { "published 1" });
}

//==============================================================================
TEST (SharedFieldRegistries, JoinFailsOnlyWhileEverySlotHoldsALiveRegistry)
{
    // Joining fails only when every registry slot holds a live registry. A slot freed by leaving,
    // or one whose process is gone, is taken by the next newcomer.
    FieldImage image;
    std::vector<std::unique_ptr<SharedFieldSegment>> registries;
    std::set<int> indices;

    // Fills all maxRegistries slots of the image.
    for (int i = 0; i < maxRegistries; ++i)
    {
        registries.push_back (image.attachJoined());
        indices.insert (registries.back()->getRegistryIndex());
    }

    // Every join got a slot of its own.
    EXPECT_EQ (indices.size(), static_cast<std::size_t> (maxRegistries));

    auto late = image.attach();
    // With every slot live, joining fails.
    EXPECT_FALSE (late->join (1000.0));

    registries[5]->leave();
    // The newcomer takes the one free slot, the slot the fifth registry left.
    ASSERT_TRUE (late->join (1000.0));
    EXPECT_EQ (late->getRegistryIndex(), 5);

    // A slot whose registry's process is gone is freed for a newcomer.
    registries[9]->publish (makeInstances (9, 1), 1000.0);
    // Process id 0 names no process, as the purge test also shows, so this slot's registry counts
    // as gone; generation 3 is another than the one the registry joined with.
    image.layout().registries[9].state.store (L::makeRegistryWord (L::registryLive, 3, 0));
    auto newcomer = image.attach();
    // The join frees the slot of the gone process and takes it.
    ASSERT_TRUE (newcomer->join (1000.0));
    EXPECT_EQ (newcomer->getRegistryIndex(), 9);
    // The gone registry's published instance was cleared with its slot; no other registry
    // published anything.
    EXPECT_TRUE (newcomer->readOthers (1000.0).empty());
}

TEST (SharedFieldRegistries, ARegistryWhoseSlotWasTakenFromItJoinsAgainAndRepublishes)
{
    // A registry whose slot is freed under it notices on its next beat, joins again and can
    // publish again.
    FieldImage image;
    auto registry = image.attachJoined();
    auto reader = image.attachJoined();
    const auto index = registry->getRegistryIndex();
    ASSERT_EQ (registry->publish (makeInstances (1, 2), 1000.0), 2);

    // As a purge does when it takes a registry for departed.
    image.layout().registries[index].state.store (L::makeRegistryWord (L::registryFree, 1, 0));
    // With the slot free, the registry's instances are no longer read.
    EXPECT_TRUE (reader->readOthers (1000.0).empty());

    // The beat finds the slot no longer its own and joins again.
    registry->beat (2000.0);
    EXPECT_TRUE (registry->hasJoined());
    ASSERT_EQ (registry->publish (makeInstances (1, 2), 2000.0), 2);
    EXPECT_EQ (describeAll (reader->readOthers (2000.0)), describeAll (makeInstances (1, 2)));
    // The age is 2500 - 2000 = 500, so the beat at 2000 recorded its time in the slot the registry
    // holds now.
    EXPECT_EQ (reader->registryHeartbeatAgeMs (registry->getRegistryIndex(), 2500.0), 500.0);
}

//==============================================================================
TEST (SharedFieldRecords, InstancesAtTheEdgesOfTheirRangesRoundTrip)
{
    std::string longestName;

    // maxNameCharacters four-byte sequences, the most characters and bytes a name can hold.
    for (int i = 0; i < maxNameCharacters; ++i)
        longestName += "\xf0\x9f\x8e\xb8";

    struct Case
    {
        const char* what;
        std::function<void (FieldInstance&)> change;
    };

    // The ends accepted here are the ones just past which the corrupt-record test refuses, for
    // example pan 1.0 here and 1.001 there.
    const Case cases[] = {
        { "every field set", [] (FieldInstance&) {} },
        { "the lower ends",
          [] (FieldInstance& i) {
              i.status.pan = -1.0f, i.status.ratio = 0.0f, i.status.sideLowCutHz = 0.0f;
              i.status.spotlightPercent = 0.0f, i.status.gainTrimDb = -12.0f, i.metering.correlation = -1.0f;
              i.metering.peakLeft = i.metering.peakRight = i.metering.midRms = i.metering.sideRms = 0.0f;
              i.metering.chaos = 0.0f, i.status.shownNumber = 0, i.status.trackName = {};
          } },
        { "the upper ends",
          [&longestName] (FieldInstance& i) {
              i.status.pan = 1.0f, i.status.ratio = 1.0f, i.status.sideLowCutHz = 2000.0f;
              i.status.spotlightPercent = 100.0f, i.status.gainTrimDb = 12.0f, i.metering.correlation = 1.0f;
              // The highest shown number and a large peak and chaos still count as valid.
              i.metering.peakLeft = 1000.0f, i.metering.chaos = 1.0e6f, i.status.shownNumber = maxShownNumber;
              i.status.trackName = juce::String::fromUTF8 (longestName.data(), static_cast<int> (longestName.size()));
              // The largest 64-bit value also round-trips.
              i.status.appliedCommandSequence = std::numeric_limits<std::uint64_t>::max();
          } },
    };

    for (const auto& c : cases)
    {
        auto instance = makeInstance (4, 3);
        c.change (instance);
        // Checked apart from describe below.
        instance.joinOrder = 12345;
        // packInstance and then unpackInstance must give the same instance back.
        const auto read = unpackInstance (packInstance (instance));
        ASSERT_TRUE (read.has_value()) << c.what;
        EXPECT_EQ (describe (*read), describe (instance)) << c.what;
        EXPECT_EQ (read->joinOrder, 12345u) << c.what;
        // Each case is also one that a publish would not leave out.
        EXPECT_TRUE (isValidInstance (instance)) << c.what;
    }
}

TEST (SharedFieldRecords, CorruptRecordsAreSkippedWholeUntilTheirOwnerWritesThemAgain)
{
    namespace B = InstanceBytes;

    struct Case
    {
        const char* what;
        std::function<void (InstanceImage&)> image;
        std::function<void (L::Segment&, L::InstanceRecord&)> record;
    };

    // Makes a change that writes one float at an offset of the image; setByte does the same for a
    // byte.
    const auto setFloat = [] (std::size_t offset, float value) {
        return [offset, value] (InstanceImage& bytes) { put (bytes, offset, value); };
    };
    const auto setByte = [] (std::size_t offset, std::uint8_t value) {
        return [offset, value] (InstanceImage& bytes) { put (bytes, offset, value); };
    };

    // Each case corrupts one record, either in the bytes of its image or in its record words: a
    // malformed id, a value out of range or not a number, a byte beyond its choices, an odd
    // sequence counter, or an owner word that no longer matches the publishing registry.
    std::vector<Case> cases = {
        { "an upper-case id", [] (InstanceImage& i) { i[B::id + 3] = 'A'; }, {} },
        { "an id with a letter beyond f", [] (InstanceImage& i) { i[B::id + 31] = 'g'; }, {} },
        { "a short id", [] (InstanceImage& i) { i[B::id + 31] = 0; }, {} },
        { "pan NaN", setFloat (B::pan, notANumber), {} },
        { "pan above 1", setFloat (B::pan, 1.001f), {} },
        { "ratio below 0", setFloat (B::ratio, -0.01f), {} },
        { "bass protect above 2000 Hz", setFloat (B::sideLowCutHz, 2000.5f), {} },
        { "spotlight above 100", setFloat (B::spotlightPercent, 100.5f), {} },
        { "gain trim below -12", setFloat (B::gainTrimDb, -12.5f), {} },
        { "gain trim infinite", setFloat (B::gainTrimDb, endless), {} },
        { "a negative peak", setFloat (B::peakLeft, -0.1f), {} },
        { "a NaN peak", setFloat (B::peakRight, notANumber), {} },
        { "an infinite mid level", setFloat (B::midRms, endless), {} },
        { "a negative side level", setFloat (B::sideRms, -1.0f), {} },
        { "correlation above 1", setFloat (B::correlation, 1.01f), {} },
        { "correlation NaN", setFloat (B::correlation, notANumber), {} },
        { "negative chaos", setFloat (B::chaos, -0.5f), {} },
        { "infinite chaos", setFloat (B::chaos, endless), {} },
        { "update time NaN", [] (InstanceImage& i) { put (i, B::lastUpdateMs, std::nan ("")); }, {} },
        { "metering time infinite",
          [] (InstanceImage& i) { put (i, B::meteringTimestampMs, std::numeric_limits<double>::infinity()); },
          {} },
        { "a track name source beyond user", setByte (B::trackNameSource, 3), {} },
        { "mono bass 2", setByte (B::monoBass, 2), {} },
        { "soloed 255", setByte (B::soloed, 255), {} },
        { "correlation validity 2", setByte (B::correlationValid, 2), {} },
        { "a negative shown number", [] (InstanceImage& i) { put (i, B::shownNumber, std::int32_t (-1)); }, {} },
        { "a huge shown number",
          [] (InstanceImage& i) { put (i, B::shownNumber, std::int32_t (maxShownNumber + 1)); },
          {} },
        { "a name longer than its area",
          [] (InstanceImage& i) { put (i, B::nameLength, static_cast<std::uint16_t> (maxNameBytes + 1)); },
          {} },
        { "a sequence counter left odd", {}, [] (L::Segment&, L::InstanceRecord& r) { r.sequence.fetch_add (1); } },
        { "an owner beyond the registry slots",
          {},
          [] (L::Segment&, L::InstanceRecord& r) { r.owner.store ((L::registryKey (40, 1) << 1) | 1u); } },
        { "an owner of an earlier generation",
          {},
          [] (L::Segment&, L::InstanceRecord& r) { r.owner.store (r.owner.load() - (1u << 9)); } },
        { "an owner still writing its first payload",
          {},
          [] (L::Segment&, L::InstanceRecord& r) { r.owner.store (r.owner.load() & ~std::uint64_t (1)); } },
    };

    // The bad names are appended as further cases. The name area is zeroed, then the bytes are
    // written with a claimed length of their size, up to maxNameBytes.
    for (const auto& bad : badNames)
        cases.push_back (
            { bad.what,
              [bytes = bad.bytes] (InstanceImage& i) {
                  std::memset (i.data() + B::name, 0, maxNameBytes);
                  putName (i, B::name, B::nameLength, bytes, std::min<std::size_t> (bytes.size(), maxNameBytes));
              },
              {} });

    // The image holds one registry, the writer; the reader attaches later.
    FieldImage image;
    auto writer = image.attachJoined();
    const auto count = static_cast<int> (cases.size());
    // One instance more than there are cases, so one record stays sound and shows that the rest of
    // the field is still read.
    ASSERT_EQ (writer->publish (makeInstances (1, count + 1), 1000.0), count + 1);

    for (int i = 0; i < count; ++i)
    {
        // Each case goes to the record of instance i, found by its id, so the order of records
        // does not matter.
        const auto index = recordIndexOf (image.layout(), FieldTestData::idFor (1, i));
        ASSERT_GE (index, 0);
        auto& record = image.layout().records[index];

        // A case may change the image, the record words, or both.
        if (cases[static_cast<std::size_t> (i)].image)
        {
            auto bytes = readImage (record);
            cases[static_cast<std::size_t> (i)].image (bytes);
            writeImage (record, bytes);
        }

        if (cases[static_cast<std::size_t> (i)].record)
            cases[static_cast<std::size_t> (i)].record (image.layout(), record);
    }

    // Attached without joining; it still reads what the writer published.
    auto reader = image.attach();
    const auto seen = reader->readOthers (1000.0);
    const auto ids = idsOf (seen);

    // No corrupt instance is read, not even in part.
    for (int i = 0; i < count; ++i)
        EXPECT_EQ (std::count (ids.begin(), ids.end(), FieldTestData::idFor (1, i)), 0)
            << cases[static_cast<std::size_t> (i)].what;

    // Only the one untouched instance, the last, is seen.
    EXPECT_EQ (describeAll (seen), describeAll ({ makeInstance (1, count) }));

    // The owner's next write of its values makes its instances whole again: it writes again
    // what differs from what it means, and claims a record anew where the old one is no longer
    // its own.
    ASSERT_EQ (writer->publish (makeInstances (1, count + 1), 2000.0), count + 1);
    // Sorted, because a record claimed anew can lie elsewhere and change the order in which
    // instances are read.
    auto healed = describeAll (reader->readOthers (2000.0));
    auto published = describeAll (makeInstances (1, count + 1));
    std::sort (healed.begin(), healed.end());
    std::sort (published.begin(), published.end());
    EXPECT_EQ (healed, published);
}

// An owner looks through its inboxes only when something was posted to one of them since it
// last did, or a while after: a command must count as posted for the owner's registry, or it
// would wait for that while.
TEST (SharedFieldRecords, AnOwnerTakesACommandOnItsNextLookAfterItWasPosted)
{
    // An owner's look at its inboxes finds a command posted to it at once, not only after a while.
    FieldImage image;
    auto owner = image.attachJoined();
    auto sender = image.attachJoined();
    ASSERT_EQ (owner->publish (makeInstances (1, 3), 1000.0), 3);

    // Nothing has been posted yet, so both looks find nothing.
    EXPECT_TRUE (owner->takeCommandsOfOwnInstances (1000.0).empty());
    EXPECT_TRUE (owner->takeCommandsOfOwnInstances (1001.0).empty());

    for (const std::uint64_t sequence : { 1u, 2u })
    {
        const auto command = makeCommand (FieldTestData::idFor (1, 2), sequence, Phase::oneShot, 0);
        ASSERT_EQ (sender->post (command, 1001.0), PostResult::posted);
        // Posted at 1001 and taken at 1002, only 1 ms later.
        EXPECT_EQ (describeAll (owner->takeCommandsOfOwnInstances (1002.0)), describeAll ({ command })) << sequence;
    }
}

// Metering alone is written at most twice a second, or on every publish while an editor is open in
// any registry of the field. Any change to another value writes the metering with it.
TEST (SharedFieldRecords, MeteringAloneGoesOutTwiceASecondUnlessAnEditorIsOpenInTheField)
{
    FieldImage image;
    auto writer = image.attachJoined();
    auto reader = image.attachJoined();
    auto instance = makeInstance (1, 0);
    ASSERT_EQ (writer->publish ({ instance }, 1000.0), 1);

    // Each step gives a time, a change made before the publish, and whether the reader must then
    // see the new metering. Tracing: 1016 is only 16 ms after the publish at 1000; 1500 is half a
    // second after it; the pan change at 1516 writes the whole record; 1532 is 16 ms after that.
    const struct
    {
        const char* what;
        double nowMs;
        std::function<void()> change;
        bool metersSeen;
    } steps[] = {
        { "16 ms later, no editor open", 1016.0, [] {}, false },
        { "half a second after the last write", 1500.0, [] {}, true },
        { "with a changed pan", 1516.0, [&] { instance.status.pan = 0.5f; }, true },
        { "no editor open again", 1532.0, [] {}, false },
        { "an editor open in another registry", 1548.0, [&] { reader->setEditorsOpen (true); }, true },
        { "still open", 1564.0, [] {}, true },
        { "that editor closed", 1580.0, [&] { reader->setEditorsOpen (false); }, false },
        { "an editor open in the writer's own registry", 1596.0, [&] { writer->setEditorsOpen (true); }, true },
    };

    for (const auto& step : steps)
    {
        step.change();
        // The metering changes at every step, so each step shows whether it was written.
        instance.metering.midRms += 0.01f;
        ASSERT_EQ (writer->publish ({ instance }, step.nowMs), 1) << step.what;

        const auto seen = reader->readOthers (step.nowMs);
        ASSERT_EQ (seen.size(), 1u) << step.what;
        // exactlyEqual compares the floats with no tolerance, so old metering never passes for
        // new.
        EXPECT_EQ (FloatCompare::exactlyEqual (seen[0].metering.midRms, instance.metering.midRms), step.metersSeen)
            << step.what;
        // Pan is never held back; its change is always seen.
        EXPECT_TRUE (FloatCompare::exactlyEqual (seen[0].status.pan, instance.status.pan)) << step.what;
    }
}

// While an editor is open and nothing but an instance's metering and times changed, only they
// are written: nothing else of the record, and nothing of an instance not published yet or of
// values readers would refuse. Readers are not told of a change, as for metering in a publish.
TEST (SharedFieldRecords, LiveValuesAloneChangeOnlyTheMeteringAndTimesOfPublishedRecords)
{
    // publishLiveValues writes only the metering and times of published records, returns how many
    // it wrote, and never moves the change count.
    FieldImage image;
    auto writer = image.attachJoined();
    auto reader = image.attachJoined();
    const auto published = makeInstance (1, 0);
    ASSERT_EQ (writer->publish ({ published }, 1000.0), 1);

    // Moves the metering and the update time, the two things a live write carries.
    const auto newMetering = [] (FieldInstance& instance) {
        instance.metering.midRms += 0.01f;
        instance.status.lastUpdateMs += 16.0;
    };

    // Each case changes a copy of the last expected instance and says whether it must be written.
    const struct
    {
        const char* what;
        std::function<void (FieldInstance&)> change;
        bool written;
    } cases[] = {
        { "new metering and time", newMetering, true },
        { "the same again", [] (FieldInstance&) {}, false },
        { "with a pan and a name, which are not written",
          [&] (FieldInstance& instance) {
              newMetering (instance);
              instance.status.pan = 0.75f;
              instance.status.trackName = "Elsewhere";
          },
          true },
        { "a peak that is not a number",
          [&] (FieldInstance& instance) {
              newMetering (instance);
              instance.metering.peakLeft = NAN;
          },
          false },
        { "an instance never published",
          [&] (FieldInstance& instance) {
              newMetering (instance);
              instance.status.pluginID = FieldTestData::idFor (9, 9);
          },
          false },
    };

    // What the reader must see, updated only with the metering and update time of each write.
    auto expected = published;

    for (const auto& [what, change, written] : cases)
    {
        SCOPED_TRACE (what);
        auto instance = expected;
        change (instance);

        const auto changes = writer->changeCount();
        // Returns the number of records written: 1 or 0 here.
        EXPECT_EQ (writer->publishLiveValues ({ instance }, 1016.0), written ? 1 : 0);
        // Readers are not told of a live write through the change count.
        EXPECT_EQ (writer->changeCount(), changes);

        // The pan and name of the third case are not taken into expected, since they are not
        // written.
        if (written)
        {
            expected.metering = instance.metering;
            expected.status.lastUpdateMs = instance.status.lastUpdateMs;
        }

        // The reader sees the published values with only the written metering and times changed.
        const auto seen = reader->readOthers (1016.0);
        ASSERT_EQ (seen.size(), 1u);
        EXPECT_EQ (FieldTestData::describe (seen[0]), FieldTestData::describe (expected));
    }
}

// An instance's editor tells the whole field it is open, so that every registry writes its
// metering on every publish while it is, and only until it closes.
TEST (SharedFieldRecords, AnOpenEditorIsKnownToTheWholeField)
{
    // A real processor, on the field named in the environment, the value restored by the naming
    // test.
    AstrelAudioProcessor processor;
    // Maps that field so the test can read every registry slot's editorsOpen word.
    RawField field (SharedFieldSegment::fieldNameFromEnvironment());

    // True when any live registry marks an editor open.
    const auto editorsOpenInTheField = [&field] {
        for (const auto& slot : field.layout().registries)
            if (L::registryStateOf (slot.state.load()) == L::registryLive && slot.editorsOpen.load() != 0)
                return true;

        return false;
    };

    EXPECT_FALSE (editorsOpenInTheField());

    {
        // Creating the editor marks its registry's slot; destroying it at the end of this block
        // clears the mark.
        const std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        EXPECT_TRUE (editorsOpenInTheField());
    }

    EXPECT_FALSE (editorsOpenInTheField());
}

// When two records have one id, the instance whose registry joined first is read, and commands go
// to it, even when the other lies in an earlier record.
TEST (SharedFieldRecords, OfTwoRecordsWithOneIDTheOneThatJoinedFirstIsRead)
{
    FieldImage image;
    auto first = image.attachJoined();
    auto second = image.attachJoined();
    auto reader = image.attachJoined();

    auto original = makeInstance (1, 0);
    auto copy = makeInstance (1, 1);
    // The copy is an instance of another registry with the original's id.
    copy.status.pluginID = original.status.pluginID;

    // The copy comes later but takes a record that lies before the original's.
    ASSERT_EQ (second->publish ({ makeInstance (2, 0), makeInstance (2, 1) }, 1000.0), 2);
    // The second registry's two instances hold the first records, so the original comes after
    // them.
    ASSERT_EQ (first->publish ({ original }, 1000.0), 1);
    // Dropping the second registry's second instance frees one of those records.
    ASSERT_EQ (second->publish ({ makeInstance (2, 0) }, 1000.0), 1);
    // The copy takes the freed record, which lies before the original's.
    ASSERT_EQ (second->publish ({ makeInstance (2, 0), copy }, 1000.0), 2);
    // recordIndexOf finds the lowest record with the id, so an index below 2 shows the copy lies
    // before the original.
    ASSERT_LT (recordIndexOf (image.layout(), original.status.pluginID), 2);

    // The copy is passed over because its registry joined after the original's.
    EXPECT_EQ (describeAll (reader->readOthers (1000.0)), describeAll ({ makeInstance (2, 0), original }));

    // Commands go to the one that is read.
    ASSERT_EQ (reader->post (makeCommand (original.status.pluginID, 1, Phase::oneShot, 0), 1000.0), PostResult::posted);
    // The command reaches the original's registry, not the copy's.
    EXPECT_TRUE (second->takeCommands (original.status.pluginID, 1000.0).empty());
    EXPECT_EQ (first->takeCommands (original.status.pluginID, 1000.0).size(), 1u);
}

// A publish leaves out instances a reader would refuse, and returns the count it published. A name
// that is too long is cut rather than left out.
TEST (SharedFieldRecords, OwnInstancesThatWouldNotBeReadAreNotPublished)
{
    FieldImage image;
    auto writer = image.attachJoined();
    auto reader = image.attach();

    auto nanPan = makeInstance (1, 1);
    nanPan.status.pan = notANumber;
    auto upperCaseID = makeInstance (1, 2);
    // Replacing "0" by "A" puts an upper-case letter in the id even where it had no letter to
    // raise.
    upperCaseID.status.pluginID = upperCaseID.status.pluginID.toUpperCase().replace ("0", "A");
    auto shortID = makeInstance (1, 3);
    // Too short for an id.
    shortID.status.pluginID = "abc";
    auto longName = makeInstance (1, 4);
    longName.status.trackName = juce::String::repeatedString ("n", 80);

    // Only the first instance and the long-named one are published.
    const auto published = writer->publish ({ makeInstance (1, 0), nanPan, upperCaseID, shortID, longName }, 1000.0);
    EXPECT_EQ (published, 2);

    // A name is cut to 64 characters rather than leaving the instance out.
    auto cut = longName;
    // The 80 characters are cut to 64.
    cut.status.trackName = juce::String::repeatedString ("n", 64);
    EXPECT_EQ (describeAll (reader->readOthers (1000.0)), describeAll ({ makeInstance (1, 0), cut }));
}

// A reader never sees a mix of two writes, nor an older write after a newer one, while the owner
// keeps rewriting its record.
TEST (SharedFieldRecords, ReadsAreNeverTornWhileTheOwnerWrites)
{
    FieldImage image;
    auto writer = image.attachJoined();
    auto reader = image.attach();

    // Every field follows from one number, so a mix of two writes shows.
    const auto instanceFor = [] (std::uint64_t n) {
        auto instance = makeInstance (1, 0);
        // Values come from n modulo 1000, so 1234 gives 0.234, and the track name and counters
        // from n itself.
        const auto f = static_cast<float> (n % 1000) / 1000.0f;
        instance.status.trackName = "n" + juce::String (n);
        instance.status.pan = f;
        instance.status.ratio = f;
        instance.status.spotlightPercent = f;
        instance.status.appliedCommandSequence = n;
        instance.metering.peakLeft = f;
        instance.metering.sequence = n;
        instance.metering.timestampMs = static_cast<double> (n);
        return instance;
    };

    // Enough writes that reads and writes meet many times.
    constexpr std::uint64_t writes = 20000;
    std::atomic<bool> done { false };
    // The writer publishes from its own thread; the reader reads on this one.
    std::thread writing ([&] {
        for (std::uint64_t n = 1; n <= writes; ++n)
            writer->publish ({ instanceFor (n) }, 1000.0);

        done = true;
    });

    // reads counts what was read, torn counts mixed or backward reads, and lastSeen is the n read
    // last.
    std::uint64_t reads = 0, torn = 0, lastSeen = 0;

    // Reads until the writer signals that it is done.
    while (! done)
    {
        for (const auto& instance : reader->readOthers (1000.0))
        {
            const auto n = instance.status.appliedCommandSequence;
            ++reads;
            // A read whose fields do not all follow from its own n mixes two writes.
            torn += describe (instance) != describe (instanceFor (n)) ? 1u : 0u;
            // An n below the one read before is an older write seen after a newer one.
            torn += n < lastSeen ? 1u : 0u;
            lastSeen = n;
        }
    }

    // Joined before the last read, so the final write is complete when it is checked.
    writing.join();
    EXPECT_EQ (torn, 0u) << "of " << reads << " reads";
    // After the writer has finished, the last write is the one read.
    EXPECT_EQ (describeAll (reader->readOthers (1000.0)), describeAll ({ instanceFor (writes) }));
}

//==============================================================================
namespace
{
    /** A field image with one published instance, the registry that owns it and another
        registry that sends it commands. */
    struct InboxRig
    {
        // Members are initialized in declaration order: the image first, then both registries
        // attached to it, then the target, and last the publish.
        FieldImage image;
        std::unique_ptr<SharedFieldSegment> owner = image.attachJoined();
        std::unique_ptr<SharedFieldSegment> sender = image.attachJoined();
        const juce::String target = FieldTestData::idFor (1, 0);
        // An initializer cannot assert, so the result is kept for each test to check.
        const bool published = owner->publish (makeInstances (1, 1), 1000.0) == 1;
    };
} // namespace

// Every field of a command travels unchanged. Values that can be made sendable are left out,
// clamped, shortened or trimmed, and posts that cannot are refused.
TEST (SharedFieldCommands, EveryFieldTravelsAndValuesAreMadeSendable)
{
    InboxRig rig;
    ASSERT_TRUE (rig.published);
    // Names the rig's members by a structured binding; published is bound only to complete it.
    auto& [image, owner, sender, target, published] = rig;

    std::vector<AstrelCommand> sent;

    // Phases 0 to 4 and a gesture of its own for each command, so no update replaces another.
    for (std::uint64_t sequence = 1; sequence <= 12; ++sequence)
        sent.push_back (makeCommand (target, sequence, static_cast<Phase> (sequence % 5), 1000 + sequence));

    for (const auto& command : sent)
        ASSERT_EQ (sender->post (command, 1000.0), PostResult::posted);

    // All twelve arrive in post order with every field intact.
    EXPECT_EQ (describeAll (owner->takeCommands (target, 1000.0)), describeAll (sent));

    struct Case
    {
        const char* what;
        std::function<void (AstrelCommand&)> change;
        PostResult result;
        std::function<void (AstrelCommand&)> arrives; // as the owner takes it
    };

    // Each case says how the sender changes a command, what the post returns, and how the command
    // arrives when it is posted. A NaN value is dropped, a pan of 3 becomes 1, a ramp of 1e9 ms
    // becomes 10000, and a padded 70-character name becomes 64.
    const Case cases[] = {
        { "a NaN value is left out",
          [] (AstrelCommand& c) { c.values.ratio = notANumber; },
          PostResult::posted,
          [] (AstrelCommand& c) { c.values.ratio.reset(); } },
        { "values beyond their ranges are clamped",
          [] (AstrelCommand& c) { c.values.pan = 3.0f, c.values.gainTrimDb = -endless; },
          PostResult::posted,
          [] (AstrelCommand& c) { c.values.pan = 1.0f, c.values.gainTrimDb = -12.0f; } },
        { "a long ramp is shortened",
          [] (AstrelCommand& c) { c.rampMs = 1.0e9; },
          PostResult::posted,
          [] (AstrelCommand& c) { c.rampMs = 10000.0; } },
        { "a name is trimmed and cut",
          [] (AstrelCommand& c) { c.values.trackName = "  " + juce::String::repeatedString ("m", 70); },
          PostResult::posted,
          [] (AstrelCommand& c) { c.values.trackName = juce::String::repeatedString ("m", 64); } },
        { "a NaN ramp", [] (AstrelCommand& c) { c.rampMs = std::nan (""); }, PostResult::invalid, {} },
        { "an unknown phase", [] (AstrelCommand& c) { c.phase = static_cast<Phase> (5); }, PostResult::invalid, {} },
        { "an unknown origin",
          [] (AstrelCommand& c) { c.origin = static_cast<AstrelCommandOrigin> (6); },
          PostResult::invalid,
          {} },
        { "an unknown mask bit", [] (AstrelCommand& c) { c.paramMask = 128; }, PostResult::invalid, {} },
        { "a malformed target", [] (AstrelCommand& c) { c.targetPluginID = "xyz"; }, PostResult::noSuchInstance, {} },
        { "a target nobody publishes",
          [] (AstrelCommand& c) { c.targetPluginID = FieldTestData::idFor (7, 7); },
          PostResult::noSuchInstance,
          {} },
    };

    std::vector<AstrelCommand> expected;
    std::uint64_t sequence = 100;

    for (const auto& c : cases)
    {
        // Each case starts from a one-shot with the name "Name", so its one change is all that
        // differs.
        auto command = makeCommand (target, ++sequence, Phase::oneShot, 0);
        command.values.trackName = "Name";
        c.change (command);
        EXPECT_EQ (sender->post (command, 1000.0), c.result) << c.what;

        // Only posted cases have an arriving form; refused ones are not expected at the owner.
        if (c.arrives)
        {
            // The same sequence as posted, with the change the owner should see.
            auto arriving = makeCommand (target, sequence, Phase::oneShot, 0);
            arriving.values.trackName = "Name";
            c.arrives (arriving);
            expected.push_back (arriving);
        }
    }

    // Everything posted arrives in post order, in its sendable form.
    EXPECT_EQ (describeAll (owner->takeCommands (target, 1000.0)), describeAll (expected));
}

// Entries written straight into an inbox that fail any check, their checksum included, are
// dropped, and their entries freed, when the owner takes commands. A sound entry among them is
// still taken.
TEST (SharedFieldCommands, CorruptEntriesAreDropped)
{
    namespace B = CommandBytes;
    FieldImage image;
    auto owner = image.attachJoined();
    ASSERT_EQ (owner->publish (makeInstances (1, 2), 1000.0), 2);
    const auto target = FieldTestData::idFor (1, 0);
    auto& layout = image.layout();
    // An instance's inbox has the same index as its record.
    auto& inbox = layout.inboxes[recordIndexOf (layout, target)];

    struct Case
    {
        const char* what;
        std::function<void (CommandImage&)> change;
        // When set, the entry's checksum is spoiled instead of its bytes being changed.
        bool spoilChecksum = false;
    };

    const auto setByte = [] (std::size_t offset, std::uint8_t value) {
        return [offset, value] (CommandImage& bytes) { put (bytes, offset, value); };
    };
    const auto setFloat = [] (std::size_t offset, float value) {
        return [offset, value] (CommandImage& bytes) { put (bytes, offset, value); };
    };

    // Going by these cases, numberPresence bit 1 marks a pan, 8 a spotlight and 16 a gain trim;
    // bit 1 << 5 marks no value.
    std::vector<Case> cases = {
        { "a malformed target", [] (CommandImage& i) { i[B::target] = 'Q'; } },
        { "another instance's id",
          [] (CommandImage& i) {
              const auto other = FieldTestData::idFor (1, 1);
              std::memcpy (i.data() + B::target, other.toRawUTF8(), idLength);
          } },
        { "an unknown origin", setByte (B::origin, 6) },
        { "an unknown phase", setByte (B::phase, 5) },
        { "an unknown delivery", setByte (B::delivery, 2) },
        { "an unknown undo policy", setByte (B::undoPolicy, 2) },
        { "an unknown name source", setByte (B::trackNameSource, 3) },
        { "a toggle byte of 3", setByte (B::muted, 3) },
        { "name presence of 2", setByte (B::hasTrackName, 2) },
        { "a presence bit for no value", setByte (B::numberPresence, 1u << 5) },
        { "an unknown mask bit", [] (CommandImage& i) { put (i, B::paramMask, std::uint32_t (128)); } },
        { "a NaN pan",
          [] (CommandImage& i) { put (i, B::numberPresence, std::uint8_t (1)), put (i, B::pan, notANumber); } },
        { "pan below -1",
          [] (CommandImage& i) { put (i, B::numberPresence, std::uint8_t (1)), put (i, B::pan, -1.5f); } },
        { "spotlight above 100",
          [] (CommandImage& i) {
              put (i, B::numberPresence, std::uint8_t (8)), put (i, B::spotlightPercent, 100.5f);
          } },
        { "an infinite gain trim",
          [] (CommandImage& i) { put (i, B::numberPresence, std::uint8_t (16)), put (i, B::gainTrimDb, endless); } },
        { "a NaN ramp", [] (CommandImage& i) { put (i, B::rampMs, std::nan ("")); } },
        { "a negative ramp", [] (CommandImage& i) { put (i, B::rampMs, -1.0); } },
        { "a ramp over ten seconds", [] (CommandImage& i) { put (i, B::rampMs, 10000.5); } },
        { "a name length without a name",
          [] (CommandImage& i) {
              put (i, B::hasTrackName, std::uint8_t (0)), put (i, B::nameLength, std::uint16_t (3));
          } },
        { "a checksum that does not match", [] (CommandImage&) {}, true },
    };

    // The bad names are tried as command names too, with the name marked present.
    for (const auto& bad : badNames)
        cases.push_back (
            { bad.what, [bytes = bad.bytes] (CommandImage& i) {
                 put (i, B::hasTrackName, std::uint8_t (1));
                 std::memset (i.data() + B::name, 0, maxNameBytes);
                 putName (i, B::name, B::nameLength, bytes, std::min<std::size_t> (bytes.size(), maxNameBytes));
             } });

    // The last case is sound, so the owner must take exactly it.
    cases.push_back ({ "nothing wrong (kept)", setFloat (B::ratio, 0.5f) });
    // Every case needs an entry in the one inbox.
    ASSERT_LE (cases.size(), static_cast<std::size_t> (inboxCapacity));

    // Each as a ready entry posted by registry 3, in the order of the table.
    std::uint64_t sequence = 0;

    // Each case becomes a ready entry from registry 3, in the table's order.
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        auto command = makeCommand (target, ++sequence, Phase::oneShot, 0);
        auto bytes = packCommand (command);
        cases[i].change (bytes);
        std::array<std::uint64_t, commandWords> words;
        toWords (bytes, words.data());

        auto& entry = inbox.entries[i];
        // Takes an order from the header's counter as a post does; fetch_add returns the value
        // before the add, so one is added.
        const auto order = layout.header.nextCommandOrder.fetch_add (1) + 1;
        // The entry's current generation is kept, so only the case's change or the spoiled
        // checksum is wrong.
        const auto generation = L::entryGenerationOf (entry.state.load());
        // The checksum covers the words, the order, the generation and sender registry 3, so a
        // change to any of them no longer matches it.
        auto sum = checksum (words.data(), commandWords, order, generation, 3);

        // Flipping the lowest bit is enough for a mismatch.
        if (cases[i].spoilChecksum)
            sum ^= 1u;

        // The payload, order and checksum are stored before the state word marks the entry ready.
        for (std::size_t w = 0; w < commandWords; ++w)
            entry.payload[w].store (words[w]);

        entry.order.store (order);
        entry.checksum.store (sum);
        entry.state.store (L::makeEntryWord (L::entryReady, 3, generation));
    }

    const auto taken = owner->takeCommands (target, 1000.0);
    ASSERT_EQ (taken.size(), 1u) << ::testing::PrintToString (describeAll (taken));
    // The one taken is the last case's, the sound one, whose sequence equals the number of cases.
    EXPECT_EQ (taken.front().sequence, cases.size());

    // Every entry, dropped or taken, is free afterwards.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ (L::entryStateOf (inbox.entries[i].state.load()), L::entryFree) << cases[i].what;
}

// An entry claimed by a writer that never finishes holds back the entries posted after it, and it
// is taken back a second after the owner first meets it.
TEST (SharedFieldCommands, AnEntryClaimedByAWriterThatNeverFinishesIsTakenBackAfterASecond)
{
    InboxRig rig;
    ASSERT_TRUE (rig.published);
    auto& [image, owner, sender, target, published] = rig;
    auto& layout = image.layout();
    // Entry 0 of the target's inbox.
    auto& entry = layout.inboxes[recordIndexOf (layout, target)].entries[0];

    // Claimed before anything was posted: what it holds may come first, so it holds back the rest.
    entry.order.store (layout.header.nextCommandOrder.fetch_add (1) + 1);
    // Marked claimed by registry 7, with an order below every later post, and its generation kept.
    entry.state.store (L::makeEntryWord (L::entryClaimed, 7, L::entryGenerationOf (entry.state.load())));

    std::vector<std::uint64_t> posted;

    // Fills the rest of the inbox, so the next post finds it full.
    for (std::uint64_t sequence = 1; sequence < inboxCapacity; ++sequence)
    {
        ASSERT_EQ (sender->post (makeCommand (target, sequence, Phase::begin, sequence), 1000.0), PostResult::posted);
        posted.push_back (sequence);
    }

    EXPECT_EQ (sender->post (makeCommand (target, 99, Phase::end, 1), 1000.0), PostResult::full);
    // At 2000, a second after the posts, nothing is taken yet: the claimed entry still holds the
    // rest back.
    EXPECT_TRUE (owner->takeCommands (target, 2000.0).empty());
    // At 2999, 999 ms after the take at 2000, still nothing, so the second runs from that take,
    // not from the posts.
    EXPECT_TRUE (owner->takeCommands (target, 2999.0).empty());
    // At 3000 the claimed entry is taken back and everything posted arrives in order.
    EXPECT_EQ (sequencesOf (owner->takeCommands (target, 3000.0)), posted);

    // Every entry, the one taken back included, is free for posts again.
    for (std::uint64_t sequence = 1; sequence <= inboxCapacity; ++sequence)
        EXPECT_EQ (sender->post (makeCommand (target, sequence, Phase::end, sequence), 3000.0), PostResult::posted);

    EXPECT_EQ (owner->takeCommands (target, 3000.0).size(), static_cast<std::size_t> (inboxCapacity));
}

// A faulty peer marks every entry of an inbox ready, with orders no post has handed out yet,
// and counts none of it: nothing could ever take those entries, and senders found the inbox
// full for good. Its owner frees them within a second.
TEST (SharedFieldCommands, EntriesNoPostCouldHaveLeftAreFreedWithinASecond)
{
    // Entries marked ready with orders no post has handed out, left by a faulty peer, are freed by
    // their owner a second after it last looked.
    InboxRig rig;
    ASSERT_TRUE (rig.published);
    auto& [image, owner, sender, target, published] = rig;
    // The owner's look at 1000, before the entries are spoiled; the look at 2000 is a second
    // later.
    EXPECT_TRUE (owner->takeCommands (target, 1000.0).empty());

    auto& layout = image.layout();
    auto& inbox = layout.inboxes[recordIndexOf (layout, target)];

    for (std::uint64_t i = 0; i < static_cast<std::uint64_t> (inboxCapacity); ++i)
    {
        auto& entry = inbox.entries[i];
        // Orders 1000 and more past the header's counter, which no post has handed out yet.
        entry.order.store (layout.header.nextCommandOrder.load() + 1000 + i);
        // Ready, from registry 7, in the entry's own generation.
        entry.state.store (L::makeEntryWord (L::entryReady, 7, L::entryGenerationOf (entry.state.load())));
    }

    // All entries taken, so a post finds the inbox full.
    EXPECT_EQ (sender->post (makeCommand (target, 1, Phase::end, 1), 1100.0), PostResult::full);
    // This take frees the entries, but they held nothing real, so nothing is taken.
    EXPECT_TRUE (owner->takeCommands (target, 2000.0).empty());

    std::vector<std::uint64_t> posted;

    for (std::uint64_t sequence = 1; sequence <= static_cast<std::uint64_t> (inboxCapacity); ++sequence)
    {
        ASSERT_EQ (sender->post (makeCommand (target, sequence, Phase::end, sequence), 2000.0), PostResult::posted)
            << "entry " << sequence << " is still taken";
        posted.push_back (sequence);
    }

    // After the freeing, every entry takes a post, and they arrive in post order.
    EXPECT_EQ (sequencesOf (owner->takeCommands (target, 2000.0)), posted);
}

// Two registries posting concurrently lose no gesture's begin or end, and each writer's commands
// arrive in its own order.
TEST (SharedFieldCommands, ConcurrentWritersLoseNothingAndEachArrivesInItsOrder)
{
    FieldImage image;
    auto owner = image.attachJoined();
    ASSERT_EQ (owner->publish (makeInstances (1, 1), 1000.0), 1);
    const auto target = FieldTestData::idFor (1, 0);

    // Each writer posts gestures of a begin, three updates and an end, numbered in its own order.
    constexpr std::uint64_t gesturesPerWriter = 400;
    // Each writer gets a registry of its own, attached on this thread when its lambda is made.
    constexpr int writers = 2;
    std::atomic<int> finished { 0 };
    std::vector<std::thread> threads;

    for (int w = 0; w < writers; ++w)
    {
        // The registry is attached here, in the capture, so it belongs to its thread alone.
        threads.emplace_back ([&, w, sender = image.attachJoined()] {
            std::uint64_t sequence = 0;

            for (std::uint64_t gesture = 1; gesture <= gesturesPerWriter; ++gesture)
            {
                // Gesture ids of the two writers differ, such as 1000001 and 2000001, so one
                // writer's update never replaces the other's.
                const auto id = static_cast<std::uint64_t> (w + 1) * 1000000 + gesture;

                for (const auto phase : { Phase::begin, Phase::update, Phase::update, Phase::update, Phase::end })
                {
                    auto command = makeCommand (target, ++sequence, phase, id);
                    // The mask carries the writer's index, 0 or 1, so received commands can be
                    // sorted by writer.
                    command.paramMask = static_cast<std::uint32_t> (w);

                    // A full inbox is retried until the owner has taken enough to make room.
                    while (sender->post (command, 1000.0) == PostResult::full)
                        std::this_thread::yield();
                }
            }

            ++finished;
        });
    }

    // One list per writer, indexed by the mask.
    std::vector<std::vector<AstrelCommand>> received (writers);
    bool lastRound = false;

    for (bool more = true; more;)
    {
        // Decided before taking, so after both writers have finished one more take runs and
        // collects what they posted last.
        lastRound = finished == writers;

        for (auto& command : owner->takeCommands (target, 1000.0))
            received[command.paramMask].push_back (command);

        // Stops after that last round.
        more = ! lastRound;
        std::this_thread::yield();
    }

    for (auto& thread : threads)
        thread.join();

    // Updates may have been merged, so only strictly rising sequences and every begin and end are
    // checked.
    for (const auto& commands : received)
    {
        std::vector<std::uint64_t> begins, ends;

        for (std::size_t i = 0; i < commands.size(); ++i)
        {
            // Sequences rise strictly within one writer, so nothing arrived out of its order.
            if (i > 0)
            {
                EXPECT_GT (commands[i].sequence, commands[i - 1].sequence);
            }

            if (commands[i].phase == Phase::begin)
                begins.push_back (commands[i].gestureId);
            else if (commands[i].phase == Phase::end)
                ends.push_back (commands[i].gestureId);
        }

        // All 400 gestures began.
        EXPECT_EQ (begins.size(), gesturesPerWriter);
        // Every gesture's end arrived, in the same order as its begin.
        EXPECT_EQ (ends, begins);
    }
}

//==============================================================================
TEST (SharedFieldSlotsText, TheNewestRevisionOfTheLiveRegistriesWins)
{
    // Of the live registries' slots texts, the newest revision is read. A text being written, or
    // not well-formed UTF-8, gives way to the next newest, and a text of a registry that left
    // counts for nobody.
    FieldImage image;
    auto first = image.attachJoined();
    auto second = image.attachJoined();
    auto reader = image.attach();
    // Nobody has published a text yet.
    EXPECT_FALSE (reader->readNewestSlotsText().has_value());

    // Texts are given as UTF-8 bytes.
    const auto text = [] (const char* t) { return juce::String::fromUTF8 (t); };
    using Newest = std::optional<std::pair<std::int32_t, juce::String>>;

    // Revision 3 from the first registry, 5 from the second.
    ASSERT_TRUE (first->publishSlotsText (3, text ("{\"slots\":\"erste \xc3\xa4\"}")));
    ASSERT_TRUE (second->publishSlotsText (5, text ("{\"slots\":\"zweite\"}")));
    // 5 is the newest, whichever registry asks.
    EXPECT_EQ (reader->readNewestSlotsText(), Newest (std::make_pair (5, text ("{\"slots\":\"zweite\"}"))));
    EXPECT_EQ (first->readNewestSlotsText(), reader->readNewestSlotsText());
    EXPECT_EQ (reader->newestSlotsRevision(), std::optional<std::int32_t> (5));

    ASSERT_TRUE (first->publishSlotsText (7, text ("{\"slots\":\"dritte \xe6\x97\xa5\"}")));
    EXPECT_EQ (second->readNewestSlotsText(),
               Newest (std::make_pair (7, text ("{\"slots\":\"dritte \xe6\x97\xa5\"}"))));

    // A text larger than the area is not published; the last one stays.
    const auto large = juce::String::repeatedString ("x", static_cast<int> (SharedFieldSegment::slotsTextCapacity));
    // A text of exactly slotsTextCapacity characters still fits.
    EXPECT_TRUE (second->publishSlotsText (8, large));
    EXPECT_EQ (reader->readNewestSlotsText(), Newest (std::make_pair (8, large)));
    // One character more is refused, and revision 8 stays the newest.
    EXPECT_FALSE (second->publishSlotsText (9, large + "x"));
    EXPECT_EQ (reader->newestSlotsRevision(), std::optional<std::int32_t> (8));

    // A text that is being written, or not well-formed, gives way to the next newest.
    auto& area = image.layout().slotsTexts[second->getRegistryIndex()];
    // An odd sequence counter marks the text as being written, so the first registry's 7 is read
    // instead.
    area.sequence.fetch_add (1);
    EXPECT_EQ (reader->readNewestSlotsText()->first, 7);
    // Even again, but the first byte is no longer well-formed UTF-8, so 7 is still read.
    area.sequence.fetch_add (1);
    area.text[0].store (0xffu);
    EXPECT_EQ (reader->readNewestSlotsText()->first, 7);

    // The text of a registry that left is nobody's, and one that joins into its slot does not inherit it.
    ASSERT_TRUE (second->publishSlotsText (20, text ("{}")));
    // The second registry's slot, to check that a newcomer gets it.
    const auto slot = second->getRegistryIndex();
    second->leave();
    EXPECT_EQ (reader->readNewestSlotsText()->first, 7);
    // The newcomer takes the freed slot, so the text left there is not read as its own.
    auto third = image.attachJoined();
    ASSERT_EQ (third->getRegistryIndex(), slot);
    // The newcomer has published nothing, so the first registry's 7 is still the newest.
    EXPECT_EQ (reader->readNewestSlotsText()->first, 7);
    // Only attached, never joined, the reader holds no slot and cannot publish a text.
    EXPECT_FALSE (reader->publishSlotsText (30, text ("{}")));
}
