/*
 * Keeps a user's shared field in a POSIX shared-memory file and hands that file between processes
 * over local sockets. On Linux the file is a sealed memfd; elsewhere it is an unlinked shm
 * segment. create makes and maps the file, and serve names an endpoint for it. listen binds a
 * socket there and starts answerRequests, which sends the descriptor to each caller of the same
 * user. closeEndpoint stops that thread through a pipe. A joiner uses findEndpoints (oldest stamp
 * first, dead endpoints pruned) and then receive, which checks the peer, the size and the seals
 * before mapping. Failures give empty results, nullptr or false, never exceptions.
 */
#include "SharedFieldMemory.h"

#include "FieldSystem.h"
#include "FileHandover.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
    // An endpoint's path is "<folder>/<field>.<stamp>.<pid>.<tag>", numbers in hex; the field's
    // name is at most 31 characters with its leading slash, and the whole must fit a socket's
    // address. The tag tells apart registries of one process (plug-ins of two formats).
    constexpr std::size_t maxEndpointNameLength = 30 + 1 + 16 + 1 + 8 + 1 + 8;
    // The room left for the folder is sun_path less its terminating NUL, the slash before the name
    // and the 65-byte longest name; with Linux's 108-byte sun_path that is 108 - 1 - 1 - 65 = 41
    // bytes.
    constexpr std::size_t maxFolderLength = sizeof (sockaddr_un::sun_path) - 1 - 1 - maxEndpointNameLength;

    // A process that is stopped (in a debugger) keeps its endpoint but answers nothing: a
    // joiner waits this long before it asks the next one.
    constexpr int requestTimeoutMs = 250;

    // Stripping leading slashes makes "/x" and "x" the same base; a name made only of slashes
    // gives an empty base, which every caller rejects.
    juce::String fieldBaseOf (const juce::String& fieldName)
    {
        return fieldName.trimCharactersAtStart ("/");
    }

    // followLink picks stat over lstat. Only the environment's runtime folder is followed through
    // a link; /run/user and the folders made here are checked with lstat, so a link planted at
    // that path is not accepted.
    bool isPrivateFolder (const juce::String& path, bool followLink)
    {
        struct stat info
        {
        };

        const auto* raw = path.toRawUTF8();

        // The folder is accepted only when it is absolute, short enough for a socket address, a
        // directory, owned by the effective user and not writable by group or others.
        return path.startsWithChar ('/') && static_cast<std::size_t> (path.getNumBytesAsUTF8()) <= maxFolderLength
               && (followLink ? stat (raw, &info) : lstat (raw, &info)) == 0 && S_ISDIR (info.st_mode)
               && info.st_uid == geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    }

    /** A folder of the user's, made if it is not there: only trusted if it then is one that
        nobody else can write to (someone else may have made it first). */
    bool makePrivateFolder (const juce::String& path)
    {
        if (! path.startsWithChar ('/'))
            return false;

        // mkdir's result is ignored: EEXIST is expected on every run after the first, and the
        // lstat check that follows decides either way.
        mkdir (path.toRawUTF8(), S_IRWXU);
        return isPrivateFolder (path, false);
    }

    juce::String environmentValue (const char* name)
    {
        const auto* value = std::getenv (name);
        // An unset variable gives an empty string, which fails the later checks for a leading '/'.
        return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
    }

    void closeQuietly (int fd) noexcept
    {
        // Failed calls leave -1, so cleanup paths can pass any descriptor here without checking it
        // first.
        if (fd >= 0)
            ::close (fd);
    }

#if ! JUCE_LINUX
    void setCloseOnExec (int fd) noexcept
    {
        fcntl (fd, F_SETFD, FD_CLOEXEC);
    }
#endif

    // The path must leave room for a NUL inside sun_path; the zeroed address supplies that NUL
    // after the copy.
    bool makeAddress (const juce::String& path, sockaddr_un& address) noexcept
    {
        const auto bytes = static_cast<std::size_t> (path.getNumBytesAsUTF8());

        if (bytes == 0 || bytes >= sizeof (address.sun_path))
            return false;

        address = {};
        address.sun_family = AF_UNIX;
        std::memcpy (address.sun_path, path.toRawUTF8(), bytes);
        return true;
    }

    // Where the system can, descriptors are made close-on-exec at once: a host that starts a
    // program on another thread meanwhile must not hand them on.
    int makeSocket() noexcept
    {
#if JUCE_LINUX
        // SOCK_CLOEXEC sets the flag in the same call, leaving no window in which another thread's
        // exec could inherit the socket.
        return socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
#else
        const int fd = socket (AF_UNIX, SOCK_STREAM, 0);

        if (fd >= 0)
            setCloseOnExec (fd);

        return fd;
#endif
    }

    // The pipe wakes the answering thread: closeEndpoint writes a byte to ends[1], and poll sees
    // it on ends[0].
    bool makePipe (int (&ends)[2]) noexcept
    {
#if JUCE_LINUX
        return pipe2 (ends, O_CLOEXEC) == 0;
#else
        if (pipe (ends) != 0)
            return false;

        setCloseOnExec (ends[0]);
        setCloseOnExec (ends[1]);
        return true;
#endif
    }

    int acceptConnection (int listener) noexcept
    {
#if JUCE_LINUX
        // accept4 gives the accepted connection close-on-exec atomically.
        return accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);
#else
        const int connection = acceptConnection (listener);

        if (connection >= 0)
            setCloseOnExec (connection);

        return connection;
#endif
    }

    // One timeout is applied to both reads and writes; 250 ms becomes tv_sec 0 and tv_usec 250000.
    void setTimeouts (int fd, int milliseconds) noexcept
    {
        timeval timeout {};
        timeout.tv_sec = milliseconds / 1000;
        timeout.tv_usec = (milliseconds % 1000) * 1000;
        setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof (timeout));
        setsockopt (fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof (timeout));
    }

    // Both sides make this check, so a descriptor is only given to, or taken from, a process
    // running as the same effective user.
    bool peerIsThisUser (int connection) noexcept
    {
#if JUCE_LINUX
        ucred credentials {};
        socklen_t length = sizeof (credentials);
        return getsockopt (connection, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0
               && credentials.uid == geteuid();
#else
        uid_t user = 0;
        gid_t group = 0;
        return getpeereid (connection, &user, &group) == 0 && user == geteuid();
#endif
    }

    bool isUsableFile (int file, std::size_t bytes) noexcept
    {
        struct stat info
        {
        };

        // An exact size match is needed because the caller maps exactly `bytes`; a shorter file
        // would make the tail of the mapping fault.
        if (fstat (file, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != geteuid()
            || info.st_size != static_cast<off_t> (bytes))
            return false;

#if JUCE_LINUX
        // Without these seals its size could change under the mapping, and without the last
        // one a seal against writing could still be added.
        constexpr int needed = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;
        const int seals = fcntl (file, F_GET_SEALS);
        return seals >= 0 && (seals & needed) == needed;
#else
        return true;
#endif
    }

    /** A file of a size that nobody can resize, reachable by no name. */
    int makeSealedFile (std::size_t bytes) noexcept
    {
#if JUCE_LINUX
        // The memfd has no path, and MFD_ALLOW_SEALING is needed before any seal can be added.
        const int file = memfd_create ("astrel-field", MFD_CLOEXEC | MFD_ALLOW_SEALING);

        if (file < 0)
            return -1;

        // The size is set before sealing, because F_SEAL_GROW and F_SEAL_SHRINK then forbid any
        // ftruncate, and F_SEAL_SEAL stops further seals.
        if (fchmod (file, S_IRUSR | S_IWUSR) != 0 || ftruncate (file, static_cast<off_t> (bytes)) != 0
            || fcntl (file, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
        {
            ::close (file);
            return -1;
        }

        return file;
#else
        // A POSIX segment here takes its size once, and is unlinked before anyone can open it.
        const auto name = "/astrel-" + juce::Uuid().toString().substring (0, 20);
        // O_EXCL fails rather than opening a segment that already exists under this random name.
        const int file = shm_open (name.toRawUTF8(), O_RDWR | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);

        if (file < 0)
            return -1;

        // Unlinking at once leaves the descriptor as the only way to reach the segment; it lives
        // while some process holds it.
        shm_unlink (name.toRawUTF8());
        setCloseOnExec (file);

        if (ftruncate (file, static_cast<off_t> (bytes)) != 0)
        {
            ::close (file);
            return -1;
        }

        return file;
#endif
    }

    struct ParsedName
    {
        std::uint64_t stamp = 0;
        std::int64_t pid = 0;
    };

    /** A lower-case hex number of 1 to maxDigits digits at text, ending at `end`. */
    const char* parseHex (const char* text, std::size_t maxDigits, char end, std::uint64_t& value) noexcept
    {
        // Parsing runs until `end`; for example "1a3." with end '.' gives value 0x1a3 and returns
        // a pointer to the '.'.
        value = 0;
        std::size_t digits = 0;

        for (; *text != end; ++text, ++digits)
        {
            const auto c = *text;

            if (digits == maxDigits || ! ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
                return nullptr;

            // Each digit shifts the value one nibble left; maxDigits caps the count (16 or 8) so
            // the value cannot overflow.
            value = (value << 4) | static_cast<std::uint64_t> (c <= '9' ? c - '0' : c - 'a' + 10);
        }

        // Returning the position of `end` lets the caller step past the separator; zero digits is
        // a failure.
        return digits == 0 ? nullptr : text;
    }

    /** "<stamp>.<pid>.<tag>" in hex, as an endpoint's name has it after "<field>.". Read on
        every look through the folder, so without a text made. */
    std::optional<ParsedName> parseEndpointName (const char* rest) noexcept
    {
        // The stamp must be exactly 16 digits, as serve pads it. The pid and tag take 1 to 8
        // digits, and the tag is read only to check the name's shape.
        std::uint64_t stamp = 0, pid = 0, tag = 0;
        const char* p = parseHex (rest, 16, '.', stamp);

        if (p == nullptr || p - rest != 16 || (p = parseHex (p + 1, 8, '.', pid)) == nullptr
            || parseHex (p + 1, 8, 0, tag) == nullptr)
            return std::nullopt;

        return ParsedName { stamp, static_cast<std::int64_t> (pid) };
    }

    bool processIsGone (std::int64_t pid) noexcept
    {
        // This process's own endpoints never count as gone; for any other pid,
        // FieldSystem::processMayExist decides.
        return pid != FieldSystem::currentProcessID() && ! FieldSystem::processMayExist (pid);
    }

    /** Calls visit with the name of each entry of the folder; one it removes meanwhile does no
        harm. */
    template <typename Visit>
    void forEachName (const juce::String& folder, Visit&& visit)
    {
        // The closedir deleter closes the directory on every exit, including an exception thrown
        // by visit.
        const std::unique_ptr<DIR, int (*) (DIR*)> directory (opendir (folder.toRawUTF8()), closedir);

        if (directory != nullptr)
            while (const auto* entry = readdir (directory.get()))
                visit (static_cast<const char*> (entry->d_name));
    }

    void removeEntry (const juce::String& folder, const char* name)
    {
        // The result is ignored: another process may have removed the same stale entry first.
        unlink ((folder + "/" + juce::String::fromUTF8 (name)).toRawUTF8());
    }

    std::uint32_t randomTag()
    {
        // The tag is the first four bytes of a fresh Uuid.
        const juce::Uuid uuid;
        std::uint32_t tag = 0;
        std::memcpy (&tag, uuid.getRawData(), sizeof (tag));
        return tag;
    }
} // namespace

//==============================================================================
juce::String SharedFieldMemory::endpointFolder()
{
    // Candidates are tried in order, and the first private folder wins; an exception from any step
    // leaves the result empty.
    try
    {
        const auto user = FieldSystem::userID();

        if (const auto runtime = environmentValue ("XDG_RUNTIME_DIR"); isPrivateFolder (runtime, true))
            return runtime;

        if (const auto runUser = "/run/user/" + user; isPrivateFolder (runUser, false))
            return runUser;

        auto temporary = environmentValue ("TMPDIR");

        if (! temporary.startsWithChar ('/'))
            temporary = "/tmp";

        // Trimming the trailing slash turns "/tmp/" into "/tmp" before the per-user folder name is
        // added.
        if (const auto folder = temporary.trimCharactersAtEnd ("/") + "/astrel-" + user; makePrivateFolder (folder))
            return folder;

        if (const auto home = environmentValue ("HOME"); home.startsWithChar ('/'))
        {
            const auto cache = home.trimCharactersAtEnd ("/") + "/.cache";
            // The cache folder is made only as a parent; its own privacy is not required, only
            // that of the subfolder checked next.
            makePrivateFolder (cache);

            if (const auto folder = cache + "/astrel-" + user; makePrivateFolder (folder))
                return folder;
        }
    }
    catch (...)
    {
    }

    return {};
}

std::vector<SharedFieldMemory::Endpoint> SharedFieldMemory::findEndpoints (const juce::String& fieldName,
                                                                           std::optional<std::uint64_t> olderThan)
{
    // Anything thrown partway returns what was found until then, unsorted.
    std::vector<Endpoint> found;

    try
    {
        const auto folder = endpointFolder();
        const auto prefix = fieldBaseOf (fieldName) + ".";

        // A prefix shorter than 2 is just "." from an empty base, which would match unrelated
        // entries.
        if (folder.isEmpty() || prefix.length() < 2)
            return {};

        const auto* rawPrefix = prefix.toRawUTF8();
        const auto prefixBytes = std::strlen (rawPrefix);

        // Entries under this per-user prefix but another field's name are other fields of this
        // user, pruned below when their process is gone.
        const auto anyField = "astrel-" + FieldSystem::userID();
        const auto* rawAnyField = anyField.toRawUTF8();
        const auto anyFieldBytes = std::strlen (rawAnyField);

        forEachName (folder, [&] (const char* name) {
            if (std::strncmp (name, rawPrefix, prefixBytes) != 0)
            {
                // Hosts that crashed leave endpoints of every field they were in: those of the
                // user's other fields go too, so that the folder does not fill up.
                if (std::strncmp (name, rawAnyField, anyFieldBytes) == 0)
                    if (const auto* dot = std::strchr (name, '.'))
                        if (const auto other = parseEndpointName (dot + 1); other && processIsGone (other->pid))
                            removeEntry (folder, name);

                return;
            }

            // The text after "<field>." holds stamp, pid and tag.
            const auto parsed = parseEndpointName (name + prefixBytes);

            // With olderThan given, endpoints of equal or newer stamps are skipped before the
            // liveness check, so stale ones among them are left for a later look.
            if (parsed && olderThan && parsed->stamp >= *olderThan)
                return;

            // Anything else under the field's name in the user's own folder is left over from
            // a process that died, or was put there by mistake.
            if (! parsed || processIsGone (parsed->pid))
                removeEntry (folder, name);
            else
                found.push_back ({ parsed->stamp, folder + "/" + juce::String::fromUTF8 (name) });
        });

        // Oldest stamp first; ties go by path so every process orders the same set the same way.
        std::sort (found.begin(), found.end(), [] (const Endpoint& a, const Endpoint& b) {
            return a.stamp != b.stamp ? a.stamp < b.stamp : a.path < b.path;
        });
    }
    catch (...)
    {
    }

    return found;
}

std::int64_t SharedFieldMemory::endpointFolderChangeTime()
{
    try
    {
        struct stat info
        {
        };

        if (const auto folder = endpointFolder(); folder.isEmpty() || stat (folder.toRawUTF8(), &info) != 0)
            return 0;

        // st_mtim is turned into nanoseconds; 2 s and 5 ns give 2000000005.
        return static_cast<std::int64_t> (info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    }
    catch (...)
    {
        return 0;
    }
}

// Entries are matched by prefix alone, live or not; processes that already mapped the memory keep
// it.
void SharedFieldMemory::removeEndpoints (const juce::String& fieldName)
{
    try
    {
        const auto folder = endpointFolder();
        const auto prefix = fieldBaseOf (fieldName) + ".";

        if (folder.isEmpty() || prefix.length() < 2)
            return;

        forEachName (folder, [&] (const char* name) {
            if (std::strncmp (name, prefix.toRawUTF8(), static_cast<std::size_t> (prefix.getNumBytesAsUTF8())) == 0)
                removeEntry (folder, name);
        });
    }
    catch (...)
    {
    }
}

// The file is nameless here; the field's name only matters when serve builds the endpoint.
std::unique_ptr<SharedFieldMemory> SharedFieldMemory::create (const juce::String&, std::size_t bytes)
{
    try
    {
        const int file = makeSealedFile (bytes);

        if (file < 0)
            return nullptr;

        return mapOrClose (file, bytes);
    }
    catch (...)
    {
        return nullptr;
    }
}

std::unique_ptr<SharedFieldMemory> SharedFieldMemory::receive (const Endpoint& endpoint, std::size_t bytes)
{
    try
    {
        sockaddr_un address {};

        // A path too long for sun_path can never be connected to, so it fails at once.
        if (! makeAddress (endpoint.path, address))
            return nullptr;

        const int connection = makeSocket();

        if (connection < 0)
            return nullptr;

        // The timeouts bound the wait for the handover, so a stopped server costs the joiner about
        // 250 ms before it moves on.
        setTimeouts (connection, requestTimeoutMs);

        if (connect (connection, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
        {
            // Nobody listens there any more: its process died without removing it.
            if (errno == ECONNREFUSED)
                unlink (endpoint.path.toRawUTF8());

            ::close (connection);
            return nullptr;
        }

        // The connection is closed whatever happens; only the received descriptor is kept.
        const int file = peerIsThisUser (connection) ? FileHandover::receive (connection) : -1;
        ::close (connection);

        if (file < 0)
            return nullptr;

        // Size, owner and (on Linux) seals are checked before mapping, so a file that could later
        // shrink is never mapped.
        if (! isUsableFile (file, bytes))
        {
            ::close (file);
            return nullptr;
        }

        return mapOrClose (file, bytes);
    }
    catch (...)
    {
        return nullptr;
    }
}

// On success the new object owns both the descriptor and the MAP_SHARED mapping, through which
// every process sees the same bytes.
std::unique_ptr<SharedFieldMemory> SharedFieldMemory::mapOrClose (int file, std::size_t bytes)
{
    auto* memory = mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);

    if (memory == MAP_FAILED)
    {
        ::close (file);
        return nullptr;
    }

    return std::unique_ptr<SharedFieldMemory> (new SharedFieldMemory (file, memory, bytes));
}

SharedFieldMemory::SharedFieldMemory (int fileDescriptor, void* mappedMemory, std::size_t bytes) noexcept
    : file (fileDescriptor)
    , memory (mappedMemory)
    , size (bytes)
{
}

SharedFieldMemory::~SharedFieldMemory()
{
    // The endpoint is closed first, so the answering thread has stopped before the file it sends
    // is closed.
    closeEndpoint();
    munmap (memory, size);
    ::close (file);
}

//==============================================================================
bool SharedFieldMemory::serve (const juce::String& fieldName, std::uint64_t stamp)
{
    try
    {
        // Any earlier endpoint is closed and the name cleared, so a failure below leaves
        // keepServing nothing to restore.
        closeEndpoint();
        fieldBeingServed = {};
        const auto base = fieldBaseOf (fieldName);

        if (base.isEmpty())
            return false;

        // For example, stamp 0x1a3 gives "<base>.00000000000001a3.<pid>.<tag>" in lower-case hex,
        // the only case parseHex accepts.
        fieldBeingServed = base + "."
                           + juce::String::toHexString (static_cast<juce::int64> (stamp)).paddedLeft ('0', 16) + "."
                           + juce::String::toHexString (static_cast<juce::int64> (FieldSystem::currentProcessID()))
                           + "." + juce::String::toHexString (static_cast<juce::int64> (randomTag()));
        return keepServing();
    }
    catch (...)
    {
        return false;
    }
}

bool SharedFieldMemory::isEndpointInPlace() const
{
    struct stat info
    {
    };

    // The device and inode recorded at bind show whether the file at the path is still this
    // object's socket, not one removed or put there since.
    return listener >= 0 && lstat (endpointPath.toRawUTF8(), &info) == 0 && S_ISSOCK (info.st_mode)
           && static_cast<std::uint64_t> (info.st_dev) == endpointDevice
           && static_cast<std::uint64_t> (info.st_ino) == endpointInode;
}

bool SharedFieldMemory::keepServing()
{
    try
    {
        // Without a served name there is nothing to restore.
        if (fieldBeingServed.isEmpty())
            return false;

        if (isEndpointInPlace())
            return true;

        // The endpoint is torn down and rebuilt whole: thread, socket, pipe and path.
        closeEndpoint();
        return listen();
    }
    catch (...)
    {
        return false;
    }
}

bool SharedFieldMemory::listen()
{
    const auto folder = endpointFolder();

    if (folder.isEmpty())
        return false;

    const auto path = folder + "/" + fieldBeingServed;
    sockaddr_un address {};

    if (! makeAddress (path, address))
        return false;

    int pipeEnds[2] = { -1, -1 };

    if (! makePipe (pipeEnds))
        return false;

    // Stale state at the path is cleared only after the pipe exists; a failed socket is handled in
    // the check below.
    const int socket = makeSocket();

    // The name is this object's own: whatever is at it was left by an earlier process with
    // the same id, or put there by someone else.
    unlink (path.toRawUTF8());

    struct stat info
    {
    };

    // The listener is non-blocking, so an accept after poll cannot hang if the caller has left
    // meanwhile; the lstat right after bind records the socket's identity.
    if (socket < 0 || fcntl (socket, F_SETFL, O_NONBLOCK) != 0
        || bind (socket, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0
        || ::listen (socket, 128) != 0 || lstat (path.toRawUTF8(), &info) != 0)
    {
        closeQuietly (socket);
        ::close (pipeEnds[0]);
        ::close (pipeEnds[1]);
        return false;
    }

    // These are set before the thread starts, because answerRequests reads listener.
    listener = socket;
    wakeUp = pipeEnds[1];
    endpointPath = path;
    endpointDevice = static_cast<std::uint64_t> (info.st_dev);
    endpointInode = static_cast<std::uint64_t> (info.st_ino);

    try
    {
        // The thread owns the pipe's read end and closes it when it returns.
        answering = std::thread ([this, wakeRead = pipeEnds[0]] {
            answerRequests (wakeRead);
            ::close (wakeRead);
        });
    }
    catch (...)
    {
        ::close (pipeEnds[0]);
        // With no thread started, closeEndpoint only closes the listener and write end and removes
        // the path.
        closeEndpoint();
        return false;
    }

    return true;
}

void SharedFieldMemory::answerRequests (int wakeRead)
{
    for (;;)
    {
        // The wait covers two things: a caller on the listener, and the wake byte from
        // closeEndpoint.
        pollfd waits[2] = { { listener, POLLIN, 0 }, { wakeRead, POLLIN, 0 } };

        // EINTR (a signal) restarts the wait; any other error ends answering.
        if (poll (waits, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;

            return;
        }

        // A wake byte, or an error on the listener, ends the loop.
        if (waits[1].revents != 0 || (waits[0].revents & (POLLERR | POLLNVAL)) != 0)
            return;

        const int connection = acceptConnection (listener);

        // A failed accept (the caller already left) just waits again.
        if (connection < 0)
            continue;

        setTimeouts (connection, requestTimeoutMs);

        // A listener that is not blocking may hand out connections that are not either.
        fcntl (connection, F_SETFL, 0);

        // Descriptors go only to callers of the same user; any other caller is disconnected with
        // nothing sent.
        if (peerIsThisUser (connection))
            FileHandover::send (connection, file);

        ::close (connection);
    }
}

void SharedFieldMemory::closeEndpoint()
{
    // One byte through the pipe wakes poll, and join waits until the thread has returned, so
    // nothing below races with it.
    if (answering.joinable())
    {
        const char byte = 0;
        [[maybe_unused]] const auto written = ::write (wakeUp, &byte, 1);
        answering.join();
    }

    // Removed only while it is still the one this object made.
    if (isEndpointInPlace())
        unlink (endpointPath.toRawUTF8());

    closeQuietly (listener);
    closeQuietly (wakeUp);
    // The reset fields make isEndpointInPlace false until listen succeeds again.
    listener = wakeUp = -1;
    endpointPath = {};
    endpointDevice = endpointInode = 0;
}
