// Turns the user manual's Markdown text into the PDF that Help > UserManual
// opens; the build runs it on every change of the text or of a picture it
// names:
//   QT_QPA_PLATFORM=offscreen makemanual usermanual.md UserManual.pdf
//
// Qt's own PDF writer lays the text out, so the build needs no typesetting
// tool and no network. The PDF is written under a temporary name and renamed
// only when it is complete, so a failed build never leaves a half-written
// manual where the program looks for it.
#include <QAbstractTextDocumentLayout>
#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{

// A4 portrait; the text is the page less these margins, its pictures
// included.
constexpr qreal kSideMarginMm = 25;
constexpr qreal kTopBottomMarginMm = 20;
constexpr int kResolution = 300;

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
// A picture wider than the text is drawn at the text's width, one taller
// than a page at the page's height: a picture is never cut. Sizes are in the
// document's units, 96 to an inch (a picture's pixel counts one).
QString LoadPictures(QTextDocument& document, const QString& folder, const QSizeF& fit)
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
            picture.setDevicePixelRatio(1);
            document.addResource(QTextDocument::ImageResource, url, picture);
            const qreal scale = std::min({1.0, fit.width() / picture.width(), fit.height() / picture.height()});
            // Whole units: the layout rounds a picture's size to them.
            format.setWidth(std::floor(picture.width() * scale));
            format.setHeight(std::floor(picture.height() * scale));
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(format);
        }
    }
    return QString();
}

// Lays the document out on the writer's pages and draws them, each with its
// number at the foot of the text. The layout is the document's own and its
// geometry this program's: QTextDocument::print() adds margins of its own
// inside the page's, and the manual's pictures were scaled to a width that
// was not the text's.
bool Draw(QTextDocument& document, QPdfWriter& writer, qreal footer)
{
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    // A screenshot stays a screenshot: no JPEG smear over its text.
    painter.setRenderHint(QPainter::LosslessImageRendering);
    const QSizeF body = document.pageSize();
    // Nothing is cut at the text's side: what a line holds is drawn even
    // past it (the manual's test asks that nothing is).
    const qreal side = writer.pageLayout().marginsPixels(writer.resolution()).left();
    for (int page = 0; page < document.pageCount(); ++page)
    {
        if (page > 0 && !writer.newPage())
            return false;
        const QRectF view(-side, page * body.height(), body.width() + 2 * side, body.height());
        painter.save();
        painter.translate(0, -view.top());
        painter.setClipRect(view);
        QAbstractTextDocumentLayout::PaintContext context;
        // A line starting right at the page's foot (or ending right at its
        // top) is the next (the last) page's: the layout asks for an overlap.
        context.clip = view.adjusted(0, 1, 0, -1);
        context.palette.setColor(QPalette::Text, Qt::black);
        document.documentLayout()->draw(&painter, context);
        painter.restore();
        painter.setFont(document.defaultFont());
        painter.setPen(Qt::black);
        painter.drawText(QRectF(0, body.height(), body.width(), footer), Qt::AlignRight | Qt::AlignBottom,
                         QString::number(page + 1));
    }
    return painter.end();
}

} // namespace

int main(int argc, char** argv)
{
    // Pictures and lengths in the document count 96 to an inch, whatever
    // screen (or none) the platform reports.
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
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

    const QString partial = target + QStringLiteral(".part");
    QFile::remove(partial);
    bool drawn = false;
    {
        QPdfWriter writer(partial);
        writer.setTitle(QStringLiteral("Quarvel User Manual"));
        writer.setCreator(QStringLiteral("Quarvel"));
        writer.setResolution(kResolution);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(kSideMarginMm, kTopBottomMarginMm, kSideMarginMm, kTopBottomMarginMm),
                                         QPageLayout::Millimeter));

        QTextDocument document;
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(10);
        // No ligatures: a word copied or searched in the PDF stays the word.
        font.setStyleStrategy(QFont::PreferNoShaping);
        document.setDefaultFont(font);
        document.setMarkdown(text, QTextDocument::MarkdownDialectGitHub);
        // A text without a single heading was not read as Markdown (or is
        // empty): a manual without its structure is no manual.
        if (Style(document) == 0)
            return Fail("no headings found", source);

        // The text fills the page within its margins, less a foot for the
        // page number; the layout counts in the writer's pixels.
        document.setDocumentMargin(0);
        document.documentLayout()->setPaintDevice(&writer);
        const qreal footer = 2 * QFontMetricsF(font, &writer).height();
        const QSizeF body(writer.width(), writer.height() - footer);
        // The same in the document's units, for the pictures, less a line
        // above and below one as tall as a page.
        const qreal toDocument = 96.0 / kResolution;
        const QSizeF fit(body.width() * toDocument, (body.height() - footer) * toDocument);
        const QString missingPicture = LoadPictures(document, QFileInfo(source).absolutePath(), fit);
        if (!missingPicture.isEmpty())
            return Fail("cannot read picture", missingPicture);
        document.setPageSize(body);
        drawn = Draw(document, writer, footer);
    }

    QFile written(partial);
    if (!drawn || !written.exists() || written.size() == 0)
    {
        written.remove();
        return Fail("nothing written", partial);
    }
    QFile::remove(target);
    if (!written.rename(target))
        return Fail("cannot rename to", target);
    return 0;
}
