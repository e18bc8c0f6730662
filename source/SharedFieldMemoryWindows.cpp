#include "SharedFieldMemory.h"

#include "FieldSystem.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

namespace
{
    // A field's sections are tried in this order; a later one is made only while every earlier
    // name is held by a section that is not this user's or not a sound field.
    constexpr int sectionNamesPerField = 4;

    juce::String sectionName (const juce::String& fieldName, int index)
    {
        return "Local\\astrel." + FieldSystem::userSecurityID() + "." + fieldName.trimCharactersAtStart ("/") + "."
               + juce::String (index);
    }

    /** The user's SID, owned by the caller (LocalFree); nullptr when it cannot be read. */
    PSID userSid()
    {
        PSID sid = nullptr;
        const auto text = FieldSystem::userSecurityID();

        if (text.isEmpty() || ! ConvertStringSidToSidW (text.toWideCharPointer(), &sid))
            return nullptr;

        return sid;
    }

    bool isOwnedByUser (HANDLE section)
    {
        PSID owner = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;

        if (GetSecurityInfo (section,
                             SE_KERNEL_OBJECT,
                             OWNER_SECURITY_INFORMATION,
                             &owner,
                             nullptr,
                             nullptr,
                             nullptr,
                             &descriptor)
            != ERROR_SUCCESS)
            return false;

        const auto user = userSid();
        const auto result = owner != nullptr && user != nullptr && EqualSid (owner, user);
        LocalFree (user);
        LocalFree (descriptor);
        return result;
    }

    void* mapView (HANDLE section, std::size_t bytes)
    {
        // The whole section, so that its size shows: one of another size is not a field.
        auto* view = MapViewOfFile (section, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);

        if (view == nullptr)
            return nullptr;

        MEMORY_BASIC_INFORMATION info {};

        if (VirtualQuery (view, &info, sizeof (info)) != sizeof (info)
            || info.RegionSize != (bytes + 4095) / 4096 * 4096)
        {
            UnmapViewOfFile (view);
            return nullptr;
        }

        return view;
    }

    HANDLE openSection (const juce::String& name)
    {
        return OpenFileMappingW (FILE_MAP_READ | FILE_MAP_WRITE | READ_CONTROL, FALSE, name.toWideCharPointer());
    }
} // namespace

//==============================================================================
juce::String SharedFieldMemory::endpointFolder()
{
    return "Local\\";
}

std::vector<SharedFieldMemory::Endpoint> SharedFieldMemory::findEndpoints (const juce::String& fieldName,
                                                                           std::optional<std::uint64_t>)
{
    std::vector<Endpoint> found;

    try
    {
        for (int index = 0; index < sectionNamesPerField; ++index)
        {
            const auto name = sectionName (fieldName, index);

            if (const auto section = openSection (name))
            {
                CloseHandle (section);
                found.push_back ({ 0, name });
            }
        }
    }
    catch (...)
    {
    }

    return found;
}

std::int64_t SharedFieldMemory::endpointFolderChangeTime()
{
    return 0;
}

void SharedFieldMemory::removeEndpoints (const juce::String&)
{
    // A section's name goes with the last process that holds it.
}

std::unique_ptr<SharedFieldMemory> SharedFieldMemory::create (const juce::String& fieldName, std::size_t bytes)
{
    try
    {
        const auto user = FieldSystem::userSecurityID();

        if (user.isEmpty())
            return nullptr;

        // Owned by the user, whatever the token's default owner is, and open to nobody else.
        const auto rules = "O:" + user + "D:P(A;;GA;;;" + user + ")";
        PSECURITY_DESCRIPTOR descriptor = nullptr;

        if (! ConvertStringSecurityDescriptorToSecurityDescriptorW (rules.toWideCharPointer(),
                                                                    SDDL_REVISION_1,
                                                                    &descriptor,
                                                                    nullptr))
            return nullptr;

        SECURITY_ATTRIBUTES attributes { sizeof (SECURITY_ATTRIBUTES), descriptor, FALSE };
        std::unique_ptr<SharedFieldMemory> result;

        for (int index = 0; index < sectionNamesPerField; ++index)
        {
            const auto name = sectionName (fieldName, index);

            if (const auto existing = openSection (name))
            {
                CloseHandle (existing);
                continue;
            }

            // A section of another user under the name cannot be opened, but cannot be made
            // again either: the name is passed over.
            if (GetLastError() == ERROR_ACCESS_DENIED)
                continue;

            const auto wide = static_cast<std::uint64_t> (bytes);
            const auto section = CreateFileMappingW (INVALID_HANDLE_VALUE,
                                                     &attributes,
                                                     PAGE_READWRITE,
                                                     static_cast<DWORD> (wide >> 32),
                                                     static_cast<DWORD> (wide & 0xffffffffu),
                                                     name.toWideCharPointer());

            if (section == nullptr)
                continue;

            if (GetLastError() == ERROR_ALREADY_EXISTS)
            {
                // Another process made it this moment: its field is the one to join.
                CloseHandle (section);
                break;
            }

            if (auto* view = mapView (section, bytes))
                result.reset (new SharedFieldMemory (section, view, bytes));
            else
                CloseHandle (section);

            break;
        }

        LocalFree (descriptor);
        return result;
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
        const auto section = openSection (endpoint.path);

        if (section == nullptr)
            return nullptr;

        if (isOwnedByUser (section))
            if (auto* view = mapView (section, bytes))
                return std::unique_ptr<SharedFieldMemory> (new SharedFieldMemory (section, view, bytes));

        CloseHandle (section);
        return nullptr;
    }
    catch (...)
    {
        return nullptr;
    }
}

SharedFieldMemory::SharedFieldMemory (void* sectionHandle, void* mappedMemory, std::size_t bytes) noexcept
    : section (sectionHandle)
    , memory (mappedMemory)
    , size (bytes)
{
}

SharedFieldMemory::~SharedFieldMemory()
{
    UnmapViewOfFile (memory);
    CloseHandle (section);
}

bool SharedFieldMemory::serve (const juce::String&, std::uint64_t)
{
    // The section's name serves it for as long as this process holds it.
    return true;
}

bool SharedFieldMemory::keepServing()
{
    return true;
}
