#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>
#include <vector>

/**
    Checks that run over text from outside (a saved chunk, the slots' JSON) before the
    framework's parsers see it. Those parsers recurse once per nesting level, retry after
    errors, expand DTD entities and overflow on long integers; text that passes these checks
    is plainly formed and shallow, and parses in linear time.
*/
namespace TextChecks
{
    /** The length of the well-formed UTF-8 sequence at p, of at most `remaining` bytes, with
        its code point in code; 0 for a zero byte or a sequence that is cut, overlong, a
        surrogate or above U+10FFFF. */
    inline size_t decodeUtf8 (const uint8_t* p, size_t remaining, uint32_t& code) noexcept
    {
        if (remaining == 0 || p[0] == 0)
            return 0;

        const auto lead = p[0];

        if (lead < 0x80)
        {
            code = lead;
            return 1;
        }

        size_t length = 0;
        uint32_t smallest = 0;

        if (lead >= 0xc2 && lead <= 0xdf)
            length = 2, code = lead & 0x1fu, smallest = 0x80;
        else if (lead >= 0xe0 && lead <= 0xef)
            length = 3, code = lead & 0x0fu, smallest = 0x800;
        else if (lead >= 0xf0 && lead <= 0xf4)
            length = 4, code = lead & 0x07u, smallest = 0x10000;
        else
            return 0;

        if (length > remaining)
            return 0;

        for (size_t i = 1; i < length; ++i)
        {
            if ((p[i] & 0xc0u) != 0x80u)
                return 0;

            code = (code << 6) | (p[i] & 0x3fu);
        }

        if (code < smallest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return 0;

        return length;
    }

    namespace Detail
    {
        inline bool isNameStart (juce::juce_wchar c) noexcept
        {
            return juce::CharacterFunctions::isLetter (c) || c == '_' || c == ':';
        }

        inline bool isNameChar (juce::juce_wchar c) noexcept
        {
            return isNameStart (c) || juce::CharacterFunctions::isDigit (c) || c == '-' || c == '.';
        }

        inline void skipSpace (juce::String::CharPointerType& p) noexcept
        {
            while (juce::CharacterFunctions::isWhitespace (*p))
                ++p;
        }

        inline bool skipPast (juce::String::CharPointerType& p, const char* terminator) noexcept
        {
            const auto found = p.indexOf (juce::CharPointer_ASCII (terminator));

            if (found < 0)
                return false;

            p += found + (int) strlen (terminator);
            return true;
        }

        inline juce::String readName (juce::String::CharPointerType& p)
        {
            const auto start = p;

            if (! isNameStart (*p))
                return {};

            while (isNameChar (*p))
                ++p;

            return juce::String (start, p);
        }

        /** Skips comments and white space; false on an unterminated comment. */
        inline bool skipMisc (juce::String::CharPointerType& p) noexcept
        {
            for (;;)
            {
                skipSpace (p);

                if (p[0] == '<' && p[1] == '!' && p[2] == '-' && p[3] == '-')
                {
                    p += 4;

                    if (! skipPast (p, "-->"))
                        return false;

                    continue;
                }

                return true;
            }
        }

        /** True when the bytes are well-formed UTF-8: every sequence complete, none overlong,
            no surrogates and nothing above U+10FFFF. */
        inline bool isWellFormedUtf8 (const juce::String& text) noexcept
        {
            const auto* bytes = reinterpret_cast<const uint8_t*> (text.getCharPointer().getAddress());
            const auto length = std::strlen (reinterpret_cast<const char*> (bytes));

            for (size_t position = 0; position < length;)
            {
                uint32_t code = 0;
                const auto step = decodeUtf8 (bytes + position, length - position, code);

                if (step == 0)
                    return false;

                position += step;
            }

            return true;
        }
    } // namespace Detail

    /**
        A document of elements with quoted attributes, text, comments and CDATA, after an
        optional XML declaration; no DTD, no processing instructions elsewhere, tags
        balanced, at most maxDepth elements deep.
    */
    inline bool isPlainXmlDocument (const juce::String& text, int maxDepth)
    {
        using namespace Detail;
        auto p = text.getCharPointer();
        skipSpace (p);

        if (p[0] == '<' && p[1] == '?')
            if (! skipPast (p, "?>"))
                return false;

        if (! skipMisc (p) || *p != '<')
            return false;

        std::vector<juce::String> open;

        for (;;)
        {
            // At a '<' that starts an element, an end tag, a comment or CDATA.
            if (p[1] == '/')
            {
                p += 2;
                const auto name = readName (p);
                skipSpace (p);

                if (open.empty() || name != open.back() || *p != '>')
                    return false;

                ++p;
                open.pop_back();

                if (open.empty())
                    break;
            }
            else if (p[1] == '!' && p[2] == '-' && p[3] == '-')
            {
                p += 4;

                if (! skipPast (p, "-->"))
                    return false;
            }
            else if (p[1] == '!'
                     && juce::CharacterFunctions::compareUpTo (p + 2, juce::CharPointer_ASCII ("[CDATA["), 7) == 0)
            {
                if (open.empty())
                    return false;

                p += 9;

                if (! skipPast (p, "]]>"))
                    return false;
            }
            else
            {
                ++p;
                const auto name = readName (p);

                if (name.isEmpty())
                    return false;

                for (;;)
                {
                    const bool spaced = juce::CharacterFunctions::isWhitespace (*p);
                    skipSpace (p);

                    if (*p == '/' || *p == '>' || ! spaced)
                        break;

                    if (readName (p).isEmpty())
                        return false;

                    skipSpace (p);

                    if (*p != '=')
                        return false;

                    ++p;
                    skipSpace (p);
                    const auto quote = *p;

                    if (quote != '"' && quote != '\'')
                        return false;

                    for (++p; *p != quote; ++p)
                        if (*p == 0 || *p == '<')
                            return false;

                    ++p;
                }

                if (p[0] == '/' && p[1] == '>')
                {
                    p += 2;

                    if (open.empty())
                        break;
                }
                else if (*p == '>')
                {
                    ++p;
                    open.push_back (name);

                    if ((int) open.size() > maxDepth)
                        return false;
                }
                else
                {
                    return false;
                }
            }

            // Text up to the next '<'.
            while (*p != '<')
                if (*p == 0)
                    return false;
                else
                    ++p;
        }

        return skipMisc (p) && p.isEmpty();
    }

    /**
        JSON nested at most maxDepth deep whose numbers have at most 18 digits before any
        fraction or exponent and at most 6 in an exponent (the framework's parser collects
        those in a 64-bit and a 32-bit integer). Whether the text is JSON at all is left to
        the parser.

        Strings are read as the framework's parser reads them: in double or in single quotes,
        closed only by their own kind of quote, a backslash taking the next character with it.
        Outside strings the parser takes every quote it reaches as the start of one, or stops.
        After a minus sign it takes the next character other than white space as a digit,
        whatever it is, so anything but a digit there is refused: a quote or bracket would be
        hidden from this count, and any other character would overflow the parser's integer.
        An empty property name is refused too; the writer never writes one.

        Text that is not well-formed UTF-8 is refused first. A character pointer steps over a
        broken sequence by the length its lead byte claims, while the parser's reading stops
        at the first byte that does not continue it, so the two would disagree on where a
        string ends, and a name this walk takes for text could reach the parser empty.
        JUCE 8's own UTF-8 check (8.0.12) lets such sequences through into a loaded file's
        text; JUCE 7.0.5's does not, but a String can be made from such bytes directly.
    */
    inline bool isShallowJsonWithSaneNumbers (const juce::String& text, int maxDepth) noexcept
    {
        if (! Detail::isWellFormedUtf8 (text))
            return false;

        const auto skipSpace = [] (juce::String::CharPointerType p) noexcept {
            Detail::skipSpace (p);
            return p;
        };

        int depth = 0;
        int digitRun = 0;
        juce::juce_wchar openQuote = 0;
        bool escaped = false, inNumber = false, inExponent = false, emptySoFar = false;

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;

            if (openQuote != 0)
            {
                if (escaped)
                {
                    escaped = false;
                }
                else if (c == '\\')
                {
                    escaped = true;
                }
                else if (c == openQuote)
                {
                    openQuote = 0;

                    // An empty name is no identifier; the parser asserts before it refuses it.
                    if (emptySoFar && *skipSpace (p + 1) == ':')
                        return false;
                }

                emptySoFar = false;
                continue;
            }

            if (juce::CharacterFunctions::isDigit (c))
            {
                if (! inNumber)
                    inNumber = true, inExponent = false, digitRun = 0;

                if (digitRun >= 0 && ++digitRun > (inExponent ? 6 : 18))
                    return false;

                continue;
            }

            if (c == '-')
            {
                const auto next = *skipSpace (p + 1);

                if (next < '0' || next > '9')
                    return false;
            }

            // Fraction digits are rounded into a double and cannot overflow; exponent digits
            // are counted afresh.
            if (inNumber && c == '.')
                digitRun = -1;
            else if (inNumber && (c == 'e' || c == 'E'))
                inExponent = true, digitRun = 0;
            else if (c != '-' && c != '+')
                inNumber = false;

            if (c == '"' || c == '\'')
                openQuote = c, emptySoFar = true;
            else if (c == '[' || c == '{')
            {
                if (++depth > maxDepth)
                    return false;
            }
            else if (c == ']' || c == '}')
                --depth;
        }

        return true;
    }
} // namespace TextChecks
