// The hardware circuit window: the diagram's size, format and margins,
// the page-fitting rule of "print", and printing with and without a
// default printer.
#include "core/state.h"
#include "dialogs/circuitdiagram.h"
#include "dialogs/form7.h"
#include "dialogs/pageprint.h"
#include "support/dialogdriver.h"
#include "support/fixtures.h"
#include "window/form1.h"
#include "window/forms.h"

#include <QFileInfo>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class CircuitTest : public QObject {
    Q_OBJECT
private slots:
    // Each case gets a new program fixture, which cleanup() destroys, so no window or message is
    // carried over between cases.
    void init() { program_ = std::make_unique<ProgramFixture>(); }
    void cleanup() { program_.reset(); }

    void diagramIsBlackOnWhiteWithinItsMargins()
    {
        const QImage diagram = circuitDiagram();
        QCOMPARE(diagram.size(), QSize(779, 525));
        QCOMPARE(diagram.format(), QImage::Format_Mono);

        // The smallest rectangle that holds every black pixel, built by uniting 1x1 rectangles.
        QRect ink;
        for (int y = 0; y < diagram.height(); ++y) {
            for (int x = 0; x < diagram.width(); ++x) {
                const QRgb pixel = diagram.pixel(x, y);
                // Format_Mono allows only two colours. Both must be exactly black and white.
                QVERIFY(pixel == qRgb(0, 0, 0) || pixel == qRgb(255, 255, 255));
                if (pixel == qRgb(0, 0, 0))
                    ink |= QRect(x, y, 1, 1);
            }
        }
        // Only white margin lies outside, so the window's clipping cuts no drawing.
        QVERIFY(!ink.isEmpty());
        // The label below is 777x513, so it clips the 779x525 image by 2 columns on the right and
        // 12 rows at the bottom. Ink ending at x 767 and y 501 stays inside both limits.
        QVERIFY2(QRect(QPoint(19, 12), QPoint(767, 501)).contains(ink),
                 qPrintable(QStringLiteral("ink from %1,%2 to %3,%4")
                                .arg(ink.left())
                                .arg(ink.top())
                                .arg(ink.right())
                                .arg(ink.bottom())));
    }

    void windowShowsDiagramUnscaled()
    {
        // The label is smaller than the pixmap and does not scale it. The diagram is therefore
        // shown at its own size, cut off at the right and bottom margins.
        QCOMPARE(Form7->Image1->geometry(), QRect(0, 0, 777, 513));
        QCOMPARE(Form7->Image1->pixmap().size(), QSize(779, 525));
        QCOMPARE(Form7->Image1->alignment(), Qt::AlignLeft | Qt::AlignTop);
        QVERIFY(!Form7->Image1->hasScaledContents());
    }

    void fitsImageToPage_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QSize>("page");
        QTest::addColumn<QSize>("printed");

        // 784 x 551 on a portrait page: full width, height 551 * 4760 / 784 = 3345.4.
        QTest::newRow("portrait page") << QSize(784, 551) << QSize(4760, 6814) << QSize(4760, 3345);
        // On a landscape page wider than 784 : 551: full height, width 784 * 4760 / 551 = 6772.8.
        QTest::newRow("wide landscape page") << QSize(784, 551) << QSize(6814, 4760) << QSize(6773, 4760);
        // A landscape page narrower than the image's proportion: full width.
        QTest::newRow("narrow landscape page") << QSize(784, 551) << QSize(1000, 900) << QSize(1000, 703);
        // When the page has exactly the image's proportion, both sides fill the page.
        QTest::newRow("page of the image's proportion") << QSize(784, 551) << QSize(1568, 1102) << QSize(1568, 1102);
        // The page is wider than 3:2, so the height is 5 and the width is 3 * 5 / 2 = 7.5. The
        // half rounds up to 8.
        QTest::newRow("half rounds up") << QSize(3, 2) << QSize(100, 5) << QSize(8, 5);
        // The image is scaled down: 551 * 392 / 784 = 275.5, rounded up to 276.
        QTest::newRow("page smaller than the image") << QSize(784, 551) << QSize(392, 600) << QSize(392, 276);
    }

    void fitsImageToPage()
    {
        QFETCH(QSize, image);
        QFETCH(QSize, page);
        QFETCH(QSize, printed);
        QCOMPARE(fittedToPage(image, page), printed);
    }

    void withoutDefaultPrinterTheUserChooses_data()
    {
        QTest::addColumn<bool>("chosen");
        QTest::newRow("a PDF file") << true;
        QTest::newRow("cancelled") << false;
    }

    void withoutDefaultPrinterTheUserChooses()
    {
        QFETCH(bool, chosen);
        QTemporaryDir dir;
        const QString output = dir.filePath(QStringLiteral("chosen.pdf"));
        int choicesOffered = 0;
        // With no default printer, printing must fall back to the printer choice below.
        const ScopedOverride noPrinter{replaceablePrinterSource(), [] { return std::unique_ptr<QPrinter>(); }};
        // Stands in for the print dialog. It counts how often it is offered, points the printer at
        // a PDF file when chosen, and returns whether the user chose.
        const PrinterChoice choice = [&](QPrinter &printer) {
            ++choicesOffered;
            printer.setOutputFormat(QPrinter::PdfFormat);  // as the dialog's "print to file" does
            printer.setOutputFileName(output);
            return chosen;
        };
        const ScopedOverride choices{replaceablePrinterChoice(), choice};
        QVERIFY(driveModal(
            Form7, [] { Form1->circuit1Click(); },
            [] {
                // BitBtn1 prints, and the window must still be open afterwards. BitBtn2 is then
                // clicked.
                QTest::mouseClick(Form7->BitBtn1, Qt::LeftButton);
                QVERIFY(Form7->isVisible());
                QTest::mouseClick(Form7->BitBtn2, Qt::LeftButton);
            }));
        QCOMPARE(choicesOffered, 1);
        QVERIFY(program_->messages.errors.isEmpty());
        // A PDF is written only when a printer was chosen. A cancel leaves no file and, per the
        // check above, no error message.
        QCOMPARE(QFileInfo(output).size() > 0, chosen);
    }

    void printsOnePageAndStaysOpen()
    {
        QTemporaryDir dir;
        const QString output = dir.filePath(QStringLiteral("circuit.pdf"));
        int printersAsked = 0;
        // Each call counts one request and gives a high-resolution printer that writes to a PDF
        // file.
        const PrinterSource pdfPrinter = [&] {
            ++printersAsked;
            auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(output);
            return printer;
        };
        const ScopedOverride printers{replaceablePrinterSource(), pdfPrinter};
        QVERIFY(driveModal(
            Form7, [] { Form1->circuit1Click(); },
            [] {
                QTest::mouseClick(Form7->BitBtn1, Qt::LeftButton);
                QVERIFY(Form7->isVisible());
                Form7->close();
            }));
        // One click asks for one printer. The check on the output file size shows that a page was
        // written to it.
        QCOMPARE(printersAsked, 1);
        QCOMPARE(program_->messages.errors, QStringList());
        QVERIFY(QFileInfo(output).size() > 0);
    }

    void centresOverMainWindow()
    {
        // The main window is moved partly off screen, to negative coordinates, before the circuit
        // window is opened.
        Form1->move(-600, -300);
        const QRect frame = shownFrame(Form7, [] { Form1->circuit1Click(); });
        // Before any window has been shown the main window has no frame: its
        // bounds are its client area.
        QCOMPARE(state.MainBounds, QRect(-600, -300, 570, 314));
        // (-600 + 285 - 394, -300 + 157 - 277)
        QCOMPARE(frame, QRect(-709, -420, 788, 555));
    }

private:
    // Created in init() and destroyed in cleanup(). It collects the messages the program shows,
    // which the print cases check for errors.
    std::unique_ptr<ProgramFixture> program_;
};

QTEST_MAIN(CircuitTest)
#include "test_circuit.moc"
