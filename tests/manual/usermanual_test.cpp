// The user manual as the window opens it: UserManual.pdf in the working
// folder, a complete PDF whose text holds every heading of its Markdown
// source, rendered rather than printed as Markdown, with each of its
// pictures drawn whole within the text and written anew when one changes;
// and the build's helper, which must never leave a half-written manual
// behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{

const char* const kManual = "UserManual.pdf";

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Output and exit code of a shell command; -1 when it could not be started.
int Shell(const std::string& command, std::string* output = nullptr)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, n);
    const int status = pclose(pipe);
    if (output != nullptr)
        *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Squeezed(const std::string& text)
{
    return std::regex_replace(text, std::regex("\\s+"), " ");
}

// The headings of the Markdown source, without their '#' and code marks.
std::vector<std::string> SourceHeadings()
{
    std::vector<std::string> headings;
    std::istringstream in(ReadFile(MANUAL_SOURCE));
    const std::regex heading("^#{1,6} +(.*\\S) *$");
    bool inFence = false;
    for (std::string line; std::getline(in, line);)
    {
        if (line.rfind("```", 0) == 0)
            inFence = !inFence;
        std::smatch match;
        if (!inFence && std::regex_match(line, match, heading))
            headings.push_back(std::regex_replace(match[1].str(), std::regex("`"), ""));
    }
    return headings;
}

// The pictures the Markdown source shows, outside code blocks, as named
// there (relative to its folder).
std::vector<std::string> SourcePictureNames()
{
    std::vector<std::string> names;
    std::istringstream in(ReadFile(MANUAL_SOURCE));
    const std::regex picture("!\\[[^\\]]*\\]\\(([^)]+)\\)");
    bool inFence = false;
    for (std::string line; std::getline(in, line);)
    {
        if (line.rfind("```", 0) == 0)
            inFence = !inFence;
        if (!inFence)
            for (auto it = std::sregex_iterator(line.begin(), line.end(), picture); it != std::sregex_iterator(); ++it)
                names.push_back((*it)[1].str());
    }
    return names;
}

std::size_t SourcePictures()
{
    return SourcePictureNames().size();
}

bool HavePdfImages()
{
    return Shell("command -v pdfimages >/dev/null 2>&1") == 0;
}

// The number of images in a PDF as pdfimages lists them (one a line after
// its two header lines).
std::size_t PdfImages(const fs::path& pdf)
{
    std::string listing;
    if (Shell("pdfimages -list '" + pdf.string() + "' 2>/dev/null", &listing) != 0)
        return 0;
    std::istringstream in(listing);
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);)
        ++lines;
    return lines > 2 ? lines - 2 : 0;
}

// What pdftohtml -xml says a PDF draws, in points from each page's top left
// corner: its pages, and the boxes of its text and of its images.
struct Box
{
    int page = 0;
    double top = 0;
    double left = 0;
    double width = 0;
    double height = 0;
    std::string what;
    double Right() const { return left + width; }
    double Bottom() const { return top + height; }
};

struct Layout
{
    double pageWidth = 0;
    double pageHeight = 0;
    std::vector<Box> texts;
    std::vector<Box> images;
};

struct TempFolder
{
    fs::path path;
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "quarvel-manual-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempFolder()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// The layout of a PDF as pdftohtml reads it (images written to a
// temporary folder and removed); empty when pdftohtml failed.
Layout PdfLayout(const fs::path& pdf)
{
    Layout layout;
    TempFolder folder;
    const fs::path xml = folder.path / "layout.xml";
    if (Shell("pdftohtml -xml -zoom 1 -noroundcoord -q '" + pdf.string() + "' '" + (folder.path / "layout").string() +
              "' 2>/dev/null") != 0)
        return layout;
    const std::string text = ReadFile(xml);
    const std::regex element("<(page|text|image) ([^>]*)>([^<]*)");
    const auto attribute = [](const std::string& attributes, const char* name) {
        std::smatch match;
        return std::regex_search(attributes, match, std::regex(std::string(" ?") + name + "=\"([-0-9.]+)\""))
                   ? std::stod(match[1].str())
                   : 0.0;
    };
    int page = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), element); it != std::sregex_iterator(); ++it)
    {
        const std::string kind = (*it)[1].str();
        const std::string attributes = " " + (*it)[2].str();
        if (kind == "page")
        {
            page = static_cast<int>(attribute(attributes, "number"));
            layout.pageWidth = attribute(attributes, "width");
            layout.pageHeight = attribute(attributes, "height");
            continue;
        }
        Box box{page, attribute(attributes, "top"), attribute(attributes, "left"), attribute(attributes, "width"),
                attribute(attributes, "height"), (*it)[3].str()};
        (kind == "text" ? layout.texts : layout.images).push_back(box);
    }
    return layout;
}

} // namespace

TEST(UserManual, IsACompletePdfInTheWorkingFolder)
{
    ASSERT_TRUE(fs::exists(kManual)) << "no " << kManual << " in " << fs::current_path();
    const std::string pdf = ReadFile(kManual);
    ASSERT_GT(pdf.size(), 20000u) << "too small for the manual";
    EXPECT_EQ(pdf.compare(0, 5, "%PDF-"), 0);
    EXPECT_NE(pdf.find("%%EOF", pdf.size() - 64), std::string::npos) << "the file ends before the PDF does";
    const std::regex page("/Type /Page[^s]");
    const std::ptrdiff_t pages = std::distance(std::sregex_iterator(pdf.begin(), pdf.end(), page), std::sregex_iterator());
    EXPECT_GE(pages, 4);
}

TEST(UserManual, TextHoldsEveryHeadingOfItsSourceRendered)
{
    if (Shell("command -v pdftotext >/dev/null 2>&1") != 0)
    {
        if (std::getenv("CI") != nullptr)
            FAIL() << "pdftotext (poppler-utils) is missing; scripts/install-deps.sh installs it";
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    }
    std::string text;
    ASSERT_EQ(Shell(std::string("pdftotext -enc UTF-8 ") + kManual + " - 2>/dev/null", &text), 0);
    text = Squeezed(text);

    const std::vector<std::string> headings = SourceHeadings();
    ASSERT_GE(headings.size(), 10u);
    for (const std::string& heading : headings)
        EXPECT_NE(text.find(Squeezed(heading)), std::string::npos) << "heading missing in the PDF: " << heading;

    // What a user must find in any version of the manual.
    for (const char* topic : {"Wiring the device", "Rights the program needs", "Granting them to the executable",
                              "setcap cap_net_raw,cap_net_admin,cap_sys_nice+ep", "Preferences: interface and cycle time",
                              "Importing the device's XDD", "Selecting tests", "Running tests",
                              "Answering confirmations", "Reading the results", "Test reports",
                              "Entering external results", "QuarvelSettings.xml", "TestLogging.txt"})
        EXPECT_NE(text.find(topic), std::string::npos) << "not in the PDF: " << topic;

    // Markdown laid out, not printed: no heading marks, no table rules.
    EXPECT_EQ(text.find("## "), std::string::npos);
    EXPECT_EQ(text.find("|---|"), std::string::npos);
}

TEST(UserManual, HoldsEveryPictureOfItsSource)
{
    if (!HavePdfImages())
    {
        if (std::getenv("CI") != nullptr)
            FAIL() << "pdfimages (poppler-utils) is missing; scripts/install-deps.sh installs it";
        GTEST_SKIP() << "pdfimages (poppler-utils) is not installed";
    }
    const std::size_t pictures = SourcePictures();
    ASSERT_GE(pictures, 1u);
    EXPECT_EQ(PdfImages(kManual), pictures);
}

// Each picture is drawn whole on its page and within the text's width: a
// wide screenshot is scaled down to the text, not drawn past it and cut at
// the page's edge. The text's area is read off the PDF itself: its left edge
// is where the text begins, its right edge as far from the page's right edge
// (the builder's margins are the same on both sides), its top and foot those
// of the text on any page (the page numbers included). Every line of text
// keeps within it too, code and tables included.
TEST(UserManual, DrawsEveryPictureWholeWithinTheText)
{
    if (Shell("command -v pdftohtml >/dev/null 2>&1") != 0)
    {
        if (std::getenv("CI") != nullptr)
            FAIL() << "pdftohtml (poppler-utils) is missing; scripts/install-deps.sh installs it";
        GTEST_SKIP() << "pdftohtml (poppler-utils) is not installed";
    }
    const Layout layout = PdfLayout(kManual);
    ASSERT_GT(layout.pageWidth, 500);
    ASSERT_GT(layout.pageHeight, 700);
    ASSERT_GT(layout.texts.size(), 100u);
    ASSERT_EQ(layout.images.size(), SourcePictures()) << "each picture drawn once";

    // The text's area, from the lines that lie on their page (a line of
    // another page may be put into a page's drawing and cut away there).
    double left = layout.pageWidth, top = layout.pageHeight, bottom = 0;
    std::vector<Box> onPage;
    for (const Box& text : layout.texts)
    {
        if (text.top < 0 || text.Bottom() > layout.pageHeight || text.left < 0 || text.Right() > layout.pageWidth)
            continue;
        onPage.push_back(text);
        left = std::min(left, text.left);
        top = std::min(top, text.top);
        bottom = std::max(bottom, text.Bottom());
    }
    const double right = layout.pageWidth - left;
    ASSERT_GT(left, 36) << "a margin of half an inch at least";
    ASSERT_LT(left, layout.pageWidth / 4);
    const double slack = 1; // pdftohtml's text boxes are a font's, not a glyph's
    for (const Box& text : onPage)
        EXPECT_LE(text.Right(), right + slack) << "page " << text.page << ": text past the text's width ("
                                               << text.Right() << " > " << right << " pt): " << text.what;

    for (const Box& image : layout.images)
    {
        SCOPED_TRACE("picture on page " + std::to_string(image.page) + " at (" + std::to_string(image.left) + ", " +
                     std::to_string(image.top) + "), " + std::to_string(image.width) + " x " +
                     std::to_string(image.height) + " pt");
        EXPECT_GE(image.left, left - slack);
        EXPECT_LE(image.Right(), right + slack) << "drawn past the text's width (" << right - left << " pt)";
        EXPECT_GE(image.top, top - slack);
        EXPECT_LE(image.Bottom(), bottom + slack) << "drawn past the page's foot";
        EXPECT_GT(image.width, 100) << "too small to read";
    }
}

// The build writes the PDF anew when a picture the manual names changes:
// each is an input of the build's rule for UserManual.pdf (read from Ninja's
// graph; other generators are not asked).
TEST(UserManual, IsRebuiltWhenAPictureItNamesChanges)
{
    if (std::string(BUILD_GENERATOR) != "Ninja")
        GTEST_SKIP() << "the build's graph is read through Ninja only, not " << BUILD_GENERATOR;
    std::string inputs;
    ASSERT_EQ(Shell(std::string("'") + BUILD_TOOL + "' -C '" + BUILD_FOLDER + "' -t query '" + BUILT_MANUAL +
                        "' 2>&1",
                    &inputs),
              0)
        << inputs;
    const std::string outputs = "\n  outputs:";
    inputs = inputs.substr(0, inputs.find(outputs));
    const std::vector<std::string> names = SourcePictureNames();
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names)
    {
        const fs::path picture = (fs::path(MANUAL_SOURCE).parent_path() / name).lexically_normal();
        EXPECT_NE(inputs.find("    " + picture.string() + "\n"), std::string::npos)
            << name << " (" << picture << ") is no input of " << BUILT_MANUAL << ":\n"
            << inputs;
    }
    EXPECT_NE(inputs.find(MANUAL_SOURCE), std::string::npos) << inputs;
}

// Whatever the helper is given, the target is either a whole PDF or absent,
// and no partial file is left beside it.
TEST(UserManual, BuilderWritesAWholePdfOrNothing)
{
    TempFolder folder;
    const fs::path plain = folder.path / "plain.md";
    const fs::path good = folder.path / "good.md";
    std::ofstream(plain) << "Only a paragraph, no heading.\n";
    std::ofstream(good) << "# Title\n\nSome text.\n\n## Part\n\n| a | b |\n|---|---|\n| 1 | 2 |\n";
    // Pictures are named relative to the text's folder, whatever folder the
    // helper runs in (here the test's, which holds no pictures).
    fs::create_directories(folder.path / "text" / "pictures");
    fs::copy_file(PICTURE, folder.path / "text" / "pictures" / "box.png");
    const fs::path pictured = folder.path / "text" / "pictured.md";
    const fs::path pictureMissing = folder.path / "text" / "missing-picture.md";
    std::ofstream(pictured) << "# Title\n\nThe box:\n\n![a box](pictures/box.png)\n";
    std::ofstream(pictureMissing) << "# Title\n\nThe box:\n\n![a box](pictures/gone.png)\n";

    struct Case
    {
        const char* name;
        fs::path source;
        bool written;
        std::size_t images;
    };
    const Case cases[] = {
        {"good", good, true, 0},
        {"with a picture", pictured, true, 1},
        {"picture missing", pictureMissing, false, 0},
        {"no heading", plain, false, 0},
        {"missing source", folder.path / "missing.md", false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path target = folder.path / "out.pdf";
        fs::remove(target);
        const int code = Shell(std::string("QT_QPA_PLATFORM=offscreen ") + MAKEMANUAL + " '" + c.source.string() +
                             "' '" + target.string() + "' 2>/dev/null");
        EXPECT_EQ(code == 0, c.written);
        EXPECT_EQ(fs::exists(target), c.written);
        EXPECT_FALSE(fs::exists(target.string() + ".part"));
        if (c.written)
        {
            EXPECT_EQ(ReadFile(target).compare(0, 5, "%PDF-"), 0);
            if (HavePdfImages())
            {
                EXPECT_EQ(PdfImages(target), c.images);
            }
        }
    }
}
