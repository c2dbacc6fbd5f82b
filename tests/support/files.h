#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// Files as tests make and read them.

// Writes the bytes as the whole file (the test fails when it cannot).
void writeFile(const QString &path, const QByteArray &bytes);

// Writes the file of this name in the directory; gives its path.
QString writeFileIn(const QTemporaryDir &directory, const QString &name, const QByteArray &bytes);

// The whole file, or "(unreadable)".
QByteArray readFile(const QString &path);

// One Intel HEX record as AVR toolchains write it, CR LF ended: data
// (type 00) at the offset, or an address record (type 04 for 0x810000 on:
// offset 0, data "\x00\x81").
QByteArray intelHexRecord(quint16 offset, const QByteArray &data, quint8 type = 0);
inline const QByteArray IntelHexEndRecord = ":00000001FF\r\n";
// Data records of these bytes from a byte address on, 16 to a record, after
// the extended linear address record (type 04) an address from 64 KB on
// needs; no end record.
QByteArray intelHexRecords(quint32 byteAddress, const QByteArray &bytes);

// A 32-bit little-endian ELF file as a strip of its section headers leaves
// it: their offset, count and name table index 0. With noteSegment, its
// program headers first move to its end and gain a note segment (PT_NOTE)
// over its note section, as some linkings give one.
QByteArray withoutSectionHeaders(QByteArray elf, bool noteSegment = false);
