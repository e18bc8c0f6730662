#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

/**
    The memory a user's shared field lives in, and how that user's processes find it. A file
    for each system implements it.

    On Linux and the other POSIX systems the memory is an anonymous file sealed at its size
    before anyone else sees it: no process, not even one that holds the file, can shrink or grow
    it, so a mapping of it never faults, whatever another process does. Nothing in the file
    system holds it. Every process in the field hands it out instead, through an endpoint of its
    own (a local socket) in a folder that only the user can write to; a process that wants to
    join asks any live endpoint of the field for it. A process that ends removes its endpoint;
    one that is killed leaves it behind, for the next look through the folder to clear away.
    An endpoint's name says which field it hands out: a stamp, taken when the field was made, by
    which the oldest of two fields of one name is the one to keep.

    On Windows the memory is a section of the paging file, named in the session's namespace
    after the user's SID and the field, owned by the user and open to nobody else. A section
    cannot change its size either. Its name is its only endpoint and lasts while a process holds
    the section; a few names in turn let a new field be made while an older one of the name is
    unsound. These names carry no stamp (0): the stamp is the one the memory's header holds.

    A field lives as long as one of its processes does.

    Threads: each object that serves may have a thread of its own that only answers requests
    for the memory. The other calls come from one thread at a time. No call throws.
*/
class SharedFieldMemory
{
public:
    /** The folder every endpoint of the user's fields is in: $XDG_RUNTIME_DIR, else
        /run/user/<uid>, else a folder made for the user in $TMPDIR (or /tmp), else one in
        $HOME/.cache; the first that is a folder of this user that nobody else can write to.
        Empty when there is none. On Windows, the session's namespace the sections are named in. */
    static juce::String endpointFolder();

    struct Endpoint
    {
        std::uint64_t stamp = 0;
        juce::String path;
    };

    /** The endpoints of the fields of a name, oldest field first; only those of fields older
        than `olderThan` when that is given. Endpoints whose process has gone, of these fields
        and of the user's others, are removed on the way. */
    static std::vector<Endpoint> findEndpoints (const juce::String& fieldName,
                                                std::optional<std::uint64_t> olderThan = std::nullopt);

    /** When anything in the endpoints' folder last came or went, in nanoseconds; 0 when it is
        not known. */
    static std::int64_t endpointFolderChangeTime();

    /** Removes every endpoint of the fields of a name; processes in them keep their memory. */
    static void removeEndpoints (const juce::String& fieldName);

    /** New zero-filled memory of a size for a field of a name, sealed; nullptr when it cannot
        be made, or (on Windows) when another process made the field's next one this moment. */
    static std::unique_ptr<SharedFieldMemory> create (const juce::String& fieldName, std::size_t bytes);

    /** The memory an endpoint hands out, if it is a sealed file (or a section) of this user of
        that size. An endpoint that nobody answers at is removed. */
    static std::unique_ptr<SharedFieldMemory> receive (const Endpoint& endpoint, std::size_t bytes);

    ~SharedFieldMemory();

    void* address() const noexcept { return memory; }

#if ! JUCE_WINDOWS
    /** The file itself, for a look at it. */
    int getFile() const noexcept
    {
        return file;
    }
#endif

    /** Hands the memory out at an endpoint of this object's own for a field, until destroyed;
        false when no endpoint could be made. */
    bool serve (const juce::String& fieldName, std::uint64_t stamp);

    /** Makes the endpoint again if it was removed or replaced since; false while it cannot be. */
    bool keepServing();

private:
#if JUCE_WINDOWS
    SharedFieldMemory (void* sectionHandle, void* mappedMemory, std::size_t bytes) noexcept;

    void* const section;
    void* const memory;
    const std::size_t size;
#else
    SharedFieldMemory (int fileDescriptor, void* mappedMemory, std::size_t bytes) noexcept;

    /** Maps the file, or closes it when it cannot be mapped. */
    static std::unique_ptr<SharedFieldMemory> mapOrClose (int file, std::size_t bytes);

    bool listen();
    bool isEndpointInPlace() const;
    /** Stops answering and removes the endpoint (while it is still this object's); the field
        it serves stays, for keepServing to make the endpoint again. */
    void closeEndpoint();
    void answerRequests (int wakeRead);

    const int file;
    void* const memory;
    const std::size_t size;

    juce::String fieldBeingServed, endpointPath;
    int listener = -1, wakeUp = -1;
    std::uint64_t endpointDevice = 0, endpointInode = 0;
    std::thread answering;
#endif

    JUCE_DECLARE_NON_COPYABLE (SharedFieldMemory)
};
