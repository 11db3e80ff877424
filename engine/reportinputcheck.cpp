// One pass over a stored report before it is parsed: size, characters,
// nesting depth and the length of each value.
//
// The nesting count mirrors the XML reader: an element opens a level only
// when its start tag ends in ">" outside quotes; comments, CDATA, processing
// instructions and DOCTYPE (with its bracketed internal subset) are skipped
// the way the reader skips them, so a "</" hidden in them never lowers the
// count. Where the two could differ the reader stops with a parse error.
#include "engine/reportinputcheck.h"

#include <cctype>

#include "result/reportxml.h"

namespace Quarvel
{

namespace
{

constexpr std::size_t npos = std::string::npos;

bool At(const std::string& text, std::size_t pos, const char* word)
{
    return text.compare(pos, std::char_traits<char>::length(word), word) == 0;
}

// Position after `end` found from `pos`; the text's size when it is missing.
std::size_t After(const std::string& text, std::size_t pos, const char* end)
{
    const std::size_t found = text.find(end, pos);
    return found == npos ? text.size() : found + std::char_traits<char>::length(end);
}

// Position after the '>' that closes a DOCTYPE whose name starts at `pos`.
std::size_t AfterDoctype(const std::string& text, std::size_t pos)
{
    while (pos < text.size() && text[pos] != '>')
    {
        if (text[pos++] != '[')
            continue;
        for (int depth = 1; depth > 0 && pos < text.size(); ++pos)
        {
            if (text[pos] == '[')
                ++depth;
            else if (text[pos] == ']')
                --depth;
        }
    }
    return pos + 1;
}

std::string TooLong(std::size_t at)
{
    return "value longer than " + std::to_string(kMaxReportValueBytes) + " bytes at byte " + std::to_string(at);
}

} // namespace

std::string CheckReportInput(const std::string& text)
{
    if (text.size() > kMaxReportBytes)
        return "file larger than " + std::to_string(kMaxReportBytes) + " bytes";
    const std::size_t bad = FindUnsafeXmlByte(text);
    if (bad != npos)
        return "no UTF-8 text or a character XML does not allow at byte " + std::to_string(bad);

    std::size_t depth = 0;
    std::size_t pos = 0;
    while (pos < text.size())
    {
        const std::size_t open = text.find('<', pos);
        if ((open == npos ? text.size() : open) - pos > kMaxReportValueBytes)
            return TooLong(pos);
        if (open == npos)
            break;
        pos = open + 1;

        if (At(text, pos, "!--"))
            pos = After(text, pos + 3, "-->");
        else if (At(text, pos, "![CDATA["))
        {
            pos = After(text, pos + 8, "]]>");
            if (pos - open > kMaxReportValueBytes)
                return TooLong(open);
        }
        else if (At(text, pos, "!DOCTYPE") && pos + 8 < text.size()
                 && std::isspace(static_cast<unsigned char>(text[pos + 8])))
            pos = AfterDoctype(text, pos + 9);
        else if (At(text, pos, "!"))
            pos = After(text, pos, ">");
        else if (At(text, pos, "?"))
            pos = After(text, pos, "?>");
        else if (At(text, pos, "/"))
        {
            depth = depth > 0 ? depth - 1 : 0;
            pos = After(text, pos, ">");
        }
        else
        {
            // A start tag: its end is the first '>' outside a quoted value.
            char quote = 0;
            std::size_t valueStart = 0;
            for (; pos < text.size(); ++pos)
            {
                const char c = text[pos];
                if (quote != 0)
                {
                    if (c != quote)
                        continue;
                    if (pos - valueStart > kMaxReportValueBytes)
                        return TooLong(valueStart);
                    quote = 0;
                }
                else if (c == '"' || c == '\'')
                {
                    quote = c;
                    valueStart = pos + 1;
                }
                else if (c == '>')
                    break;
            }
            if (quote != 0 && text.size() - valueStart > kMaxReportValueBytes)
                return TooLong(valueStart);
            if (pos >= text.size())
                break;
            const bool empty = text[pos - 1] == '/';
            ++pos;
            if (!empty && ++depth > kMaxReportDepth)
                return "elements nested deeper than " + std::to_string(kMaxReportDepth) + " levels";
        }
    }
    return std::string();
}

} // namespace Quarvel
