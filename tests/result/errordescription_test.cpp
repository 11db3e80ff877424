/*
 * Checks ErrorDescription. A description is built from a severity and either a catalogue entry or
 * two plain strings, SetArgument values are given, and the result is read through GetDescription,
 * GetDetails or ToHTML. The tests cover how brace-enclosed digit keys are filled, including unset,
 * repeated, self-referring and oversized arguments. They check that plain strings are never
 * expanded. They also check how the HTML row is coloured by severity and how its text is escaped
 * and joined.
 */
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "result/errordescription.h"

using namespace Quarvel;

namespace
{

// The argument pairs are applied in order, so a later pair for the same key overrides an earlier
// one.
struct ExpandCase
{
    const char* what;
    std::vector<std::pair<std::string, std::string>> args;
    std::string description;
};

// Each placeholder appears twice in the description. The details mix a leading-zero key, a plain
// digit key, a letter key, empty braces and doubled braces, to show which forms count as
// placeholders.
const ResultDescriptionFormatString kTwice("0x{20}/0x{21} and 0x{20}/0x{21}", "{03} {3} {a} {} {{5}}");

} // namespace

TEST(ErrorDescription, ExpandsPlaceholders)
{
    // An unset placeholder becomes "{argError}". A value that itself names a placeholder is
    // expanded again, so {20} set to "{21}" ends as the value of {21}. Keys that the text never
    // uses are ignored.
    const std::vector<ExpandCase> cases = {
        {"both set", {{"{20}", "1f98"}, {"{21}", "04"}}, "Reading object 0x1f98/0x04 failed."},
        {"one missing", {{"{20}", "1f98"}}, "Reading object 0x1f98/0x{argError} failed."},
        {"argument names another", {{"{20}", "{21}"}, {"{21}", "00"}}, "Reading object 0x00/0x00 failed."},
        {"set twice keeps the last", {{"{20}", "1"}, {"{20}", "2"}, {"{21}", "3"}}, "Reading object 0x2/0x3 failed."},
        {"unused keys", {{"{99}", "x"}, {"{20}", "a"}, {"{21}", "b"}}, "Reading object 0xa/0xb failed."},
    };
    for (const ExpandCase& c : cases)
    {
        // A fresh description for each case keeps arguments from one case out of the next.
        ErrorDescription d(FATAL, ERR_TC_3_2_6_T3_F1);
        for (const auto& a : c.args)
            d.SetArgument(a.first, a.second);
        EXPECT_EQ(d.GetDescription(), c.description) << c.what;
    }
}

TEST(ErrorDescription, ReplacesEveryOccurrenceAndOnlyDigitKeys)
{
    ErrorDescription d(INFO, kTwice);
    d.SetArgument("{20}", "1000");
    d.SetArgument("{21}", "00");
    d.SetArgument("{3}", "three");
    // Both occurrences of each key are replaced, not only the first.
    EXPECT_EQ(d.GetDescription(), "0x1000/0x00 and 0x1000/0x00");
    // Keys match as exact strings: "{03}" is not "{3}" and so becomes "{argError}". "{a}" and "{}"
    // are left alone, and inside "{{5}}" only the inner "{5}" is treated as a placeholder.
    EXPECT_EQ(d.GetDetails(), "{argError} three {a} {} {{argError}}");

    // An entry without placeholders comes back unchanged.
    ErrorDescription plain(WARN, ERR_TC_3_2_1_T2_F2);
    EXPECT_EQ(plain.GetDetails(), "CN shall respond to StatusRequest.");
}

// Arguments may come from the device: expansion must end whatever they hold.
TEST(ErrorDescription, HostileArgumentsEnd)
{
    // The cases are a value naming itself, two values naming each other, a value that multiplies
    // on every pass, a long prefix before self-references, and a key of 100000 digits. Any of
    // these could expand without end.
    const std::vector<std::pair<std::string, std::string>> hostile[] = {
        {{"{5}", "{5}"}},
        {{"{5}", "{6}"}, {"{6}", "{5}"}},
        {{"{5}", "{5}{5}{5}{5}"}},
        {{"{5}", std::string(5000, 'x') + "{5}{5}"}},
        {{"{5}", "{" + std::string(100000, '1') + "}"}},
    };
    for (const auto& args : hostile)
    {
        ErrorDescription d(FATAL, ERR_TC_3_2_1_T1_Fxs);
        for (const auto& a : args)
            d.SetArgument(a.first, a.second);
        // The run must end within two seconds. The output must stay within kMaxExpandedLength plus
        // room for the largest argument given here.
        const auto start = std::chrono::steady_clock::now();
        const std::string details = d.GetDetails();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_LE(details.size(), ErrorDescription::kMaxExpandedLength + 200000);
        // rfind with position 0 is a starts-with test: the text before the argument values must
        // still expand to its usual prefix.
        EXPECT_EQ(details.rfind("Value of field [{argError}] invalid.", 0), 0u);
    }
}

TEST(ErrorDescription, ExplicitTextsAreLiteral)
{
    // Descriptions built from two plain strings keep them literally, and SetArgument has no effect
    // on them.
    ErrorDescription d(WARN, "x{3}", "y{20}\nz");
    d.SetArgument("{3}", "three");
    EXPECT_EQ(d.GetDescription(), "x{3}");
    EXPECT_EQ(d.GetDetails(), "y{20}\nz");

    // A default-constructed description starts as FATAL with an empty description.
    ErrorDescription forReader;
    EXPECT_EQ(forReader.GetSeverity(), FATAL);
    EXPECT_EQ(forReader.GetDescription(), "");
}

TEST(ErrorDescription, HtmlRows)
{
    struct Case
    {
        int severity;
        const char* description;
        const char* details;
        const char* html;
    };
    // Description and details go into one cell, joined by "<br />", and each line feed inside them
    // also becomes "<br />". WARN is coloured orange, FATAL red and INFO green. Markup characters
    // are written as entities, and stray bytes or control characters become U+FFFD (EF BF BD).
    const Case cases[] = {
        {WARN, "a\nb", "c",
         "<tr>\n<td style=\"background-color:orange\">Severity: WARN</td>\n</tr>\n<tr>\n<td>a<br />b<br />c</td>\n"
         "</tr>\n"},
        {FATAL, "", "", "<tr>\n<td style=\"background-color:red\">Severity: FATAL</td>\n</tr>\n<tr>\n<td><br /></td>\n</tr>\n"},
        {INFO, "i", "", "<tr>\n<td style=\"background-color:green\">Severity: INFO</td>\n</tr>\n<tr>\n<td>i<br /></td>\n</tr>\n"},
        {7, "s", "t", "<tr>\n<td style=\"background-color:</td>\n</tr>\n<tr>\n<td>s<br />t</td>\n</tr>\n"},
        // Device or report texts never reach the page as mark-up.
        {FATAL, "<b>\"x\" & y</b>", "<script>\n</script>",
         "<tr>\n<td style=\"background-color:red\">Severity: FATAL</td>\n</tr>\n<tr>\n"
         "<td>&lt;b&gt;&quot;x&quot; &amp; y&lt;/b&gt;<br />&lt;script&gt;<br />&lt;/script&gt;</td>\n</tr>\n"},
        {FATAL, "it's", "bad \xC3 byte\x01",
         "<tr>\n<td style=\"background-color:red\">Severity: FATAL</td>\n</tr>\n<tr>\n"
         "<td>it&#39;s<br />bad \xEF\xBF\xBD byte\xEF\xBF\xBD</td>\n</tr>\n"},
    };
    for (const Case& c : cases)
    {
        // The int is cast so that severities outside the named ones can also be passed in.
        ErrorDescription d(static_cast<Severity>(c.severity), c.description, c.details);
        std::ostringstream out;
        // ToHTML returns true for each of these rows.
        EXPECT_TRUE(d.ToHTML(out));
        EXPECT_EQ(out.str(), c.html) << c.description;
    }
}

// Arguments are expanded first and the whole text is escaped afterwards, so a tag set through
// SetArgument reaches the page only as escaped text.
TEST(ErrorDescription, EscapesExpandedArgumentsInHtml)
{
    ErrorDescription d(FATAL, ERR_TC_3_2_1_T1_Fxs);
    d.SetArgument("{0}", "hostname");
    d.SetArgument("{5}", "<img src=x onerror=alert(1)>");
    d.SetArgument("{6}", "1-cafe");
    std::ostringstream out;
    d.ToHTML(out);
    EXPECT_EQ(out.str().find("<img"), std::string::npos);
    // {5} and {6} fill the actual and expected lines of the details, which appear here joined by
    // "<br />".
    EXPECT_NE(out.str().find("Actual value: &lt;img src=x onerror=alert(1)&gt;<br />Expected value: 1-cafe"),
              std::string::npos);
}
