#pragma once

#include <QString>
#include <QtGlobal>

// The integer a user typed: optional leading blanks, an optional "+" or
// "-", then one or more decimal digits and nothing after them; a "$" in
// place of the sign introduces hexadecimal digits of either case. The
// value must lie within the signed 32-bit range. Any other text, the empty
// one included, raises PlatformError "'<text>' ist kein gültiger
// Integerwert" with the text as typed.
qint32 integerFromText(const QString &text);

// A number typed into the field named `field`, which takes lowest to
// highest: parsed as above, and a number outside that range raises
// PlatformError with outOfRangeText.
qint32 integerFromText(const QString &text, const QString &field, qint32 lowest, qint32 highest);

// "Der Wert für '<name>' muss zwischen <lowest> und <highest> liegen": also
// the text for a stored value outside its range.
QString outOfRangeText(const QString &name, qint32 lowest, qint32 highest);
