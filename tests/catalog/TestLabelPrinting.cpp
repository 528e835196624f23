/*
 * Checks product labels on three levels: drawn straight to an image, written to a PDF, and sent
 * through a print spooler. The helpers in the unnamed namespace turn a page into evidence:
 * renderPage rasterises it, readCode39 scans the raster, pdfText extracts its words and
 * firstInkRow finds where drawing begins. Expected barcodes come from the same jobs that were
 * printed, so page order and bar content are checked together. The view is stateful: rectForPage
 * selects the page that the following draw paints. The spooler test is skipped where CUPS cannot
 * start.
 */
#include "LabelOutput.h"

#include "catalog/Code39.h"
#include "catalog/ProductLabelPaperView.h"
#include "catalog/ProductLabelPrinter.h"
#include "printing/PrintTypes.h"
#include "support/PrivateCups.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>

#include <gtest/gtest.h>

namespace {

using Job = ProductLabelPaperView::Job;

// The price is the same for every job, and the members after the code keep their defaults; a test
// that wants parts hidden changes the show flags on the returned copy.
Job job(const QString& name, const QString& sku, const QString& code)
{
    return Job{name, sku, QStringLiteral("$12.50"), code};
}

// The Code 39 texts ZXing reads on an image.
QStringList readCode39(const QImage& image)
{
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    // The view borrows the pixels, so gray has to outlive the read. The row stride is passed
    // because QImage pads rows to four bytes: a row 1181 pixels wide takes 1184 bytes, and without
    // the stride each row would be read shifted.
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                int(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::Code39);
    hints.setTryHarder(true);
    QStringList out;
    // ReadBarcode returns a single result, so the list holds one text or is empty. An unreadable
    // page therefore fails the callers' comparison with a one-element list.
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (result.isValid())
        out << QString::fromStdWString(result.text());
    return out;
}

QImage renderPage(QPdfDocument& pdf, int page)
{
    const QSizeF points = pdf.pagePointSize(page);
    // 600 dpi: a module of under a point still spans several pixels.
    QImage image = pdf.render(page, (points * 600.0 / 72.0).toSize());
    // The rendered page can have transparent areas, which could turn dark in the grayscale
    // conversion; painting it over white gives the bars a light background.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter(&flat).drawImage(0, 0, image);
    return flat;
}

// Pages count from 1 here, as pdftotext expects, while QPdfDocument counts from 0. The final "-"
// sends the text to standard output. If the tool does not start, the result is an empty string.
QString pdfText(const QString& path, int page)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                                QString::number(page), path, QStringLiteral("-")});
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The topmost row of a label drawn 10 px per point that holds a dark pixel.
int firstInkRow(const ProductLabelPaperView& view)
{
    // A 50 x 30 mm label is about 141.7 x 85.0 pt, so the image is about 1417 x 850 pixels and a
    // row number divided by 10 is a distance in points. What gets drawn is the page last chosen
    // with rectForPage.
    QImage image((view.pageSize() * 10).toSize(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(10, 10);
    view.draw(painter);
    painter.end();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                return y;
    // No dark pixel anywhere means a blank label; row 0 is a valid hit, so callers test for >= 0.
    return -1;
}

} // namespace

TEST(LabelDocument, PagesAndOutOfRangeDrawing)
{
    // A view without jobs still reports one page, which is drawn blank.
    ProductLabelPaperView empty({}, paperSize(PrintPaperKind::label50x30));
    EXPECT_EQ(empty.pageCount(), 1);
    EXPECT_EQ(empty.rectForPage(1), QRectF(QPointF(0, 0), paperSize(PrintPaperKind::label50x30)));
    EXPECT_EQ(empty.drawingPage(), 1);

    ProductLabelPaperView two({job(QStringLiteral("A"), QStringLiteral("A1"), QStringLiteral("A1")),
                               job(QStringLiteral("B"), QStringLiteral("B1"), QStringLiteral("B1"))},
                              paperSize(PrintPaperKind::label50x30));
    EXPECT_EQ(two.pageCount(), 2);
    // Pages are numbered from 1, so 0 and 3 lie just outside a two-label view. The centre pixel
    // staying red shows that draw paints nothing there, not even a white background.
    for (int page : {0, 3}) {
        SCOPED_TRACE(page);
        QImage image(200, 120, QImage::Format_RGB32);
        image.fill(Qt::red);
        QPainter painter(&image);
        two.rectForPage(page);
        two.draw(painter);
        painter.end();
        EXPECT_EQ(image.pixelColor(100, 60), QColor(Qt::red));
    }
    two.rectForPage(2);
    EXPECT_EQ(two.drawingPage(), 2);
    EXPECT_GE(firstInkRow(two), 0);

    empty.rectForPage(1);
    EXPECT_EQ(firstInkRow(empty), -1);
}

// With only the barcode on, the bars start at the top inset (3 pt).
TEST(LabelDocument, BarsAloneStartThreePointsDown)
{
    Job barsOnly = job(QStringLiteral("Funda"), QStringLiteral("FUN-1"), QStringLiteral("FUN-1"));
    barsOnly.showName = barsOnly.showSKU = barsOnly.showPrice = false;
    ProductLabelPaperView view({barsOnly}, paperSize(PrintPaperKind::label50x30));
    view.rectForPage(1);
    // 3 pt at 10 pixels per point is row 30.
    EXPECT_EQ(firstInkRow(view), 30);
}

// Every page is one label at the paper's size, in order; the bars of every
// page read back to their payload; a long name is cut on one line.
TEST(LabelDocument, PdfHasOnePageALabelAtThePapersSizeWithReadableBars)
{
    struct Case {
        PrintPaperKind paper;
        bool landscape;
    };
    const Case cases[] = {{PrintPaperKind::label50x30, true}, {PrintPaperKind::label100x150, false}};
    // These are the 43 characters Code 39 can encode, split below into 20 and 23 so that two
    // labels cover the whole set.
    const QString everyCharacter = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%");
    const QList<Job> jobs = {
        job(QStringLiteral("Cargador USB-C 20 W de carga rápida con cable trenzado de dos metros"),
            QStringLiteral("cg-20w"), Code39::payload(QStringLiteral("cg-20w"), 5)),
        job(QStringLiteral("Funda"), QStringLiteral("SIN-SKU"), Code39::payload(QString(), 42)),
        job(QStringLiteral("Mica"), QStringLiteral("straße"), Code39::payload(QStringLiteral("straße"), 7)),
        job(QStringLiteral("Todos"), everyCharacter.left(20), everyCharacter.left(20)),
        job(QStringLiteral("Resto"), everyCharacter.mid(20), everyCharacter.mid(20)),
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.paper).toStdString());
        const QString path = dir.filePath(rawValue(c.paper) + QStringLiteral(".pdf"));
        // Holds the last progress value; ending at 5 shows that the callback reached the final
        // label.
        int reported = 0;
        ASSERT_TRUE(ProductLabelPrinter::writePdf(jobs, paperSize(c.paper), path,
                                                  [&](int done, int total) {
                                                      EXPECT_EQ(total, 5);
                                                      reported = done;
                                                  }));
        EXPECT_EQ(reported, 5);
        QPdfDocument pdf;
        ASSERT_EQ(pdf.load(path), QPdfDocument::Error::None);
        ASSERT_EQ(pdf.pageCount(), jobs.size());
        const QSizeF expected = paperSize(c.paper);
        for (int page = 0; page < pdf.pageCount(); ++page) {
            SCOPED_TRACE(page);
            const QSizeF size = pdf.pagePointSize(page);
            EXPECT_NEAR(size.width(), expected.width(), 1.0);
            EXPECT_NEAR(size.height(), expected.height(), 1.0);
            EXPECT_EQ(size.width() >= size.height(), c.landscape);
            EXPECT_EQ(readCode39(renderPage(pdf, page)), QStringList{jobs.at(page).code});
        }
        const QString first = pdfText(path, 1);
        EXPECT_TRUE(first.contains(QStringLiteral("Cargador USB-C"))) << first.toStdString();
        // U+2026 is the ellipsis that replaces the cut tail, so the name's last word, "metros",
        // must be absent.
        EXPECT_TRUE(first.contains(QChar(0x2026))) << first.toStdString();
        EXPECT_FALSE(first.contains(QStringLiteral("metros")));
        // Page 2 is the job with an empty SKU and id 42, whose payload falls back to the id.
        EXPECT_TRUE(pdfText(path, 2).contains(QStringLiteral("ID42")));
    }
    // With no jobs, writePdf reports failure instead of success with an empty document.
    EXPECT_FALSE(ProductLabelPrinter::writePdf({}, paperSize(PrintPaperKind::label50x30), dir.filePath("none.pdf")));
}

TEST(LabelPrinter, LpArgumentsNameOnlyAnExistingQueue)
{
    const QStringList args =
        ProductLabelPrinter::lpArguments(PrintPaperKind::label50x30, QStringLiteral("NoSuchPrinter"), "/x/l.pdf");
    // An unknown queue leaves out the destination option altogether, while the title, media size
    // and file stay.
    EXPECT_EQ(args, (QStringList{"-t", "Etiquetas OrbelPos", "-o", "media=Custom.50x30mm", "/x/l.pdf"}));
}

// Through a private CUPS scheduler to its PDF queue: lp takes one job of
// one page per label at the label's size, and every barcode scans.
TEST(LabelPrinter, PrintsEveryLabelThroughTheSpooler)
{
    PrivateCups cups;
    if (!cups.start())
        GTEST_SKIP() << "CUPS could not be started here: " << cups.skipReason().toStdString();
    // The same title that lpArguments passes with -t; the test goes no further unless the lock is
    // held.
    const PdfTitleLock title(QStringLiteral("Etiquetas OrbelPos"));
    ASSERT_TRUE(title.held());
    QList<Job> jobs;
    // Two identical jobs must come out as two pages, not be merged into one.
    for (int copy = 0; copy < 2; ++copy)
        jobs << job(QStringLiteral("Funda"), QStringLiteral("FUN-77"), QStringLiteral("FUN-77"));
    jobs << job(QStringLiteral("Mica"), QStringLiteral("SIN-SKU"), QStringLiteral("ID9"));

    // Empty until the callback runs, which keeps "no answer yet" apart from "refused".
    std::optional<bool> accepted;
    ProductLabelPrinter::run(jobs, PrintPaperKind::label50x30, QStringLiteral("TestPDF"),
                             [&](const PrintOutcome& outcome) { accepted = outcome.printed; });
    ASSERT_TRUE(waitUntil([&] { return accepted.has_value(); }, 60000));
    ASSERT_TRUE(*accepted);

    const QString printed = cattest::takePrintedLabels(3);
    ASSERT_FALSE(printed.isEmpty());
    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(printed), QPdfDocument::Error::None);
    ASSERT_EQ(pdf.pageCount(), 3);
    const QSizeF label = paperSize(PrintPaperKind::label50x30);
    const QStringList codes{QStringLiteral("FUN-77"), QStringLiteral("FUN-77"), QStringLiteral("ID9")};
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        const QSizeF size = pdf.pagePointSize(page);
        // The queue may turn the page, so the longer side is compared with the label's width
        // (about 141.7 pt) and the shorter with its height (about 85.0 pt).
        EXPECT_NEAR(std::max(size.width(), size.height()), label.width(), 1.5);
        EXPECT_NEAR(std::min(size.width(), size.height()), label.height(), 1.5);
        EXPECT_EQ(readCode39(renderPage(pdf, page)), QStringList{codes.at(page)});
    }
    pdf.close();
    QFile::remove(printed);

    std::optional<bool> none;
    ProductLabelPrinter::run({}, PrintPaperKind::label50x30, {}, [&](const PrintOutcome& outcome) { none = outcome.printed; });
    // Nothing waits between run and this check, so for an empty list the callback has to report
    // false before run returns.
    EXPECT_EQ(none, std::optional<bool>(false));
}
