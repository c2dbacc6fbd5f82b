/*
 * Prints an image on one page, scaled to fit the printable area with its proportions kept.
 * printFitted first asks the replaceable printer source for a printer; when that yields none, it
 * builds a high-resolution printer and hands it to the replaceable choice to set up, printing
 * nothing when the choice declines. Both hooks are function-local statics, so one installed
 * replacement serves every later call.
 */
#include "dialogs/pageprint.h"

#include "core/errors.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace {

std::unique_ptr<QPrinter> defaultPrinter()
{
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        return nullptr;
    return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
}

bool choosePrinter(QPrinter &printer)
{
    QPrintDialog dialog(&printer, QApplication::activeWindow());
    return dialog.exec() == QDialog::Accepted;
}

// a * b / c rounded to the nearest integer, halves away from zero, for
// positive sizes.
int scaledRounded(int a, int b, int c)
{
    // Doubling the numerator and adding c before dividing rounds half up, and the 64-bit product
    // cannot overflow: scaledRounded(3, 1, 2) = (6 + 2) / 4 = 2 for 1.5.
    return int((qint64(a) * b * 2 + c) / (qint64(c) * 2));
}

}  // namespace

QSize fittedToPage(const QSize &image, const QSize &page)
{
    // Image 1000x2000 on page 4000x5000: width 2500 < 4000, so 2500x5000; image 2000x1000: width
    // 10000 is too wide, so 4000x2000.
    const int width = scaledRounded(image.width(), page.height(), image.height());
    if (width < page.width())
        return QSize(width, page.height());
    return QSize(page.width(), scaledRounded(image.height(), page.width(), image.width()));
}

Replaceable<PrinterChoice> &replaceablePrinterChoice()
{
    static Replaceable<PrinterChoice> choice{PrinterChoice(choosePrinter)};
    return choice;
}

Replaceable<PrinterSource> &replaceablePrinterSource()
{
    static Replaceable<PrinterSource> source{PrinterSource(defaultPrinter)};
    return source;
}

void printFitted(const QImage &image)
{
    std::unique_ptr<QPrinter> printer = replaceablePrinterSource().current()();
    if (!printer) {
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        // A printer built without a default is invalid when the system offers none, and no dialog
        // could help then.
        if (!printer->isValid())
            throw PlatformError(QCoreApplication::translate("PagePrint", "No default printer is selected"));
        if (!replaceablePrinterChoice().current()(*printer))
            return;
    }
    QPainter painter;
    if (!painter.begin(printer.get()))
        throw PlatformError(QCoreApplication::translate("PagePrint", "The print job could not be started"));
    // Page size in device pixels at the printer's resolution, the units the painter draws in.
    const QSize page = printer->pageLayout().paintRectPixels(printer->resolution()).size();
    // The painter's origin is the top-left corner of the printable page.
    painter.drawImage(QRect(QPoint(0, 0), fittedToPage(image.size(), page)), image);
    painter.end();
}
