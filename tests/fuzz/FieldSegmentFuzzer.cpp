// libFuzzer target: any bytes written over a shared field's memory. A field with two registries,
// their instances, commands and slots texts is made once through the segment's own calls; each
// input is copied over a copy of it, at a place the input chooses. Whatever the segment then
// reads back must pass every check a reader relies on, and purging must signal nobody: only
// kill (pid, 0) with pid > 1 may be called.

#include "../FieldTestData.h"
#include "TextChecks.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
    namespace L = SharedFieldRecords::Layout;

    // True only while one input's calls into the segment run, so kill calls made during setup are
    // not restricted.
    bool checkingSignals = false;

    // Aborting makes libFuzzer record the current input as a crash.
    void require (bool condition)
    {
        if (! condition)
            std::abort();
    }

    constexpr auto bytes = SharedFieldSegment::segmentSize;
    constexpr std::size_t pageSize = 4096;
    // The first join is expected to receive registry index 0. makeBaseImage requires this.
    constexpr int ownRegistry = 0;

    void* memory = nullptr;
    // Each entry holds the offset and bytes of a page with a nonzero byte. All-zero pages are not
    // stored because restoreBaseImage zeroes the whole mapping first.
    std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> basePages; // the pages not zero
    std::vector<juce::String> ownIDs, otherIDs;

    L::Segment& layout()
    {
        return *static_cast<L::Segment*> (memory);
    }

    void makeBaseImage()
    {
        // A private anonymous mapping keeps the image inside this process.
        memory = mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        require (memory != MAP_FAILED && SharedFieldSegment::formatImage (memory, bytes));

        auto own = SharedFieldSegment::attachForInspection (memory, bytes);
        auto other = SharedFieldSegment::attachForInspection (memory, bytes);
        // Two inspection attachments join as two registries over the same memory.
        require (own->join (1000.0) && own->getRegistryIndex() == ownRegistry && other->join (1000.0));

        const auto ownInstances = FieldTestData::makeInstances (1, 3);
        const auto otherInstances = FieldTestData::makeInstances (2, 2);
        require (own->publish (ownInstances, 1000.0) == 3 && other->publish (otherInstances, 1000.0) == 2);

        for (const auto& instance : ownInstances)
            ownIDs.push_back (instance.status.pluginID);

        for (const auto& instance : otherInstances)
            otherIDs.push_back (instance.status.pluginID);

        std::uint64_t sequence = 0;

        // The other registry posts three phases to each of the three own instances, sequences 1 to
        // 9. Own then posts an end to the first other instance with sequence 10.
        for (const auto& id : ownIDs)
            for (const auto phase :
                 { AstrelCommandPhase::begin, AstrelCommandPhase::update, AstrelCommandPhase::oneShot })
                other->post (FieldTestData::makeCommand (id, ++sequence, phase, 5), 1000.0);

        own->post (FieldTestData::makeCommand (otherIDs[0], ++sequence, AstrelCommandPhase::end, 5), 1000.0);
        // The slots texts are published at revisions 2 and 3, so the other registry's text is the
        // newest.
        own->publishSlotsText (2, "{\"revision\":2,\"slots\":[]}");
        other->publishSlotsText (3, juce::String (juce::CharPointer_UTF8 ("{\"name\":\"\xc3\xa4\"}")));

        // One entry left claimed by a writer that never finished.
        auto& entry = layout().inboxes[0].entries[20];
        // An inbox entry is left in the claimed state, so every input starts with an unfinished
        // entry for the readers to handle.
        entry.state.store (L::makeEntryWord (L::entryClaimed, 1, 0));

        const auto* image = static_cast<const std::uint8_t*> (memory);

        // A page is stored whole as soon as any byte in it is nonzero; the break then moves on to
        // the next page. The min keeps the last page within the segment.
        for (std::size_t page = 0; page < bytes; page += pageSize)
        {
            const auto length = std::min (pageSize, bytes - page);

            for (std::size_t i = 0; i < length; ++i)
            {
                if (image[page + i] != 0)
                {
                    basePages.emplace_back (page, std::vector<std::uint8_t> (image + page, image + page + length));
                    break;
                }
            }
        }
    }

    void restoreBaseImage()
    {
        // MADV_DONTNEED on a private anonymous mapping drops the pages, so they read as zeros when
        // next touched. Only the saved nonzero pages are then copied back.
        require (madvise (memory, bytes, MADV_DONTNEED) == 0);

        for (const auto& [offset, page] : basePages)
            std::memcpy (static_cast<std::uint8_t*> (memory) + offset, page.data(), page.size());
    }

    bool isLowerHexID (const juce::String& id)
    {
        return id.length() == 32 && id.containsOnly ("0123456789abcdef");
    }

    bool isSendableName (const juce::String& name)
    {
        return name.length() <= 64 && TextChecks::Detail::isWellFormedUtf8 (name);
    }

    bool within (float value, float low, float high)
    {
        // The isfinite check turns away infinity as well as NaN. Plain bounds would not catch NaN,
        // because every comparison with it is false.
        return std::isfinite (value) && value >= low && value <= high;
    }

    bool isLevel (float value)
    {
        return std::isfinite (value) && value >= 0.0f;
    }

    // Every field of an instance read back must be within these ranges, or the input is recorded
    // as a crash.
    void checkInstance (const FieldInstance& instance)
    {
        const auto& s = instance.status;
        const auto& m = instance.metering;
        require (isLowerHexID (s.pluginID) && isSendableName (s.trackName));
        require (static_cast<int> (s.trackNameSource) >= 0 && static_cast<int> (s.trackNameSource) <= 2);
        require (within (s.pan, -1.0f, 1.0f) && within (s.ratio, 0.0f, 1.0f) && within (s.sideLowCutHz, 0.0f, 2000.0f));
        require (within (s.spotlightPercent, 0.0f, 100.0f) && within (s.gainTrimDb, -12.0f, 12.0f));
        require (std::isfinite (s.lastUpdateMs) && s.shownNumber >= 0);
        require (isLevel (m.peakLeft) && isLevel (m.peakRight) && isLevel (m.midRms) && isLevel (m.sideRms));
        require (within (m.correlation, -1.0f, 1.0f) && isLevel (m.chaos) && std::isfinite (m.timestampMs));
        require (std::isfinite (instance.ownerHeartbeatAgeMs) && instance.ownerHeartbeatAgeMs >= 0.0);
    }

    // Each enum must lie within its listed range and the mask within seven bits. Optional values
    // are checked only when present, and the ramp must lie within 0..10000 ms.
    void checkCommand (const AstrelCommand& command, const juce::String& target)
    {
        const auto& v = command.values;
        require (command.targetPluginID == target);
        require (static_cast<int> (command.origin) >= 0 && static_cast<int> (command.origin) <= 5);
        require (static_cast<int> (command.phase) >= 0 && static_cast<int> (command.phase) <= 4);
        require (static_cast<int> (command.delivery) >= 0 && static_cast<int> (command.delivery) <= 1);
        require (static_cast<int> (command.undoPolicy) >= 0 && static_cast<int> (command.undoPolicy) <= 1);
        require (static_cast<int> (v.trackNameSource) >= 0 && static_cast<int> (v.trackNameSource) <= 2);
        require (command.paramMask <= 127);
        require (! v.pan || within (*v.pan, -1.0f, 1.0f));
        require (! v.ratio || within (*v.ratio, 0.0f, 1.0f));
        require (! v.sideLowCutHz || within (*v.sideLowCutHz, 0.0f, 2000.0f));
        require (! v.spotlightPercent || within (*v.spotlightPercent, 0.0f, 100.0f));
        require (! v.gainTrimDb || within (*v.gainTrimDb, -12.0f, 12.0f));
        require (! v.trackName || isSendableName (*v.trackName));
        require (std::isfinite (command.rampMs) && command.rampMs >= 0.0 && command.rampMs <= 10000.0);
    }

    struct Region
    {
        // A span of the segment that an input may write over, chosen by the first byte.
        std::size_t start, length;
    };
} // namespace

// Every kill in this program goes through here. While the segment is called, the only one
// allowed asks whether a process other than 0 and 1 exists.
extern "C" int kill (pid_t pid, int signalNumber) noexcept
{
    // Signal 0 only asks whether a process exists. A pid of 0 or -1 would address a process group
    // or every process, and pid 1 is excluded as well.
    if (checkingSignals)
        require (pid > 1 && signalNumber == 0);

    // The raw system call is used because this definition takes the place of the library's kill.
    return static_cast<int> (syscall (SYS_kill, pid, signalNumber));
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    makeBaseImage();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The first four bytes choose the region and a 24-bit position, so a shorter input has nothing
    // to place.
    if (size < 4)
        return 0;

    // Each input starts from the same base image, so earlier inputs leave no trace.
    restoreBaseImage();

    // The regions are the header before the records, eight records, eight inboxes, 4096 bytes of
    // the first slots-text area and of the next one, and the whole segment.
    const Region regions[] = {
        { 0, offsetof (L::Segment, records) },
        { offsetof (L::Segment, records), 8 * sizeof (L::InstanceRecord) },
        { offsetof (L::Segment, inboxes), 8 * sizeof (L::Inbox) },
        { offsetof (L::Segment, slotsTexts), 4096 },
        { offsetof (L::Segment, slotsTexts) + sizeof (L::SlotsTextArea), 4096 },
        { 0, bytes },
    };

    const auto& region = regions[data[0] % std::size (regions)];
    // For example, bytes 2, 0x10, 0, 0 choose region 2 % 6 = 2, the inboxes, at position 16.
    const auto position = static_cast<std::size_t> (data[1] | (data[2] << 8) | (data[3] << 16));
    const auto offset = region.start + position % region.length;
    // The copy is clipped at the end of the segment, not the region, so an input can run on into
    // the memory that follows.
    const auto length = std::min (size - 4, bytes - offset);
    std::memcpy (static_cast<std::uint8_t*> (memory) + offset, data + 4, length);

    checkingSignals = true;
    // own attaches as registry 0 and stranger attaches without an index. A null attach means the
    // image was refused, and there is nothing left to check.
    auto own = SharedFieldSegment::attachForInspection (memory, bytes, ownRegistry);
    auto stranger = SharedFieldSegment::attachForInspection (memory, bytes);

    if (own == nullptr || stranger == nullptr)
    {
        checkingSignals = false;
        return 0;
    }

    // The second round reads back what the first round posted, purged and published, and takes
    // commands at time 2500 instead of 0.
    for (int round = 0; round < 2; ++round)
    {
        for (const auto& instance : own->readOthers (1000.0))
            checkInstance (instance);

        for (const auto& instance : stranger->readOthers (1000.0))
            checkInstance (instance);

        for (const auto& id : ownIDs)
            for (const auto& command : own->takeCommands (id, 2500.0 * round))
                checkCommand (command, id);

        if (const auto text = own->readNewestSlotsText())
        {
            // The newest text must fit the capacity and be well-formed UTF-8.
            require (std::strlen (text->second.toRawUTF8()) <= SharedFieldSegment::slotsTextCapacity);
            require (TextChecks::Detail::isWellFormedUtf8 (text->second));
        }

        own->newestSlotsRevision();
        stranger->post (FieldTestData::makeCommand (ownIDs[1], 99, AstrelCommandPhase::update, 5), 1000.0);
        own->purgeDeparted();
        require (own->countUnshownInstances() >= 0);
        own->maintain();
        own->publishLiveValues (FieldTestData::makeInstances (1, 3), 1000.0);
        own->publish (FieldTestData::makeInstances (1, 2), 1000.0);
    }

    checkingSignals = false;
    return 0;
}
