// The user manual as the window opens it: UserManual.pdf in the working
// folder, a complete PDF whose text holds every heading of its Markdown
// source, rendered rather than printed as Markdown; and the build's helper,
// which must never leave a half-written manual behind.
#include <gtest/gtest.h>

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

// The pictures the Markdown source shows, outside code blocks.
std::size_t SourcePictures()
{
    std::size_t pictures = 0;
    std::istringstream in(ReadFile(MANUAL_SOURCE));
    const std::regex picture("!\\[[^\\]]*\\]\\([^)]+\\)");
    bool inFence = false;
    for (std::string line; std::getline(in, line);)
    {
        if (line.rfind("```", 0) == 0)
            inFence = !inFence;
        if (!inFence)
            pictures += std::distance(std::sregex_iterator(line.begin(), line.end(), picture), std::sregex_iterator());
    }
    return pictures;
}

bool HavePdfImages()
{
    return Shell("command -v pdfimages >/dev/null 2>&1") == 0;
}

struct PdfImage
{
    double widthPixels = 0;
    double xPpi = 0;
};

// The images of a PDF as pdfimages lists them (after its two header lines:
// page, num, type, width, height, color, comp, bpc, enc, interp, object, ID,
// x-ppi, ...).
std::vector<PdfImage> PdfImageList(const fs::path& pdf)
{
    std::vector<PdfImage> images;
    std::string listing;
    if (Shell("pdfimages -list '" + pdf.string() + "' 2>/dev/null", &listing) != 0)
        return images;
    std::istringstream in(listing);
    std::string line;
    for (int header = 0; header < 2 && std::getline(in, line); ++header)
    {
    }
    while (std::getline(in, line))
    {
        std::istringstream fields(line);
        std::vector<std::string> field{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
        if (field.size() < 13)
            continue;
        images.push_back({std::stod(field[3]), std::stod(field[12])});
    }
    return images;
}

std::size_t PdfImages(const fs::path& pdf)
{
    return PdfImageList(pdf).size();
}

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
    const std::vector<PdfImage> images = PdfImageList(kManual);
    EXPECT_EQ(images.size(), pictures);
    // Each fits the text's width (A4 less two margins of 20 mm): a wide
    // screenshot is scaled down, not cut off at the page's edge.
    const double textWidthInches = (210.0 - 2 * 20) / 25.4;
    for (const PdfImage& image : images)
        EXPECT_LE(image.widthPixels / image.xPpi, textWidthInches + 0.05) << image.widthPixels << " pixels";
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
