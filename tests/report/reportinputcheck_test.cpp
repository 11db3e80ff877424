// The check a stored report passes before the XML reader sees it: nesting is
// counted the way the reader descends, whatever hides a closing tag.
#include <gtest/gtest.h>

#include "engine/reportinputcheck.h"

using namespace Quarvel;

namespace
{

// Builds levels opening tags, each followed by between, then levels closing tags; Nested(2, "x")
// gives "<a>x<a>x</a></a>", two levels deep, so between is where a case hides text inside every
// level.
std::string Nested(std::size_t levels, const std::string& between = "")
{
    std::string text;
    for (std::size_t i = 0; i < levels; ++i)
        text += "<a>" + between;
    for (std::size_t i = 0; i < levels; ++i)
        text += "</a>";
    return text;
}

} // namespace

TEST(ReportInputCheck, Table)
{
    // deep and longValue are only fragments of the refusal text; a case passes when the refusal
    // contains its fragment anywhere.
    const std::string deep = "elements nested deeper than 100 levels";
    const std::string longValue = "value longer than 1048576 bytes";
    // Ten thousand self-closing siblings under one root stay two levels deep, so each "/>" must
    // end its element rather than add to the count.
    std::string siblings = "<r>";
    for (int i = 0; i < 10000; ++i)
        siblings += "<e a=\"1\"/>";
    siblings += "</r>";

    struct Case
    {
        const char* what;
        std::string text;
        std::string refusal; // empty: accepted
    };
    // 100 levels pass and 101 are refused. Every hiding case uses 101 levels, so a disguised </a>
    // that lowered the count would let it pass and fail the case. Byte offsets count from zero: in
    // "<a v=\"\xC3\x28\"/>" the six bytes before the bad sequence put it at byte 6.
    const Case cases[] = {
        {"empty", "", ""},
        {"plain report", "<?xml version=\"1.0\"?>\n<!-- c --><R a='1' b=\"x>y\"><T/></R>", ""},
        {"100 levels", Nested(100), ""},
        {"101 levels", Nested(101), deep},
        {"many empty siblings", siblings, ""},
        // Closing tags the reader never sees as such must not lower the count.
        {"in comments", Nested(101, "<!-- </a></a> -->"), deep},
        {"in CDATA", Nested(101, "<![CDATA[</a></a>]]>"), deep},
        {"in instructions", Nested(101, "<?pi </a></a>?>"), deep},
        {"in a DOCTYPE subset", Nested(101, "<!DOCTYPE x [ <!ENTITY e '</a></a>'> ]>"), deep},
        {"in other declarations", Nested(101, "<!X </a>"), deep},
        {"in quoted values", Nested(101, "<b v=\"/></a>\"></b>"), deep},
        {"text like a tag end", Nested(101, "/>"), deep},
        {"stray closing tags", "</x></x></x>" + Nested(101), deep},
        {"value of 1 MiB", "<a v=\"" + std::string(kMaxReportValueBytes, 'x') + "\"/>", ""},
        {"longer value", "<a v='" + std::string(kMaxReportValueBytes + 1, 'x') + "'/>", longValue},
        {"unterminated value", "<a v='" + std::string(kMaxReportValueBytes + 1, 'x'), longValue},
        {"longer text", "<a>" + std::string(kMaxReportValueBytes + 1, 'x') + "</a>", longValue},
        {"longer CDATA", "<a><![CDATA[" + std::string(kMaxReportValueBytes, 'x') + "]]></a>", longValue},
        {"invalid UTF-8", "<a v=\"\xC3\x28\"/>", "at byte 6"},
        {"overlong UTF-8", "<a>\xC0\xAF</a>", "at byte 3"},
        {"NUL byte", std::string("<a>\0</a>", 8), "at byte 3"},
        {"control character", "<a>\x01</a>", "at byte 3"},
        {"valid UTF-8", "<a v=\"\xE2\x82\xAC \xF0\x9F\x98\x80\">\xC3\xA9</a>", ""},
        {"too large", std::string(kMaxReportBytes + 1, ' '), "file larger than 67108864 bytes"},
    };
    for (const Case& c : cases)
    {
        // An accepted case needs an exactly empty refusal; a refused one needs its fragment
        // somewhere in the text, which is printed when the check fails.
        const std::string refusal = CheckReportInput(c.text);
        if (c.refusal.empty())
            EXPECT_EQ(refusal, "") << c.what;
        else
            EXPECT_NE(refusal.find(c.refusal), std::string::npos) << c.what << ": " << refusal;
    }
}
