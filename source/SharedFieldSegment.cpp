/*
 * Lets processes share one named block of memory laid out as a Segment, and carries instances,
 * commands and slots texts between them through it. A process opens or makes the field, joins by
 * claiming a registry slot, and then calls publish or publishLiveValues and beat again and again
 * to write its own instances into records it claims. Others read those records through readOthers
 * under each record's sequence counter, and post commands into the inbox beside a record, which
 * the record's owner empties with takeCommands. The header's counters are shared by every process:
 * changes, the join and command orders, and how many slots and records were ever used.
 * purgeDeparted frees the slots of processes that are gone and the records they leave behind, and
 * the destructor leaves the field when this object opened it itself.
 */
#include "SharedFieldSegment.h"

#include "FieldSystem.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

using namespace SharedFieldRecords;
using namespace SharedFieldRecords::Layout;

namespace
{
    // Shorter names for the memory orders used by every atomic access below.
    constexpr auto relaxed = std::memory_order_relaxed;
    constexpr auto acquire = std::memory_order_acquire;
    constexpr auto release = std::memory_order_release;
    constexpr auto acquireRelease = std::memory_order_acq_rel;

    // How often a reader retries when a writer's sequence counter moved under it; after that the
    // read fails and the caller gets nothing.
    constexpr int seqlockAttempts = 3;
    // How many rounds postUnchecked tries when an entry it claimed was freed again before it could
    // be made ready.
    constexpr int postAttempts = 4;
    // fieldNameFor never returns more characters than this, counting the leading slash.
    constexpr std::size_t maxFieldNameLength = 31;

    // Heartbeats travel as a double's bits in a 64-bit word; memcpy reinterprets the bits without
    // changing them.
    std::uint64_t bitsOf (double value) noexcept
    {
        std::uint64_t bits;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits;
    }

    // The reverse of bitsOf: turns a word read back from a slot into the double that was stored in
    // it.
    double doubleOf (std::uint64_t bits) noexcept
    {
        double value;
        std::memcpy (&value, &bits, sizeof (value));
        return value;
    }

    /** Reads words consistently with their single writer's sequence counter (retrying a few
        times, false when they kept changing), for a record whose first words say how many of
        the rest are in use: reads `head` words, then as many as wordsInUse (given those) says,
        and leaves the rest of out zero. The words nobody uses are not read, so they cost no traffic between the
        processors' caches. */
    template <typename WordsInUse>
    bool readSeqlockedInUse (const Word& sequence,
                             const Word* words,
                             std::uint64_t* out,
                             std::size_t head,
                             std::size_t count,
                             WordsInUse&& wordsInUse) noexcept
    {
        // Each attempt starts over from the counter, so a read torn by a write is thrown away as a
        // whole.
        for (int attempt = 0; attempt < seqlockAttempts; ++attempt)
        {
            const auto before = sequence.load (acquire);

            // An odd counter means a write is in progress: nothing is read, and the attempt is
            // spent.
            if ((before & 1u) != 0)
                continue;

            for (std::size_t i = 0; i < head; ++i)
                out[i] = words[i].load (relaxed);

            // For an instance record the head is 17 words, up to byte 136. A name of 10 bytes
            // gives wordsFor (146) = 19, so only 2 more words are read. The result is kept between
            // head and count, whatever length the head holds.
            const auto used = std::min (count, std::max (head, wordsInUse (out)));

            for (std::size_t i = head; i < used; ++i)
                out[i] = words[i].load (relaxed);

            // Zeroing the rest makes the output equal to a packed image, which holds zeros after
            // its name.
            std::fill (out + used, out + count, std::uint64_t { 0 });
            // Keeps the relaxed loads above from moving past the second read of the counter.
            std::atomic_thread_fence (acquire);

            // An unchanged, even counter means no write overlapped any of the loads.
            if (sequence.load (relaxed) == before)
                return true;
        }

        return false;
    }

    /** Reads count words consistently with the single writer's sequence counter. */
    bool readSeqlocked (const Word& sequence, const Word* words, std::uint64_t* out, std::size_t count) noexcept
    {
        // With head equal to count every word is read in the first pass, so the lambda's answer
        // never changes anything.
        return readSeqlockedInUse (sequence, words, out, count, count, [] (const std::uint64_t*) {
            return std::size_t { 0 };
        });
    }

    /** Runs write between making the counter odd and making it even again. A counter left odd
        by a writer that died is stepped past. */
    template <typename Write>
    void writeSeqlocked (Word& sequence, Write&& write) noexcept
    {
        // Each counter has a single writer, so its own last value can be read relaxed.
        const auto current = sequence.load (relaxed);
        // Even 4 becomes 5 and then 6. An odd 5, left by a writer that died, becomes 7 and then 8,
        // so the counter still moves past every value a reader may have seen.
        const auto writing = (current & 1u) != 0 ? current + 2 : current + 1;
        sequence.store (writing, relaxed);
        // Orders the odd counter before the payload stores for a reader that fences after its
        // loads.
        std::atomic_thread_fence (release);
        write();
        // The even value, stored with release, tells readers that the payload is whole again.
        sequence.store (writing + 1, release);
    }

    // Plain relaxed stores; callers order them through a sequence counter or a later release store
    // of a state word.
    void storeWords (Word* words, const std::uint64_t* values, std::size_t count) noexcept
    {
        for (std::size_t i = 0; i < count; ++i)
            words[i].store (values[i], relaxed);
    }

    bool headerIsValid (const Segment& segment) noexcept
    {
        // The acquire load of magic pairs with the release store in formatHeader, so version, size
        // and stamp written before it are seen.
        return segment.header.magic.load (acquire) == Layout::magic
               && segment.header.version.load (relaxed) == Layout::version
               && segment.header.size.load (relaxed) == sizeof (Segment);
    }

    /** The stamp of a sound field. Where memory has a name before its header is written (a name
        that carries no stamp), a header never written may belong to a field that another
        process makes this moment: it is given a moment to appear. */
    std::optional<std::uint64_t> awaitHeader (const Segment& segment, bool mayBeBeingMade)
    {
        // At most 20 waits of 5 ms, and only while magic still reads 0 in memory whose name gave
        // no stamp.
        for (int wait = 0; mayBeBeingMade && wait < 20 && segment.header.magic.load (acquire) == 0; ++wait)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));

        // A header still unwritten after the wait, or one of another version or size, makes the
        // memory unusable.
        if (! headerIsValid (segment))
            return std::nullopt;

        // The stamp is read only after a valid header, and it was stored before magic was
        // released.
        return segment.header.stamp.load (relaxed);
    }

    void formatHeader (Segment& segment) noexcept
    {
        // Magic goes last with release: a reader that sees it also sees the version and the size.
        segment.header.version.store (Layout::version, relaxed);
        segment.header.size.store (sizeof (Segment), relaxed);
        segment.header.magic.store (Layout::magic, release);
    }

    /** When a field is made, in microseconds since 1970, with 10 random bits below: of two fields
        of one name, the older one has the lower stamp. */
    std::uint64_t newFieldStamp()
    {
        // The microseconds move up 10 bits. The low 10 bits come from two bytes of a fresh Uuid,
        // so two fields made in the same microsecond can still differ.
        const auto microseconds =
            std::chrono::duration_cast<std::chrono::microseconds> (std::chrono::system_clock::now().time_since_epoch())
                .count();
        const juce::Uuid random;
        const auto* bytes = random.getRawData();
        // Only 10 bits are kept, by the mask 0x3ff, so they never reach the time above them.
        const auto low =
            (static_cast<std::uint64_t> (bytes[0]) | (static_cast<std::uint64_t> (bytes[1]) << 8)) & 0x3ffu;
        // A later moment always gives a larger stamp, whatever the random bits, because the time
        // fills every bit above them.
        return (static_cast<std::uint64_t> (microseconds) << 10) | low;
    }

    std::uint32_t hashOf (const juce::String& text) noexcept
    {
        // A 32-bit FNV-1a hash over the text's UTF-8 bytes.
        std::uint32_t hash = 2166136261u;

        for (const auto* p = text.toRawUTF8(); *p != 0; ++p)
            hash = (hash ^ static_cast<std::uint8_t> (*p)) * 16777619u;

        return hash;
    }

    bool isUsableName (const juce::String& name)
    {
        // A name needs 2 to 255 characters, one leading slash and no other: "/a" passes, "/a/b"
        // and "a" do not.
        return name.length() >= 2 && name.length() <= 255 && name.startsWithChar ('/')
               && name.lastIndexOfChar ('/') == 0;
    }

    /** A hash of the words of an instance's image after its metering and times: what changes
        only when its settings, flags or name do. */
    std::uint64_t hashOfSettledWords (const std::array<std::uint64_t, instanceWords>& words) noexcept
    {
        // With live values ending on a word boundary, words 0 to 5 hold only live values and every
        // later word holds only settled ones.
        static_assert (InstanceBytes::liveEnd % 8 == 0);
        std::uint64_t hash = 0;

        for (auto i = static_cast<std::size_t> (InstanceBytes::liveEnd / 8); i < instanceWords; ++i)
        {
            // A multiply and shift mix each word into the hash; it is used only to notice change,
            // not as a check of content.
            hash = (hash ^ words[i]) * 0x9e3779b97f4a7c15ull;
            hash ^= hash >> 29;
        }

        return hash;
    }

    template <std::size_t bytes>
    std::array<std::uint64_t, bytes / 8> wordsOf (const std::array<std::uint8_t, bytes>& image) noexcept
    {
        std::array<std::uint64_t, bytes / 8> words;
        // Copies the image's bytes into words of the same size, ready to store into the segment.
        toWords (image, words.data());
        return words;
    }

    using InstanceWords = std::array<std::uint64_t, instanceWords>;

    /** The first `count` words of a record's payload as they are; the rest read 0. Only its
        owner writes them, so no sequence is needed. */
    InstanceWords heldWords (const Layout::InstanceRecord& record, std::size_t count) noexcept
    {
        // Words from count up stay zero, so comparing against a full image still works when only
        // the live words were read.
        InstanceWords held {};

        for (std::size_t i = 0; i < count; ++i)
            held[i] = record.payload[i].load (relaxed);

        return held;
    }

    /** Stores those of the first `count` words that differ from what the record holds: a word
        stored, even unchanged, takes its cache line away from every reader. */
    void storeChangedWords (Layout::InstanceRecord& record,
                            const InstanceWords& words,
                            const InstanceWords& held,
                            std::size_t count) noexcept
    {
        // Every word is stored under the counter, even an unchanged one, when storeChangedWords is
        // called; only unequal words are stored here.
        writeSeqlocked (record.sequence, [&] {
            for (std::size_t i = 0; i < count; ++i)
                if (words[i] != held[i])
                    record.payload[i].store (words[i], relaxed);
        });
    }

    /** Whether a command image is an update of the gesture and target of another one. */
    bool isUpdateOfSameGesture (const CommandImage& candidate, const CommandImage& command) noexcept
    {
        // Byte-wise comparison of the raw images: the update phase, the same 8-byte gesture id and
        // the same 32-byte target all have to match.
        return candidate[CommandBytes::phase] == static_cast<std::uint8_t> (AstrelCommandPhase::update)
               && std::memcmp (candidate.data() + CommandBytes::gestureId, command.data() + CommandBytes::gestureId, 8)
                      == 0
               && std::memcmp (candidate.data() + CommandBytes::target, command.data() + CommandBytes::target, idLength)
                      == 0;
    }

    // One inbox entry as read: its order, its image and whether the stored checksum matched.
    struct EntryRead
    {
        std::uint64_t order = 0;
        CommandImage image {};
        bool intact = false;
    };

    EntryRead readEntry (const InboxEntry& entry, std::uint64_t state) noexcept
    {
        // The payload and order are read relaxed; the checksum is what tells a whole entry from a
        // half-written one.
        EntryRead read;
        std::array<std::uint64_t, commandWords> words;

        for (std::size_t i = 0; i < commandWords; ++i)
            words[i] = entry.payload[i].load (relaxed);

        read.order = entry.order.load (relaxed);
        const auto stored = entry.checksum.load (relaxed);
        // The checksum covers the claimer and generation from the state word, so an entry written
        // under another claim or another use of the entry does not count as intact.
        read.intact =
            stored
            == checksum (words.data(), commandWords, read.order, entryGenerationOf (state), entryClaimerOf (state));
        fromWords (words.data(), read.image);
        return read;
    }

    void writeEntry (InboxEntry& entry,
                     const std::array<std::uint64_t, commandWords>& words,
                     std::uint64_t order,
                     std::uint64_t state) noexcept
    {
        // The order and payload are stored first and the checksum last, all relaxed; the release
        // store of the state word that follows in the caller publishes them.
        entry.order.store (order, relaxed);
        storeWords (entry.payload, words.data(), commandWords);
        // The claimer and generation come from the claimed word; the ready word the caller stores
        // next carries the same ones, so a reader's check matches.
        entry.checksum.store (
            checksum (words.data(), commandWords, order, entryGenerationOf (state), entryClaimerOf (state)),
            relaxed);
    }
} // namespace

//==============================================================================
juce::String SharedFieldSegment::fieldNameFor (const juce::String& environmentValue)
{
    // Each user gets a field of their own, named from their user id.
    const auto base = "/astrel-" + FieldSystem::userID();

    if (environmentValue.isEmpty())
        return base;

    juce::String reduced;

    // Only ASCII letters, digits, underscore and hyphen are kept: "my field!" leaves "myfield".
    for (auto p = environmentValue.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
            reduced += juce::String::charToString (c);
    }

    // The hash covers the whole value before reduction, so two values that reduce alike still
    // differ here.
    const auto hash =
        juce::String::toHexString (static_cast<juce::int64> (hashOf (environmentValue))).paddedLeft ('0', 8);

    // A value with nothing left of it still names a field of its own.
    if (reduced.isEmpty())
        return base + "-" + hash;

    // With no cut needed, the name is base, a hyphen and the reduced value.
    const auto name = base + "-" + reduced;

    if (static_cast<std::size_t> (name.length()) <= maxFieldNameLength)
        return name;

    // Keeps the first 22 characters, then a hyphen and the 8 hex digits: 22 + 1 + 8 = 31.
    return name.substring (0, static_cast<int> (maxFieldNameLength) - 9) + "-" + hash;
}

juce::String SharedFieldSegment::fieldNameFromEnvironment()
{
    // Any exception gives an empty name, which open refuses as not usable, since it needs at least
    // 2 characters.
    try
    {
        const auto* value = std::getenv ("ASTREL_FIELD");
        return fieldNameFor (value != nullptr ? juce::String::fromUTF8 (value) : juce::String());
    }
    catch (...)
    {
        // An empty name rather than the default one, so a failed lookup never joins another field
        // by accident.
        return {};
    }
}

double SharedFieldSegment::nowMs()
{
    return FieldSystem::nowMs();
}

//==============================================================================
std::unique_ptr<SharedFieldSegment> SharedFieldSegment::open (const juce::String& name)
{
    juce::String problem;
    return open (name, problem);
}

std::unique_ptr<SharedFieldSegment> SharedFieldSegment::open (const juce::String& name, juce::String& problem)
{
    try
    {
        // Checked before anything is made or looked up, since the name becomes the name of the
        // shared memory.
        if (! isUsableName (name))
        {
            problem = "the field's name is not usable";
            return nullptr;
        }

        // Without such a folder there is nowhere to find or serve endpoints, so nothing is tried.
        if (SharedFieldMemory::endpointFolder().isEmpty())
        {
            problem = "no folder only this user can write to was found (set XDG_RUNTIME_DIR)";
            return nullptr;
        }

        // Where another process makes the field's memory in the same moment, the second try
        // joins it.
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            // With no limit on age, any sound field of this name is joined before one is made.
            if (auto found = openOldest (name, std::nullopt))
                return found;

            // Making fails when another process made the memory first; the next round then finds
            // it.
            if (auto memory = SharedFieldMemory::create (name, segmentSize))
            {
                auto& segment = *static_cast<Segment*> (memory->address());
                // The stamp is stored before formatHeader releases magic, so anyone who sees a
                // valid header sees this stamp too.
                segment.header.stamp.store (newFieldStamp(), relaxed);
                // Writes version and size, then magic last with release, after the stamp above.
                formatHeader (segment);
                // Serving happens only after the header is valid, so a process that receives the
                // memory never sees a blank header with a stamp.
                memory->serve (name, segment.header.stamp.load (relaxed));
                return std::unique_ptr<SharedFieldSegment> (new SharedFieldSegment (segment, std::move (memory), name));
            }
        }

        problem = "its shared memory could not be made";
        return nullptr;
    }
    catch (...)
    {
        problem = "it could not be opened";
        return nullptr;
    }
}

std::unique_ptr<SharedFieldSegment> SharedFieldSegment::openOldest (const juce::String& name,
                                                                    std::optional<std::uint64_t> olderThan)
{
    // Every endpoint of one field hands out the same memory: once one of them gave memory that
    // is not a sound field, the others of that field are not asked.
    std::optional<std::uint64_t> unsound;

    // Each endpoint is tried in turn until one gives memory with a sound header that fits what is
    // asked.
    for (const auto& endpoint : SharedFieldMemory::findEndpoints (name, olderThan))
    {
        // A stamp of 0 is never skipped this way, since memory named without a stamp has to be
        // looked at on its own.
        if (endpoint.stamp != 0 && endpoint.stamp == unsound)
            continue;

        auto memory = SharedFieldMemory::receive (endpoint, segmentSize);

        if (memory == nullptr)
            continue;

        auto& segment = *static_cast<Segment*> (memory->address());
        // Only memory reached through a name without a stamp may be in the middle of being made,
        // so only then is there a wait.
        const auto fieldStamp = awaitHeader (segment, endpoint.stamp == 0);

        // A name that carries no stamp (0) takes the header's.
        if (! fieldStamp || (endpoint.stamp != 0 && *fieldStamp != endpoint.stamp))
        {
            unsound = endpoint.stamp;
            continue;
        }

        // With a limit, only a strictly older field, one with a lower stamp, is taken.
        if (olderThan && *fieldStamp >= *olderThan)
            continue;

        // This process serves the field as well from now on, under the stamp its header holds.
        memory->serve (name, *fieldStamp);
        return std::unique_ptr<SharedFieldSegment> (new SharedFieldSegment (segment, std::move (memory), name));
    }

    return nullptr;
}

void SharedFieldSegment::removeField (const juce::String& name)
{
    // An unusable name is ignored, so no endpoints are removed for it.
    if (isUsableName (name))
        SharedFieldMemory::removeEndpoints (name);
}

void SharedFieldSegment::maintain()
{
    try
    {
        // Memory handed in for inspection is not served, so this is skipped for it.
        if (memory != nullptr)
            memory->keepServing();

        // Only a faulty process writes the header's identity: it is put back as it was made.
        if (! headerIsValid (layout) || layout.header.stamp.load (relaxed) != stamp)
        {
            // The stamp is put back before formatHeader releases magic, and noteChange makes
            // readers look again.
            layout.header.stamp.store (stamp, relaxed);
            formatHeader (layout);
            noteChange();
        }

        // Raises registriesUsed and recordsUsed again to cover this registry's slot and records,
        // so scans bounded by them still reach these.
        if (hasJoined())
            noteInUse (layout.header.registriesUsed, registryIndex);

        // Each own record's index is raised into recordsUsed the same way.
        for (const auto& own : ownRecords)
            noteInUse (layout.header.recordsUsed, own.second.index);
    }
    catch (...)
    {
    }
}

std::unique_ptr<SharedFieldSegment> SharedFieldSegment::openOlderField()
{
    try
    {
        // The folder's change time keys isDue, so a changed folder makes a look due at once.
        const auto folderChanged = static_cast<std::uint64_t> (SharedFieldMemory::endpointFolderChangeTime());
        const auto now = nowMs();

        // Inspected memory has no endpoints, so it never looks for an older field.
        if (memory == nullptr || ! endpointsLookedThrough.isDue (folderChanged, now))
            return nullptr;

        endpointsLookedThrough.see (folderChanged, now);

        // Most of the time there is none: only the endpoints' names are read.
        return openOldest (fieldName, stamp);
    }
    catch (...)
    {
        return nullptr;
    }
}

bool SharedFieldSegment::formatImage (void* memory, std::size_t bytes)
{
    // Only memory of exactly segmentSize bytes, aligned to 64 bytes, is formatted; the stamp is
    // left as it is.
    if (memory == nullptr || bytes != segmentSize || reinterpret_cast<std::uintptr_t> (memory) % alignof (Segment) != 0)
        return false;

    formatHeader (*static_cast<Segment*> (memory));
    return true;
}

std::unique_ptr<SharedFieldSegment>
SharedFieldSegment::attachForInspection (void* memory, std::size_t bytes, int actAsRegistry)
{
    try
    {
        if (memory == nullptr || bytes != segmentSize
            || reinterpret_cast<std::uintptr_t> (memory) % alignof (Segment) != 0)
            return nullptr;

        auto& segment = *static_cast<Segment*> (memory);

        if (! headerIsValid (segment))
            return nullptr;

        // With no memory object the destructor does not leave, so nothing of the segment is
        // changed when this object goes.
        std::unique_ptr<SharedFieldSegment> result (new SharedFieldSegment (segment, nullptr, {}));

        // An index outside 0 to 255 leaves the object unjoined, to read only.
        if (actAsRegistry >= 0 && actAsRegistry < maxRegistries)
        {
            auto& slot = segment.registries[actAsRegistry];
            const auto word = slot.state.load (acquire);

            // A live slot is taken on as it is: same word, key and id, without claiming it, so
            // ownsSlot holds while that registry stays.
            if (registryStateOf (word) == registryLive)
            {
                result->registryIndex = actAsRegistry;
                result->registryWord = word;
                result->registryKey = Layout::registryKey (actAsRegistry, registryGenerationOf (word));
                result->registryID = { slot.idHigh.load (relaxed), slot.idLow.load (relaxed) };
            }
        }

        return result;
    }
    catch (...)
    {
        return nullptr;
    }
}

// The stamp is read from the header here; maintain later restores the header to this stamp.
SharedFieldSegment::SharedFieldSegment (Segment& segment,
                                        std::unique_ptr<SharedFieldMemory> sharedMemory,
                                        juce::String name) noexcept
    : layout (segment)
    , memory (std::move (sharedMemory))
    , fieldName (std::move (name))
    , stamp (segment.header.stamp.load (relaxed))
    , ownStartTime (FieldSystem::processStartTime (FieldSystem::currentProcessID()))
{
}

SharedFieldSegment::~SharedFieldSegment()
{
    // A registry acting on memory it was handed never joined it, so it does not leave.
    if (memory != nullptr)
        leave();
}

//==============================================================================
bool SharedFieldSegment::ownsSlot() const noexcept
{
    // The whole word must match: state, generation and process id. A slot freed and claimed again
    // always carries another generation.
    return registryIndex >= 0 && layout.registries[registryIndex].state.load (acquire) == registryWord;
}

bool SharedFieldSegment::joinOnce (double now)
{
    const auto pid = FieldSystem::currentProcessID();

    for (int index = 0; index < maxRegistries; ++index)
    {
        auto& slot = layout.registries[index];
        auto word = slot.state.load (acquire);

        if (registryStateOf (word) != registryFree)
            continue;

        // The generation counts up within 30 bits and skips 0: 0x3fffffff wraps to 0 and is made
        // 1.
        auto generation = (registryGenerationOf (word) + 1) & generationMask;

        // A wrapped generation of 0 is made 1, so every occupancy after the first carries a
        // nonzero one.
        if (generation == 0)
            generation = 1;

        const auto claiming = makeRegistryWord (registryClaiming, generation, pid);

        // The exchange starts from the exact free word, so losing a race moves on to the next
        // slot.
        if (! slot.state.compare_exchange_strong (word, claiming, acquireRelease, relaxed))
            continue;

        // A fresh random id for each occupancy of a slot.
        const juce::Uuid uuid;
        std::uint64_t id[2];
        std::memcpy (id, uuid.getRawData(), sizeof (id));
        slot.idHigh.store (id[0], relaxed);
        slot.idLow.store (id[1], relaxed);
        // These words are written while the slot reads claiming, which readers of live slots pass
        // over.
        slot.startTime.store (ownStartTime, relaxed);
        slot.heartbeatMs.store (bitsOf (now), relaxed);
        slot.editorsOpen.store (editorsOpenHere ? 1u : 0u, relaxed);
        slot.unshown.store (0, relaxed);

        auto expected = claiming;
        const auto live = makeRegistryWord (registryLive, generation, pid);

        // This fails when a purge freed the claiming slot meanwhile; the search then moves on to
        // the next slot.
        if (! slot.state.compare_exchange_strong (expected, live, release, relaxed))
            continue;

        // Only after the slot is live are the index, word and key kept here and the used counter
        // raised.
        registryIndex = index;
        registryWord = live;
        noteInUse (layout.header.registriesUsed, index);
        noteChange();
        registryKey = Layout::registryKey (index, generation);
        registryID = { id[0], id[1] };
        return true;
    }

    return false;
}

bool SharedFieldSegment::join (double now)
{
    try
    {
        // Still holding the same slot: nothing to do.
        if (hasJoined() && ownsSlot())
            return true;

        // A lost slot is given up and a new one tried once.
        rejoinIfSlotLost (now);

        if (hasJoined())
            return true;

        if (joinOnce (now))
            return true;

        // With every slot taken, departed registries are freed and one more search made.
        purgeDeparted();
        return joinOnce (now);
    }
    catch (...)
    {
        return false;
    }
}

void SharedFieldSegment::rejoinIfSlotLost (double now)
{
    if (! hasJoined() || ownsSlot())
        return;

    // Taken from this registry (it was thought departed): its records are no longer its own.
    const auto lostKey = registryKey;
    // The records with the old key are no longer known as this registry's own, and claims being
    // watched are forgotten.
    registryIndex = -1;
    registryWord = registryKey = 0;
    ownRecords.clear();
    claimsSeen.clear();
    // Frees records still marked with the lost key, so they are not left to the next orphan
    // search.
    freeRecordsOwnedBy (lostKey, false);

    joinOnce (now);
}

void SharedFieldSegment::beat (double now)
{
    try
    {
        rejoinIfSlotLost (now);

        // The heartbeat goes out with release, after any rejoin above.
        if (hasJoined())
            layout.registries[registryIndex].heartbeatMs.store (bitsOf (now), release);
    }
    catch (...)
    {
    }
}

void SharedFieldSegment::leave()
{
    try
    {
        if (! hasJoined())
            return;

        // Records are freed before the slot, so a record never points at a slot that is already
        // free.
        freeRecordsOwnedBy (registryKey, false);
        auto expected = registryWord;
        // Exchanging from this registry's own word leaves a slot that someone else already holds
        // alone. The free word keeps the generation, so the next claim counts it up, and it has
        // pid 0.
        layout.registries[registryIndex].state.compare_exchange_strong (
            expected,
            makeRegistryWord (registryFree, registryGenerationOf (registryWord), 0),
            release,
            relaxed);
        noteChange();

        registryIndex = -1;
        registryWord = registryKey = 0;
        registryID = { 0, 0 };
        ownRecords.clear();
        claimsSeen.clear();
    }
    catch (...)
    {
    }
}

void SharedFieldSegment::freeRecordsOwnedBy (std::uint64_t key, bool orphansToo)
{
    // Only the records ever used are scanned, as recordsUsed says.
    for (int index = 0, used = recordsInUse(); index < used; ++index)
    {
        auto& record = layout.records[index];
        auto owner = record.owner.load (acquire);

        if (owner == 0)
            continue;

        // Bit 0 only says whether the payload was published; claimed and published records of a
        // key are both freed.
        const auto ownerKey = owner >> 1;
        // Keys are never 0, so a key of 0 frees only orphans, as purgeDeparted asks.
        bool free = ownerKey == key;

        if (! free && orphansToo)
        {
            // The key's low 16 bits give back the registry's index.
            const auto registry = registryIndexOfKey (ownerKey);

            if (registry < 0 || registry >= maxRegistries)
            {
                free = true;
            }
            else
            {
                // An orphan's registry is no longer live, or is live under another generation,
                // which means another occupancy.
                const auto word = layout.registries[registry].state.load (acquire);
                free =
                    registryStateOf (word) != registryLive || registryGenerationOf (word) != generationOfKey (ownerKey);
            }
        }

        // The exchange from the word read frees nothing that was freed or claimed again in
        // between.
        if (free && record.owner.compare_exchange_strong (owner, 0, acquireRelease, relaxed))
            noteChange();
    }
}

//==============================================================================
bool SharedFieldSegment::isProcessAlive (std::int64_t pid, std::uint64_t startTime, bool beatLately) const
{
    if (pid <= 0)
        return false;

    // The same process: its start time is compared only where both are known.
    if (pid == FieldSystem::currentProcessID())
        return startTime == 0 || ownStartTime == 0 || startTime == ownStartTime;

    // A process that surely does not exist is gone, and no start time needs reading.
    if (! FieldSystem::processMayExist (pid))
        return false;

    // Where start times can be read (this process's could), a process whose start time differs
    // took over a departed one's id, and one that cannot be read is gone or a zombie. Reading
    // it costs a file of the system's: for a registry that beat a moment ago, the signal says
    // enough.
    if (ownStartTime != 0 && ! beatLately)
    {
        // A start time that cannot be read counts as gone; a stored start time of 0 accepts
        // whatever runs under the id.
        const auto running = FieldSystem::processStartTime (pid);
        return running != 0 && (startTime == 0 || running == startTime);
    }

    // Reached when start times are not read. A process with id 1 exists on any Unix-like system,
    // so that id alone proves nothing and counts as departed.
    return pid != 1;
}

void SharedFieldSegment::purgeDeparted()
{
    try
    {
        bool freedAny = false;
        const auto now = nowMs();

        for (int index = 0, used = registriesInUse(); index < used; ++index)
        {
            auto& slot = layout.registries[index];
            auto word = slot.state.load (acquire);
            const auto state = registryStateOf (word);

            // Free slots and this registry's own slot are never purged.
            if (state == registryFree || (index == registryIndex && word == registryWord))
                continue;

            // One that beat since the last purge is there. One that beat lately may only be kept
            // waiting by its host's other work: only whether its process still exists is asked.
            const auto heartbeat = slot.heartbeatMs.load (acquire);
            // The word and heartbeat seen at the last purge, kept one pair for each slot.
            auto& atLastPurge = beatsAtLastPurge[static_cast<std::size_t> (index)];
            // Counts only for the same occupancy: the first purge after a slot is claimed again
            // never sees it as having beaten since.
            const bool beatSince = atLastPurge.first == word && atLastPurge.second != heartbeat;
            const auto beatAgoMs = now - doubleOf (heartbeat);
            // A negative age, a heartbeat in the future, is not counted as recent.
            const bool beatLately = beatAgoMs >= 0.0 && beatAgoMs < recentBeatMs;
            atLastPurge = { word, heartbeat };

            if (beatSince)
                continue;

            // A claiming registry's start time is not written yet; its process id is.
            const auto startTime = state == registryLive ? slot.startTime.load (relaxed) : 0;

            // A slot whose word changed since it was read is left for the next purge.
            if (slot.state.load (acquire) != word || isProcessAlive (registryPidOf (word), startTime, beatLately))
                continue;

            // Freed with its generation kept and pid 0, and only if the word is still the one
            // judged.
            if (slot.state.compare_exchange_strong (word,
                                                    makeRegistryWord (registryFree, registryGenerationOf (word), 0),
                                                    acquireRelease,
                                                    relaxed))
            {
                noteChange();
                freedAny = true;
            }
        }

        // Records are left without a registry when one is freed, by this purge or, should it
        // have died halfway, by another's: looking through them all costs a cache line each,
        // so they are looked through after a purge that freed a registry, and now and then.

        if (freedAny || ! (now - lastOrphanSearchMs < orphanSearchIntervalMs))
        {
            // Written as a negation so that a NaN difference also makes the search due. Key 0
            // frees only records whose registry is gone.
            freeRecordsOwnedBy (0, true);
            lastOrphanSearchMs = now;
        }
    }
    catch (...)
    {
    }
}

void SharedFieldSegment::notePosted (int recordIndex) noexcept
{
    // The inbox's counter goes first, then the owning registry's, which the owner checks before it
    // checks its inboxes.
    layout.inboxes[recordIndex].posted.fetch_add (1, release);
    // A record freed meanwhile has owner 0, which gives index -1 and skips the registry's counter.
    const auto registry = registryIndexOfKey (layout.records[recordIndex].owner.load (acquire) >> 1);

    if (registry >= 0 && registry < maxRegistries)
        layout.registries[registry].posted.fetch_add (1, release);
}

void SharedFieldSegment::setEditorsOpen (bool open)
{
    // Kept here as well, so joinOnce writes it into any slot claimed later.
    editorsOpenHere = open;

    if (hasJoined() && ownsSlot())
    {
        // Stored only into a slot still held, and noted as a change so isAnyEditorOpen looks
        // again.
        layout.registries[registryIndex].editorsOpen.store (open ? 1u : 0u, release);
        noteChange();
    }
}

bool SharedFieldSegment::isAnyEditorOpen()
{
    // Whether one opened or closed shows in the change count, so the slots are looked at
    // only when it moved.
    if (const auto changes = changeCount(); changes != changesAtEditorsLook)
    {
        // A moved count means the slots are read again; the answer is kept until the count moves
        // once more.
        changesAtEditorsLook = changes;
        anyEditorOpen = false;

        for (int index = 0, used = registriesInUse(); index < used; ++index)
        {
            const auto& slot = layout.registries[index];

            if (registryStateOf (slot.state.load (acquire)) == registryLive && slot.editorsOpen.load (acquire) != 0)
                anyEditorOpen = true;
        }
    }

    return anyEditorOpen || editorsOpenHere;
}

int SharedFieldSegment::registriesInUse() const noexcept
{
    // The counters live in shared memory, so they are held to the array's size before they bound a
    // scan.
    return static_cast<int> (
        std::min (layout.header.registriesUsed.load (acquire), static_cast<std::uint64_t> (maxRegistries)));
}

int SharedFieldSegment::recordsInUse() const noexcept
{
    return static_cast<int> (
        std::min (layout.header.recordsUsed.load (acquire), static_cast<std::uint64_t> (maxInstances)));
}

void SharedFieldSegment::noteInUse (Word& used, int index) noexcept
{
    // A count of slots used, so index 7 raises it to 8.
    raiseTo (used, static_cast<std::uint64_t> (index) + 1);
}

void SharedFieldSegment::raiseTo (Word& word, std::uint64_t value) noexcept
{
    auto current = word.load (relaxed);

    // On failure compare_exchange_weak reloads current; the loop ends once current reaches value.
    // It never lowers: with 9 stored, raising to 8 does nothing.
    while (current < value && ! word.compare_exchange_weak (current, value, acquireRelease, relaxed))
    {
    }
}

int SharedFieldSegment::countUnshownInstances() const
{
    std::uint64_t unshown = 0;

    for (int index = 0, used = registriesInUse(); index < used; ++index)
    {
        const auto& slot = layout.registries[index];

        // Claiming and free slots add nothing; each live slot adds at most one million.
        if (registryStateOf (slot.state.load (acquire)) == registryLive)
            unshown += std::min (slot.unshown.load (relaxed), static_cast<std::uint64_t> (maxShownNumber));
    }

    // The total is held to one million too, so it fits in an int.
    return static_cast<int> (std::min (unshown, static_cast<std::uint64_t> (maxShownNumber)));
}

std::uint64_t SharedFieldSegment::changeCount() const noexcept
{
    return layout.header.changes.load (acquire);
}

void SharedFieldSegment::noteChange() noexcept
{
    // Any reader that caches by this counter looks again after it moves.
    layout.header.changes.fetch_add (1, acquireRelease);
}

bool SharedFieldSegment::hasOtherRegistries() const noexcept
{
    // A claiming slot counts as another registry too.
    for (int index = 0, used = registriesInUse(); index < used; ++index)
        if (index != registryIndex && registryStateOf (layout.registries[index].state.load (acquire)) != registryFree)
            return true;

    return false;
}

bool SharedFieldSegment::isRegistryAlive (int index) const
{
    try
    {
        if (index < 0 || index >= maxRegistries)
            return false;

        const auto& slot = layout.registries[index];
        const auto word = slot.state.load (acquire);

        if (registryStateOf (word) != registryLive)
            return false;

        const auto startTime = slot.startTime.load (relaxed);
        // The state is read again so the start time belongs to the same occupancy that was judged.
        return slot.state.load (acquire) == word && isProcessAlive (registryPidOf (word), startTime);
    }
    catch (...)
    {
        return false;
    }
}

std::optional<double> SharedFieldSegment::registryHeartbeatAgeMs (int index, double now) const
{
    if (index < 0 || index >= maxRegistries)
        return std::nullopt;

    const auto& slot = layout.registries[index];

    if (registryStateOf (slot.state.load (acquire)) != registryLive)
        return std::nullopt;

    // The age goes by the caller's clock against the stored heartbeat.
    const auto age = now - doubleOf (slot.heartbeatMs.load (acquire));

    // Bits that are no finite number give no age.
    if (! std::isfinite (age))
        return std::nullopt;

    // A heartbeat in the future reads as age 0.
    return std::max (0.0, age);
}

//==============================================================================
std::optional<SharedFieldSegment::RecordRead> SharedFieldSegment::readRecord (int index) const
{
    const auto& record = layout.records[index];
    const auto owner = record.owner.load (acquire);

    // Bit 0 clear means free, or claimed and not yet written: nothing to show.
    if ((owner & 1u) == 0)
        return std::nullopt;

    const auto key = owner >> 1;
    const auto registry = registryIndexOfKey (key);

    if (registry < 0 || registry >= maxRegistries)
        return std::nullopt;

    const auto word = layout.registries[registry].state.load (acquire);

    // A record whose registry left or was replaced by another occupancy is not shown.
    if (registryStateOf (word) != registryLive || registryGenerationOf (word) != generationOfKey (key))
        return std::nullopt;

    // Up to the name, then as much of the name as its length says; a packed image holds zeros
    // after its name, so the words not read are zeros too.
    std::array<std::uint64_t, instanceWords> words;
    // 17 words, everything before the name.
    constexpr auto head = wordsFor (InstanceBytes::name);
    // Takes the name's length from the head already read, at bytes 80 and 81, and holds it to
    // maxNameBytes.
    const auto wordsInUse = [] (const std::uint64_t* read) {
        std::uint16_t nameBytes = 0;
        std::memcpy (&nameBytes, reinterpret_cast<const std::uint8_t*> (read) + InstanceBytes::nameLength, 2);
        return wordsFor (InstanceBytes::name + std::min<std::size_t> (nameBytes, maxNameBytes));
    };

    // The owner is read again, so a record freed and claimed again during the read is not shown
    // under its old owner.
    if (! readSeqlockedInUse (record.sequence, record.payload, words.data(), head, instanceWords, wordsInUse)
        || record.owner.load (acquire) != owner)
        return std::nullopt;

    InstanceImage image;
    fromWords (words.data(), image);

    // While audio plays a record changes on every tick, mostly in its metering alone: then only
    // that is read and checked again.
    if (lastReads.size() <= static_cast<std::size_t> (index))
        lastReads.resize (static_cast<std::size_t> (index) + 1);

    // One cached read per record index; the previous image and its instance are kept for the fast
    // path.
    auto& last = lastReads[static_cast<std::size_t> (index)];

    // Only the live words are unpacked and checked again; the rest of the cached instance stands.
    if (last.valid && differsOnlyInLiveValues (image, last.image))
    {
        last.valid = takeLiveValues (image, last.instance);
    }
    else
    {
        // The cached status lends its id and name texts where they are the same.
        auto instance = unpackInstance (image, &last.instance.status);
        last.valid = instance.has_value();

        if (instance)
            last.instance = std::move (*instance);
    }

    if (! last.valid)
        return std::nullopt;

    // The image is kept only after a valid read, for the next comparison.
    last.image = image;
    return RecordRead { index, key, last.instance };
}

bool SharedFieldSegment::readRecordID (int index, std::uint64_t owner, char (&id)[idLength]) const
{
    // The id starts at byte 48, word 6, and takes 4 words.
    constexpr auto firstWord = InstanceBytes::id / 8;
    constexpr auto idWords = wordsFor (idLength);
    static_assert (InstanceBytes::id % 8 == 0);
    const auto& record = layout.records[index];
    std::uint64_t words[idWords];

    // The owner is read again, as in readRecord, so an id belonging to a new owner is refused.
    if (! readSeqlocked (record.sequence, record.payload + firstWord, words, idWords)
        || record.owner.load (acquire) != owner)
        return false;

    // Exactly 32 bytes, with no terminating zero.
    std::memcpy (id, words, idLength);
    return true;
}

int SharedFieldSegment::findRecord (const juce::String& id, std::uint64_t requiredOwnerKey) const
{
    const auto* wanted = id.toRawUTF8();
    int best = -1;
    auto bestJoinOrder = std::numeric_limits<std::uint64_t>::max();

    for (int index = 0, used = recordsInUse(); index < used; ++index)
    {
        const auto owner = layout.records[index].owner.load (acquire);

        if ((owner & 1u) == 0)
            continue;

        const auto key = owner >> 1;

        // With a required key only its records count, and the first one whose id matches is
        // returned.
        if (requiredOwnerKey != 0 && key != requiredOwnerKey)
            continue;

        // With no key the owner has to be live under the key's generation.
        if (requiredOwnerKey == 0)
        {
            const auto registry = registryIndexOfKey (key);

            if (registry < 0 || registry >= maxRegistries)
                continue;

            const auto word = layout.registries[registry].state.load (acquire);

            if (registryStateOf (word) != registryLive || registryGenerationOf (word) != generationOfKey (key))
                continue;
        }

        char stored[idLength];

        if (! readRecordID (index, owner, stored) || std::memcmp (stored, wanted, idLength) != 0)
            continue;

        // For any owner, every match is unpacked and the lowest joinOrder is kept, as readOthers
        // would show it.
        if (requiredOwnerKey != 0)
            return index;

        // Of records with the same id, the one readers show.
        if (const auto read = readRecord (index); read && read->instance.joinOrder < bestJoinOrder)
        {
            best = index;
            bestJoinOrder = read->instance.joinOrder;
        }
    }

    return best;
}

std::vector<std::size_t> SharedFieldSegment::orderOfReading (const std::vector<FieldInstance>& found)
{
    std::vector<std::size_t> order (found.size());
    // The positions in found, from 0 up.
    std::iota (order.begin(), order.end(), std::size_t { 0 });
    // Sorted by joinOrder, with the position breaking ties, so the result does not depend on the
    // sort.
    std::sort (order.begin(), order.end(), [&found] (std::size_t a, std::size_t b) {
        return std::tie (found[a].joinOrder, a) < std::tie (found[b].joinOrder, b);
    });

    std::vector<const char*> seen;
    seen.reserve (found.size());

    // seen holds pointers into found's texts in strcmp order; each id is searched in it and
    // inserted where it belongs.
    const auto isRepeated = [&seen, &found] (std::size_t place) {
        const auto* id = found[place].status.pluginID.toRawUTF8();
        const auto at = std::lower_bound (seen.begin(), seen.end(), id, [] (const char* a, const char* b) {
            return std::strcmp (a, b) < 0;
        });

        if (at != seen.end() && std::strcmp (*at, id) == 0)
            return true;

        // The first time an id is met it is kept.
        seen.insert (at, id);
        return false;
    };

    // remove_if keeps order and drops the later copies: joinOrders 5, 3, 3 with ids A, B, A sort
    // to B, A(3), A(5), and the last is dropped.
    order.erase (std::remove_if (order.begin(), order.end(), isRepeated), order.end());
    return order;
}

std::vector<FieldInstance> SharedFieldSegment::readOthers (double now, bool askAfterOwners) const
{
    try
    {
        // What is known of each owning registry during this one call, so its slot is read only
        // once.
        struct Owner
        {
            bool known = false, usable = false, alive = false;
            double ageMs = 0.0;
        };

        std::array<Owner, maxRegistries> owners;
        std::vector<FieldInstance> result;
        result.reserve (lastReadOrder.size() + 16);

        for (int index = 0, used = recordsInUse(); index < used; ++index)
        {
            // Our own records are not read at all.
            const auto ownerWord = layout.records[index].owner.load (acquire);

            // Unwritten records and our own are passed over before their payload is read.
            if ((ownerWord & 1u) == 0 || (hasJoined() && (ownerWord >> 1) == registryKey))
                continue;

            auto read = readRecord (index);

            if (! read || (hasJoined() && read->ownerKey == registryKey))
                continue;

            const auto registry = registryIndexOfKey (read->ownerKey);
            // Safe to index: readRecord already refused keys outside the slots.
            auto& owner = owners[static_cast<std::size_t> (registry)];

            if (! owner.known)
            {
                owner.known = true;
                const auto& slot = layout.registries[registry];
                const auto word = slot.state.load (acquire);
                const auto heartbeat = doubleOf (slot.heartbeatMs.load (acquire));
                // The slot word is read twice around the heartbeat; a change in between, a NaN
                // heartbeat or another generation makes the owner unusable.
                owner.usable = slot.state.load (acquire) == word && std::isfinite (heartbeat)
                               && registryGenerationOf (word) == generationOfKey (read->ownerKey);
                // A non-finite age reads as 0.
                owner.ageMs = std::isfinite (now - heartbeat) ? std::max (0.0, now - heartbeat) : 0.0;
                // Without askAfterOwners every usable owner counts as alive, and no process is
                // looked up.
                owner.alive =
                    owner.usable
                    && (! askAfterOwners || isProcessAlive (registryPidOf (word), slot.startTime.load (relaxed)));
            }

            if (! owner.usable)
                continue;

            read->instance.ownerHeartbeatAgeMs = owner.ageMs;
            read->instance.ownerAlive = owner.alive;
            result.push_back (std::move (read->instance));
        }

        // In joining order; of records with the same id, the one that joined first. The same
        // records as last time come in the order found then.
        std::vector<std::uint64_t> key;
        // The join orders in the order found, used to decide whether the last reading order still
        // applies.
        key.reserve (result.size());

        for (const auto& instance : result)
            key.push_back (instance.joinOrder);

        // Same join orders in the same places as last time: the positions computed then are used
        // again.
        if (key != lastReadOrderKey)
        {
            lastReadOrderKey = key;
            lastReadOrder = orderOfReading (result);
        }

        std::vector<FieldInstance> ordered;
        ordered.reserve (lastReadOrder.size());

        // Each position appears once, so each instance is moved out of result only once.
        for (const auto place : lastReadOrder)
            ordered.push_back (std::move (result[place]));

        return ordered;
    }
    catch (...)
    {
        return {};
    }
}

//==============================================================================
int SharedFieldSegment::claimRecord (double)
{
    // Scans every record, not only those used, since a claim may need one past recordsUsed.
    for (int index = 0; index < maxInstances; ++index)
    {
        auto& owner = layout.records[index].owner;
        auto expected = owner.load (relaxed);

        // Claimed with bit 0 clear: readers skip it until publish writes it and sets the bit.
        if (expected == 0 && owner.compare_exchange_strong (expected, registryKey << 1, acquireRelease, relaxed))
        {
            noteInUse (layout.header.recordsUsed, index);
            return index;
        }
    }

    return -1;
}

void SharedFieldSegment::makeNameSendable (FieldInstance& instance, OwnRecord* own)
{
    // A name is assigned only when it changes: a copy of a text costs two atomic counts, on
    // every tick for every instance. The text a record sent last time is not checked again.
    auto& name = instance.status.trackName;

    // juce::String copies share their text, so equal pointers mean the same name as last time.
    if (own != nullptr && name.getCharPointer() == own->nameGiven.getCharPointer())
    {
        if (own->nameSent.getCharPointer() != name.getCharPointer())
            name = own->nameSent;

        return;
    }

    // The name cut to what may travel, and kept with the name given, for the next tick.
    auto sendable = sendableTrackName (name);

    if (own != nullptr)
    {
        own->nameGiven = name;
        own->nameSent = sendable;
    }

    // Assigned only when sendableTrackName returned a different text.
    if (sendable.getCharPointer() != name.getCharPointer())
        name = std::move (sendable);
}

bool SharedFieldSegment::writeRecord (OwnRecord& own, FieldInstance& instance, double now, bool liveValuesMayWait)
{
    // The record's joinOrder always wins over whatever the instance brought.
    instance.joinOrder = own.joinOrder;
    const auto image = packInstance (instance);
    const auto words = wordsOf (image);
    // The settled hash keys isDue: a change to settings, flags or name makes the write due at
    // once.
    const auto settled = hashOfSettledWords (words);

    // While no editor in the field shows them, an instance's metering and times go out only
    // now and then: when nothing else of it changed, they wait, and the record is not touched.
    if (liveValuesMayWait && ! own.settledWords.isDue (settled, now))
        return true;

    // The record's payload as this registry last wrote it is compared against the new words next.
    auto& record = layout.records[own.index];

    // The record holds what this registry wrote there last: nobody else writes it. (Should
    // anything else have, the words it changed differ, and are written again.)
    const auto held = heldWords (record, instanceWords);
    InstanceImage before;
    fromWords (held.data(), before);

    // What readers would refuse is not written; of an image that changed only in its metering,
    // only that is checked again.
    FieldInstance liveValues;
    // The first write of a record is always checked in full.
    const bool onlyLiveValues = own.written && differsOnlyInLiveValues (image, before);
    // An instance that readers would refuse is not written, and the caller sees false.
    const bool readable =
        onlyLiveValues ? takeLiveValues (image, liveValues) : unpackInstance (image, &instance.status).has_value();

    if (! readable)
        return false;

    // A sequence left odd is put right by a write.
    if (words != held || (record.sequence.load (relaxed) & 1u) != 0)
        storeChangedWords (record, words, held, instanceWords);

    // Set only after a write that passed the checks, which lets later writes check only the live
    // values.
    own.written = true;
    own.settledWords.see (settled, now);

    // Changes to metering alone do not move the change count.
    if (! onlyLiveValues)
        noteChange();

    return true;
}

std::uint64_t SharedFieldSegment::publishedOwnerKey() const noexcept
{
    // The owner word of a published record: the key shifted left with bit 0 set.
    return (registryKey << 1) | 1u;
}

// next is the record after the last one found; when it has the wanted id, no search of the map is
// made.
SharedFieldSegment::OwnRecords::iterator SharedFieldSegment::findOwnRecord (const juce::String& id,
                                                                            OwnRecords::iterator next)
{
    // Our instances come in the order of their ids, as the records are kept: the next one is
    // most often the one after the last found.
    return next != ownRecords.end() && next->first == id ? next : ownRecords.find (id);
}

int SharedFieldSegment::publish (std::vector<FieldInstance> ownInstances, double now)
{
    try
    {
        // May rejoin under a new slot before anything is written.
        beat (now);

        if (! hasJoined())
            return 0;

        const auto publishedOwner = publishedOwnerKey();
        // Marks the records listed in this call; a record left with an older round is freed below.
        const auto round = ++publishRound;
        // With an editor open anywhere in the field, metering goes out on every call.
        const auto liveValuesMayWait = ! isAnyEditorOpen();

        auto next = ownRecords.begin();
        size_t listed = 0;
        std::uint64_t unshown = 0;

        for (auto& instance : ownInstances)
        {
            const auto& id = instance.status.pluginID;
            auto own = findOwnRecord (id, next);

            if (own != ownRecords.end())
                next = std::next (own);

            // A new instance has no record yet, and then no remembered name either.
            makeNameSendable (instance, own != ownRecords.end() ? &own->second : nullptr);

            // An id that has a record was checked when the record was claimed.
            if ((own == ownRecords.end() && ! isValidPluginID (id))
                || std::strlen (instance.status.trackName.toRawUTF8()) > static_cast<std::size_t> (maxNameBytes))
                continue;

            // A second instance with the same id in one list is dropped.
            if (own != ownRecords.end() && own->second.round == round)
                continue; // listed twice

            // A record no longer ours, say freed after our slot was lost, is forgotten, and a new
            // one claimed below.
            if (own != ownRecords.end() && layout.records[own->second.index].owner.load (acquire) != publishedOwner)
            {
                ownRecords.erase (own);
                own = ownRecords.end();
            }

            if (own != ownRecords.end())
            {
                // A write refused leaves the round old, so the sweep below frees the record.
                if (writeRecord (own->second, instance, now, liveValuesMayWait))
                {
                    own->second.round = round;
                    ++listed;
                }

                continue;
            }

            // A new instance is checked in full before a record is claimed for it.
            if (! isValidInstance (instance))
                continue;

            const auto index = claimRecord (now);

            // No free record: it is counted as unshown.
            if (index < 0)
            {
                ++unshown;
                continue;
            }

            OwnRecord record;
            record.index = index;
            // An instance brings its place in the field's order; the field's count gives one to
            // an instance without.
            record.joinOrder = instance.joinOrder != 0 ? instance.joinOrder
                                                       : layout.header.nextJoinOrder.fetch_add (1, acquireRelease) + 1;
            // The record is marked listed in this round before it is written.
            record.round = round;
            // The word claimRecord left, not yet published.
            auto claimed = registryKey << 1;

            // The payload is written first; only then does the exchange publish it by setting bit
            // 0.
            if (writeRecord (record, instance, now, false)
                && layout.records[index].owner.compare_exchange_strong (claimed, publishedOwner, release, relaxed))
            {
                ownRecords[id] = record;
                ++listed;
                noteChange();
            }
            else
            {
                // On failure the claim is given back, but only if the record still holds it.
                layout.records[index].owner.compare_exchange_strong (claimed, 0, release, relaxed);
            }
        }

        // Records of instances no longer listed are freed; while every record was listed, there
        // are none to look for.
        for (auto own = ownRecords.begin(); listed != ownRecords.size() && own != ownRecords.end();)
        {
            // With the round old, the instance was not listed this time.
            if (own->second.round != round)
            {
                auto expected = publishedOwner;

                // Exchanged from the published word, so a record already taken by another owner is
                // left alone.
                if (layout.records[own->second.index].owner.compare_exchange_strong (expected,
                                                                                     0,
                                                                                     acquireRelease,
                                                                                     relaxed))
                    noteChange();

                // Forgotten here whether or not the exchange worked.
                own = ownRecords.erase (own);
            }
            else
            {
                ++own;
            }
        }

        // Stored and noted only when the count changed.
        if (auto& slot = layout.registries[registryIndex]; slot.unshown.load (relaxed) != unshown)
        {
            slot.unshown.store (unshown, relaxed);
            noteChange();
        }

        // The records this registry now holds, not how many were written this call.
        return static_cast<int> (ownRecords.size());
    }
    catch (...)
    {
        return 0;
    }
}

int SharedFieldSegment::publishLiveValues (const std::vector<FieldInstance>& ownInstances, double now)
{
    try
    {
        beat (now);

        if (! hasJoined())
            return 0;

        // Only records still published under this key are written.
        const auto publishedOwner = publishedOwnerKey();
        auto next = ownRecords.begin();
        int changed = 0;

        for (const auto& instance : ownInstances)
        {
            const auto own = findOwnRecord (instance.status.pluginID, next);

            if (own == ownRecords.end())
                continue;

            next = std::next (own);
            auto& record = layout.records[own->second.index];

            // A record never written in full has no settled words to lay live values over.
            if (! own->second.written || record.owner.load (acquire) != publishedOwner)
                continue;

            // The live values fill the record's first words; nothing after them is touched.
            constexpr auto liveWords = InstanceBytes::liveEnd / sizeof (std::uint64_t);
            // liveWords is 48 / 8 = 6: only these are read and compared.
            const auto held = heldWords (record, liveWords);
            InstanceImage image;
            fromWords (held.data(), image);
            // Only the live bytes change; the settled bytes after them stay zero and are not
            // stored.
            packLiveValues (instance, image);
            const auto words = wordsOf (image);
            FieldInstance checked;

            // Nothing changed, or values readers would refuse: the record is left untouched.
            if (words == held || ! takeLiveValues (image, checked))
                continue;

            // Only the first 6 words are stored, so readers' cache lines for the settled words
            // stay valid.
            storeChangedWords (record, words, held, liveWords);
            ++changed;
        }

        return changed;
    }
    catch (...)
    {
        return 0;
    }
}

bool SharedFieldSegment::republish (FieldInstance instance, double now)
{
    try
    {
        // Never joins or rejoins; only a slot still held is used.
        if (! hasJoined() || ! ownsSlot())
            return false;

        const auto own = ownRecords.find (instance.status.pluginID);

        if (own == ownRecords.end() || layout.records[own->second.index].owner.load (acquire) != publishedOwnerKey())
            return false;

        makeNameSendable (instance, &own->second);
        // The heartbeat is refreshed here too, since beat is not called.
        layout.registries[registryIndex].heartbeatMs.store (bitsOf (now), release);
        return writeRecord (own->second, instance, now, false);
    }
    catch (...)
    {
        return false;
    }
}

//==============================================================================
SharedFieldSegment::PostResult SharedFieldSegment::post (const AstrelCommand& command, double now)
{
    try
    {
        // Refused before anything is packed or searched.
        if (! isValidPluginID (command.targetPluginID))
            return PostResult::noSuchInstance;

        auto sendable = command;
        // The values sanitised and the name cut, as publish does for names.
        sendable.values = sendable.values.sanitised();

        if (sendable.values.trackName)
            sendable.values.trackName = sendableTrackName (*sendable.values.trackName);

        // A NaN or infinite ramp is refused; any other is held to 0 to 10000 ms, so 25000 becomes
        // 10000.
        if (! std::isfinite (sendable.rampMs))
            return PostResult::invalid;

        // 25000 ms becomes 10000 ms here, and a negative ramp becomes 0.
        sendable.rampMs = juce::jlimit (0.0, maxRampMs, sendable.rampMs);

        // A command that its receiver's unpackCommand would refuse never enters an inbox.
        if (! unpackCommand (packCommand (sendable)))
            return PostResult::invalid;

        return postUnchecked (sendable, now);
    }
    catch (...)
    {
        // An exception reads as a full inbox.
        return PostResult::full;
    }
}

SharedFieldSegment::PostResult SharedFieldSegment::postUnchecked (const AstrelCommand& command, double)
{
    // The record readers would show for this id, the lowest joinOrder among the live owners.
    const auto recordIndex = findRecord (command.targetPluginID, 0);

    if (recordIndex < 0)
        return PostResult::noSuchInstance;

    auto& inbox = layout.inboxes[recordIndex];
    // The claimer is this registry's index only while it holds its slot; otherwise 0xffff.
    const auto claimer = hasJoined() && ownsSlot() ? static_cast<std::uint64_t> (registryIndex) : noClaimer;
    const auto image = packCommand (command);
    const auto words = wordsOf (image);
    // Only updates may replace a waiting update.
    const bool isUpdate = command.phase == AstrelCommandPhase::update;

    for (int attempt = 0; attempt < postAttempts; ++attempt)
    {
        bool takenBack = false;

        // An update first looks for a ready, intact update of the same gesture and target to
        // overwrite.
        for (int i = 0; isUpdate && i < inboxCapacity && ! takenBack; ++i)
        {
            auto& entry = inbox.entries[i];
            auto state = entry.state.load (acquire);

            if (entryStateOf (state) != entryReady)
                continue;

            const auto waiting = readEntry (entry, state);

            // A half-written entry or another gesture is passed over.
            if (! waiting.intact || ! isUpdateOfSameGesture (waiting.image, image))
                continue;

            // Claimed with this poster's index and the entry's generation, which hides it from
            // takeFromInbox.
            const auto claimed = makeEntryWord (entryClaimed, claimer, entryGenerationOf (state));

            if (! entry.state.compare_exchange_strong (state, claimed, acquireRelease, relaxed))
                continue;

            // Held now: unless a stalled writer changed it meanwhile, it is the same update.
            const auto held = readEntry (entry, state);
            // Read with the old ready word, whose claimer and generation its checksum used; if it
            // changed before the claim, a new order is taken.
            const bool merges = held.intact && isUpdateOfSameGesture (held.image, image);
            // A merge keeps the old order, so the update keeps its place in line.
            const auto order = merges ? held.order : layout.header.nextCommandOrder.fetch_add (1, acquireRelease) + 1;
            // The checksum uses the claimed word, whose claimer and generation the ready word
            // below repeats.
            writeEntry (entry, words, order, claimed);

            auto expected = claimed;

            // Fails when the owner freed the claim as abandoned meanwhile: the whole round starts
            // again.
            if (entry.state.compare_exchange_strong (expected,
                                                     makeEntryWord (entryReady, claimer, entryGenerationOf (state)),
                                                     release,
                                                     relaxed))
            {
                notePosted (recordIndex);
                return merges ? PostResult::replacedOlderUpdate : PostResult::posted;
            }

            // The entry was lost after the claim, so this round ends and the next attempt starts
            // over.
            takenBack = true;
        }

        if (takenBack)
            continue;

        for (int i = 0; i < inboxCapacity && ! takenBack; ++i)
        {
            auto& entry = inbox.entries[i];
            auto state = entry.state.load (acquire);

            // Only free entries are claimed here.
            if (entryStateOf (state) != entryFree)
                continue;

            const auto generation = entryGenerationOf (state);
            const auto claimed = makeEntryWord (entryClaimed, claimer, generation);

            if (! entry.state.compare_exchange_strong (state, claimed, acquireRelease, relaxed))
                continue;

            // Each new entry gets the next number of the field's command order, starting at 1.
            const auto order = layout.header.nextCommandOrder.fetch_add (1, acquireRelease) + 1;
            writeEntry (entry, words, order, claimed);

            auto expected = claimed;

            if (entry.state.compare_exchange_strong (expected,
                                                     makeEntryWord (entryReady, claimer, generation),
                                                     release,
                                                     relaxed))
            {
                notePosted (recordIndex);
                return PostResult::posted;
            }

            takenBack = true;
        }

        // No free entry and nothing taken back: the inbox is full. Four rounds of take-backs also
        // end as full.
        if (! takenBack)
            return PostResult::full;
    }

    return PostResult::full;
}

std::vector<AstrelCommand> SharedFieldSegment::takeCommands (const juce::String& ownPluginID, double now)
{
    try
    {
        if (! ownsSlot() || ! isValidPluginID (ownPluginID))
            return {};

        const auto publishedOwner = publishedOwnerKey();
        int recordIndex = -1;

        // The record this registry remembers for the id is tried first, and its stored id is
        // compared.
        if (const auto own = ownRecords.find (ownPluginID); own != ownRecords.end())
        {
            char stored[idLength];

            // The id is read under the record's sequence and owner, so a record freed or claimed
            // again fails.
            if (readRecordID (own->second.index, publishedOwner, stored)
                && std::memcmp (stored, ownPluginID.toRawUTF8(), idLength) == 0)
                recordIndex = own->second.index;
        }

        // Otherwise only records under this registry's own key are searched.
        if (recordIndex < 0)
            recordIndex = findRecord (ownPluginID, registryKey);

        if (recordIndex < 0)
            return {};

        bool anyLeft = false;
        return takeFromInbox (recordIndex, ownPluginID, now, anyLeft);
    }
    catch (...)
    {
        return {};
    }
}

std::vector<AstrelCommand> SharedFieldSegment::takeCommandsOfOwnInstances (double now)
{
    std::vector<AstrelCommand> commands;

    try
    {
        if (! ownsSlot())
            return {};

        // While nothing was posted to any of our inboxes and none holds commands still, they
        // are not looked through; now and then they are anyway, for senders of an older
        // Astrel, which do not count what they post for the registry.
        const auto postedToUs = layout.registries[registryIndex].posted.load (acquire);

        // The registry's posted counter keys isDue, and leftover commands force a look.
        if (! commandsLeftInInboxes && ! inboxesLookedThrough.isDue (postedToUs, now))
            return {};

        inboxesLookedThrough.see (postedToUs, now);
        commandsLeftInInboxes = false;

        for (auto& [id, own] : ownRecords)
        {
            // An inbox nothing came into since it was last emptied is not looked through,
            // but now and then.
            const auto posted = layout.inboxes[own.index].posted.load (acquire);

            // The same test for each inbox, keyed by its own posted counter.
            if (! own.commandsLeft && ! own.postedSeen.isDue (posted, now))
                continue;

            // commandsLeft is set by the take, so an inbox with commands still waiting is looked
            // at next time.
            auto taken = takeFromInbox (own.index, id, now, own.commandsLeft);
            own.postedSeen.see (posted, now);
            // Any inbox with commands left keeps the next call from skipping them all.
            commandsLeftInInboxes = commandsLeftInInboxes || own.commandsLeft;
            commands.insert (commands.end(),
                             std::make_move_iterator (taken.begin()),
                             std::make_move_iterator (taken.end()));
        }
    }
    catch (...)
    {
    }

    return commands;
}

std::vector<AstrelCommand>
SharedFieldSegment::takeFromInbox (int recordIndex, const juce::String& ownPluginID, double now, bool& anyLeft)
{
    // Cleared first, so an exception still leaves it false.
    anyLeft = false;

    try
    {
        auto& inbox = layout.inboxes[recordIndex];

        // Orders up to this were handed out before this call; a writer posts one command at a
        // time, so its earlier ones are ready (or held by a claim) by now.
        const auto postedBefore = layout.header.nextCommandOrder.load (acquire);

        // A ready entry that may be taken this call, with the state word and order it had when
        // seen.
        struct Candidate
        {
            int entry;
            std::uint64_t state, order;
        };

        std::vector<Candidate> candidates;
        // The lowest order of a claimed entry; ready ones from it on wait, keeping posts in order.
        auto firstHeld = std::numeric_limits<std::uint64_t>::max();

        for (int i = 0; i < inboxCapacity; ++i)
        {
            auto& entry = inbox.entries[i];
            auto state = entry.state.load (acquire);
            const auto generation = entryGenerationOf (state);
            // Freeing counts the generation up, so a checksum written under the old use no longer
            // matches.
            const auto freed = makeEntryWord (entryFree, 0, generation + 1);
            const std::pair<int, int> where { recordIndex, i };

            // claimsSeen watches claimed entries only; any other state drops the record of an
            // entry.
            if (entryStateOf (state) != entryClaimed)
                claimsSeen.erase (where);

            switch (entryStateOf (state))
            {
                // This registry owns the inbox, so a taking entry here is one it never finished;
                // it is freed.
                case entryTaking: // left by an owner that died while taking
                    entry.state.compare_exchange_strong (state, freed, release, relaxed);
                    break;

                case entryClaimed:
                {
                    // The claimer and generation are part of the word, so a new claim of the same
                    // entry starts the clock over.
                    const auto seen = claimsSeen.find (where);

                    if (seen == claimsSeen.end() || seen->second.state != state)
                    {
                        // First seen claimed, or claimed anew: the time is noted.
                        claimsSeen[where] = { state, now };
                    }
                    else if (now - seen->second.sinceMs >= abandonedClaimTimeoutMs)
                    {
                        // Unchanged for abandonedClaimTimeoutMs: the claim is dropped; if freeing
                        // fails, the entry still counts as held.
                        claimsSeen.erase (seen);

                        if (entry.state.compare_exchange_strong (state, freed, release, relaxed))
                            break;
                    }

                    // The order read may predate the claim's write; it still holds back every
                    // ready entry at or above it.
                    firstHeld = std::min (firstHeld, entry.order.load (relaxed));
                    anyLeft = true;
                    break;
                }

                case entryReady:
                {
                    const auto order = entry.order.load (relaxed);

                    // Orders handed out before this call are taken; one above the current count
                    // came from no post and is freed; those between wait.
                    if (order <= postedBefore)
                        candidates.push_back ({ i, state, order });
                    else if (order > layout.header.nextCommandOrder.load (acquire))
                        entry.state.compare_exchange_strong (state, freed, release, relaxed); // no post gave it
                    else
                        anyLeft = true;

                    break;
                }

                default:
                    break;
            }
        }

        // Taken oldest first.
        std::sort (candidates.begin(), candidates.end(), [] (const auto& a, const auto& b) {
            return a.order < b.order;
        });

        std::vector<AstrelCommand> commands;

        for (const auto& candidate : candidates)
        {
            auto& entry = inbox.entries[candidate.entry];
            auto state = candidate.state;
            // Taking keeps claimer and generation, so readEntry below checks the checksum as
            // written.
            const auto taking = makeEntryWord (entryTaking, entryClaimerOf (state), entryGenerationOf (state));

            // Held behind an earlier one still being written, or changed since it was seen (an
            // update merged into it): this one and the later ones wait.
            if (candidate.order >= firstHeld || ! entry.state.compare_exchange_strong (state, taking, acquire, relaxed))
            {
                anyLeft = true;
                break;
            }

            const auto read = readEntry (entry, state);
            // Freed as soon as it is read, with the generation counted up, before its content is
            // judged.
            entry.state.store (makeEntryWord (entryFree, 0, entryGenerationOf (state) + 1), release);

            if (! read.intact)
                continue;

            auto command = unpackCommand (read.image);

            // A command whose target is another instance is dropped.
            if (command && command->targetPluginID == ownPluginID)
                commands.push_back (std::move (*command));
        }

        return commands;
    }
    catch (...)
    {
        return {};
    }
}

//==============================================================================
bool SharedFieldSegment::publishSlotsText (std::int32_t revision, const juce::String& text)
{
    try
    {
        // Only the area of the slot this registry holds is written.
        if (! ownsSlot())
            return false;

        const auto* bytes = text.toRawUTF8();
        const auto length = std::strlen (bytes);

        // The capacity is (524288 / 8 − 4) × 8 = 524256 bytes; a longer text is refused whole.
        if (length > SlotsTextArea::capacityBytes)
            return false;

        auto& area = layout.slotsTexts[registryIndex];
        // Revision 3 and length 100 give 0x0000000300000064.
        const auto header = (static_cast<std::uint64_t> (static_cast<std::uint32_t> (revision)) << 32) | length;

        writeSeqlocked (area.sequence, [&] {
            area.revisionAndLength.store (header, relaxed);
            area.ownerKey.store (registryKey, relaxed);

            // Only the words the length covers are stored; 13 bytes give two words, the second
            // with its top 3 bytes 0.
            for (std::size_t word = 0; word * 8 < length; ++word)
            {
                std::uint64_t value = 0;
                // The last word takes only the bytes left, so a 13-byte text copies 5 bytes into
                // it.
                std::memcpy (&value, bytes + word * 8, std::min<std::size_t> (8, length - word * 8));
                area.text[word].store (value, relaxed);
            }
        });

        noteChange();
        return true;
    }
    catch (...)
    {
        return false;
    }
}

namespace
{
    // What one area's header says: whose it is, its key, its revision and its length in bytes.
    struct SlotsTextHeader
    {
        int registry = -1;
        std::uint64_t key = 0;
        std::int32_t revision = 0;
        std::size_t length = 0;
    };

    /** The headers of the slots texts written by the registries now in their slots, highest
        revision first. */
    std::vector<SlotsTextHeader> slotsTextHeaders (const Segment& layout, int registriesInUse)
    {
        std::vector<SlotsTextHeader> headers;

        for (int index = 0; index < registriesInUse; ++index)
        {
            // Only live slots count; a text in a claiming or free slot is passed over.
            const auto word = layout.registries[index].state.load (acquire);

            if (registryStateOf (word) != registryLive)
                continue;

            const auto& area = layout.slotsTexts[index];
            std::uint64_t words[2] {};
            bool consistent = false;

            // Only the two header words are read under the counter; an odd or moving counter gives
            // up after three tries.
            for (int attempt = 0; attempt < seqlockAttempts && ! consistent; ++attempt)
            {
                const auto before = area.sequence.load (acquire);
                words[0] = area.revisionAndLength.load (relaxed);
                words[1] = area.ownerKey.load (relaxed);
                std::atomic_thread_fence (acquire);
                // Consistent only when the counter was even and the same on both sides of the
                // loads.
                consistent = (before & 1u) == 0 && area.sequence.load (relaxed) == before;
            }

            if (! consistent)
                continue;

            // The key is made from the slot's current generation, so a text left by an earlier
            // occupant does not match.
            const auto key = Layout::registryKey (index, registryGenerationOf (word));
            // The length is the lower half of the header word; the revision is the upper half.
            const auto length = static_cast<std::size_t> (words[0] & 0xffffffffu);

            if (words[1] != key || length > SlotsTextArea::capacityBytes)
                continue;

            headers.push_back (
                { index, key, static_cast<std::int32_t> (static_cast<std::uint32_t> (words[0] >> 32)), length });
        }

        // Highest revision first, compared as signed 32-bit values; equal revisions stay in slot
        // order.
        std::stable_sort (headers.begin(), headers.end(), [] (const auto& a, const auto& b) {
            return a.revision > b.revision;
        });

        return headers;
    }
} // namespace

std::optional<std::pair<std::int32_t, juce::String>> SharedFieldSegment::readNewestSlotsText() const
{
    try
    {
        std::vector<std::uint64_t> words;

        for (const auto& header : slotsTextHeaders (layout, registriesInUse()))
        {
            const auto& area = layout.slotsTexts[header.registry];
            // Only as many words as the length needs are read.
            const auto textWords = wordsFor (header.length);
            words.resize (textWords);

            for (int attempt = 0; attempt < seqlockAttempts; ++attempt)
            {
                const auto before = area.sequence.load (acquire);

                // An odd counter spends an attempt, as in readSeqlockedInUse.
                if ((before & 1u) != 0)
                    continue;

                const auto revisionAndLength = area.revisionAndLength.load (relaxed);
                const auto key = area.ownerKey.load (relaxed);

                for (std::size_t i = 0; i < textWords; ++i)
                    words[i] = area.text[i].load (relaxed);

                std::atomic_thread_fence (acquire);

                // A counter that moved during the read makes the attempt count as spent.
                if (area.sequence.load (relaxed) != before)
                    continue;

                // Rewritten since its header was read: the next candidate is read instead.
                if (key != header.key
                    || revisionAndLength
                           != ((static_cast<std::uint64_t> (static_cast<std::uint32_t> (header.revision)) << 32)
                               | header.length))
                    break;

                const auto* bytes = reinterpret_cast<const std::uint8_t*> (words.data());

                // A text that is not well-formed UTF-8 is passed over for the next candidate.
                if (! isWellFormedUtf8 (bytes, header.length))
                    break;

                // Built from exactly header.length bytes; any bytes after them in the last word
                // are not used.
                return std::make_pair (
                    header.revision,
                    juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes), static_cast<int> (header.length)));
            }
        }

        return std::nullopt;
    }
    catch (...)
    {
        return std::nullopt;
    }
}

std::optional<std::int32_t> SharedFieldSegment::newestSlotsRevision() const
{
    try
    {
        const auto headers = slotsTextHeaders (layout, registriesInUse());

        if (headers.empty())
            return std::nullopt;

        // The front entry holds the highest revision, since slotsTextHeaders sorts that way.
        return headers.front().revision;
    }
    catch (...)
    {
        return std::nullopt;
    }
}

std::uint64_t SharedFieldSegment::takeSequenceNumber() noexcept
{
    // Shares the counter with inbox orders; the first number ever returned is 1.
    return layout.header.nextCommandOrder.fetch_add (1, acquireRelease) + 1;
}

void SharedFieldSegment::takeSequenceNumbersAbove (std::uint64_t number) noexcept
{
    // Only raises: with the counter at 10 and number 20, the next take returns 21; a number below
    // the counter changes nothing.
    raiseTo (layout.header.nextCommandOrder, number);
}
