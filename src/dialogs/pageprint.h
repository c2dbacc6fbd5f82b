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

// Prints the image on one page of the default printer, fitted to the
// printable page and drawn at its top-left corner. Raises PlatformError
// when no default printer is set or the print job cannot start.
void printFitted(const QImage &image);
