#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

// A flash word as the program writes it: exactly four upper-case
// hexadecimal digits with leading zeros (0xA5 gives "00A5").
QString hexWordText(quint16 word);

// The value's lowest digits as that many upper-case hexadecimal digits
// with leading zeros: appended to bytes, or as a text.
void appendHexDigits(QByteArray &out, quint32 value, int digits);
QString hexText(quint32 value, int digits);

// A word as a user types it: one to four hexadecimal digits of either
// case, blanks around them aside. Nothing for any other text.
std::optional<quint16> typedWord(const QString &text);

// The value of the last four characters of a text read as hexadecimal
// digits, 0 to 65535; characters before them do not count. Upper and lower
// case count alike; a character that is not a hexadecimal digit (a blank, a
// sign, a letter beyond F) counts 0. The empty text gives 0. Never fails.
qint32 HexToWord(const QString &text);
