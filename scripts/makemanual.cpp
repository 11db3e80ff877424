// Turns the user manual's Markdown text into the PDF that Help > UserManual
// opens; the build runs it on every change of the text:
//   QT_QPA_PLATFORM=offscreen makemanual usermanual.md UserManual.pdf
//
// Qt's own PDF writer lays the text out, so the build needs no typesetting
// tool and no network. The PDF is written under a temporary name and renamed
// only when it is complete, so a failed build never leaves a half-written
// manual where the program looks for it.
#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QTextTable>
#include <QUrl>

#include <cstdio>

namespace
{

// A4 portrait.
constexpr qreal kPageWidthMm = 210;
constexpr qreal kSideMarginMm = 20;

int Fail(const char* what, const QString& path)
{
    std::fprintf(stderr, "makemanual: %s: %s\n", what, qPrintable(path));
    return 1;
}

// Gives the headings room and the code its monospace font and a grey band;
// returns the number of headings. The Markdown reader marks code with the
// platform's fixed font, which is no fixed font at all off screen, so code is
// recognised by the font family the reader set on it.
int Style(QTextDocument& document)
{
    QTextCharFormat mono;
    mono.setFontFamily(QStringLiteral("DejaVu Sans Mono"));
    mono.setFontFixedPitch(true);
    mono.setFontPointSize(9);

    int headings = 0;
    QTextCursor cursor(&document);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    {
        QTextBlockFormat format = block.blockFormat();
        if (format.headingLevel() > 0)
        {
            ++headings;
            format.setTopMargin(format.headingLevel() <= 2 ? 14 : 8);
            format.setBottomMargin(4);
            cursor.setPosition(block.position());
            cursor.setBlockFormat(format);
        }
        if (format.hasProperty(QTextFormat::BlockCodeLanguage))
        {
            format.setBackground(QColor(0xf0, 0xf0, 0xf0));
            format.setNonBreakableLines(true);
            cursor.setPosition(block.position());
            cursor.setBlockFormat(format);
        }
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
        {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().hasProperty(QTextFormat::FontFamily))
                continue;
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.mergeCharFormat(mono);
        }
    }
    for (QTextFrame* frame : document.rootFrame()->childFrames())
    {
        if (auto* table = qobject_cast<QTextTable*>(frame))
        {
            QTextTableFormat format = table->format();
            format.setCellPadding(3);
            format.setCellSpacing(0);
            format.setBorderCollapse(true);
            table->setFormat(format);
        }
    }
    return headings;
}

// Loads every picture the text names, relative to the manual's own folder,
// into the document. Left to the document, a relative name is looked up from
// the working folder, so the manual had its picture only when built from one
// particular folder. A picture that cannot be read fails the build, so a
// manual never goes out without it. Returns the name that failed, or an
// empty text.
// A picture wider than the text is shown scaled down to its width.
QString LoadPictures(QTextDocument& document, const QString& folder, qreal textWidth)
{
    QTextCursor cursor(&document);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
        {
            const QTextFragment fragment = it.fragment();
            QTextImageFormat format = fragment.charFormat().toImageFormat();
            if (!format.isValid())
                continue;
            const QString name = format.name();
            const QUrl url(name);
            const QString path = url.isLocalFile() ? url.toLocalFile()
                                 : QFileInfo(name).isAbsolute() ? name
                                                               : folder + QStringLiteral("/") + name;
            QImage picture(path);
            if (picture.isNull())
                return path;
            document.addResource(QTextDocument::ImageResource, url, picture);
            if (picture.width() > textWidth)
            {
                format.setWidth(textWidth);
                format.setHeight(textWidth * picture.height() / picture.width());
                cursor.setPosition(fragment.position());
                cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
                cursor.setCharFormat(format);
            }
        }
    }
    return QString();
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: makemanual <manual.md> <output.pdf>\n");
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    const QString target = QString::fromLocal8Bit(argv[2]);

    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        return Fail("cannot read", source);
    const QString text = QString::fromUtf8(input.readAll());

    QTextDocument document;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10);
    // No ligatures: a word copied or searched in the PDF stays the word.
    font.setStyleStrategy(QFont::PreferNoShaping);
    document.setDefaultFont(font);
    document.setMarkdown(text, QTextDocument::MarkdownDialectGitHub);
    // The text is laid out on the page's width at 96 units an inch.
    const qreal textWidth = (kPageWidthMm - 2 * kSideMarginMm) / 25.4 * 96 - 2 * document.documentMargin();
    const QString missingPicture = LoadPictures(document, QFileInfo(source).absolutePath(), textWidth);
    if (!missingPicture.isEmpty())
        return Fail("cannot read picture", missingPicture);
    // A text without a single heading was not read as Markdown (or is empty):
    // a manual without its structure is no manual.
    if (Style(document) == 0)
        return Fail("no headings found", source);

    const QString partial = target + QStringLiteral(".part");
    QFile::remove(partial);
    {
        QPdfWriter writer(partial);
        writer.setTitle(QStringLiteral("Quarvel User Manual"));
        writer.setCreator(QStringLiteral("Quarvel"));
        writer.setResolution(300);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(kSideMarginMm, 18, kSideMarginMm, 18), QPageLayout::Millimeter));
        document.print(&writer);
    }

    QFile written(partial);
    if (!written.exists() || written.size() == 0)
        return Fail("nothing written", partial);
    QFile::remove(target);
    if (!written.rename(target))
        return Fail("cannot rename to", target);
    return 0;
}
