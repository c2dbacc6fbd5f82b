#pragma once

#include "core/replaceable.h"

#include <QSize>

#include <functional>
#include <memory>

class QImage;
class QPrinter;

// The size an image takes when scaled to fit a page with its proportions
// kept: full page height when the image is relatively taller than the
// page, else full page width; each quotient rounded to the nearest integer.
QSize fittedToPage(const QSize &image, const QSize &page);

// Where print jobs go: the system's default printer, or nothing when none
// is set. Tests install their own printers.
using PrinterSource = std::function<std::unique_ptr<QPrinter>()>;
Replaceable<PrinterSource> &replaceablePrinterSource();

// Where the user chooses a printer when there is no default printer (most
// Linux desktops): the print dialog, which also offers printing to a PDF
// file. True when the user chose one and the printer is set up for it.
// Tests install their own choice.
using PrinterChoice = std::function<bool(QPrinter &printer)>;
Replaceable<PrinterChoice> &replaceablePrinterChoice();

// Prints the image on one page of the default printer, or where the user
// chooses when there is none, fitted to the printable page and drawn at
// its top-left corner. A cancelled choice prints nothing. Raises
// PlatformError when printing is not possible at all or the print job
// cannot start.
void printFitted(const QImage &image);
