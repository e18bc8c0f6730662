#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

/**
    The memory a user's shared field lives in, and how that user's processes find it.

    The memory is an anonymous file sealed at its size before anyone else sees it: no process,
    not even one that holds the file, can shrink or grow it, so a mapping of it never faults,
    whatever another process does. Nothing in the file system holds it. Every process in the
    field hands it out instead, through an endpoint of its own (a local socket) in a folder that
    only the user can write to; a process that wants to join asks any live endpoint of the field
    for it. A field lives as long as one of its processes does. A process that ends removes its
    endpoint; one that is killed leaves it behind, for the next look through the folder to
    clear away.

    An endpoint's name says which field it hands out: a stamp, taken when the field was made,
    by which the oldest of two fields of one name is the one to keep.

    Threads: each object that serves has a thread of its own that only answers requests for the
    file. The other calls come from one thread at a time. No call throws.
*/
class SharedFieldMemory
{
public:
    /** The folder every endpoint of the user's fields is in: $XDG_RUNTIME_DIR, else
        /run/user/<uid>, else a folder made for the user in $TMPDIR (or /tmp), else one in
        $HOME/.cache; the first that is a folder of this user that nobody else can write to.
        Empty when there is none. */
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

    /** New zero-filled memory of a size, sealed; nullptr when it cannot be made. */
    static std::unique_ptr<SharedFieldMemory> create (std::size_t bytes);

    /** The memory an endpoint hands out, if it is a sealed file of this user of that size. An
        endpoint that nobody answers at is removed. */
    static std::unique_ptr<SharedFieldMemory> receive (const Endpoint& endpoint, std::size_t bytes);

    ~SharedFieldMemory();

    void* address() const noexcept { return memory; }

    /** The file itself, for a look at it. */
    int getFile() const noexcept { return file; }

    /** Hands the memory out at an endpoint of this object's own for a field, until destroyed;
        false when no endpoint could be made. */
    bool serve (const juce::String& fieldName, std::uint64_t stamp);

    /** Makes the endpoint again if it was removed or replaced since; false while it cannot be. */
    bool keepServing();

private:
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

    JUCE_DECLARE_NON_COPYABLE (SharedFieldMemory)
};
