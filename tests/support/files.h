#pragma once

#include <QByteArray>
#include <QString>

// Files as tests make and read them.

// Writes the bytes as the whole file (the test fails when it cannot).
void writeFile(const QString &path, const QByteArray &bytes);

// The whole file, or "(unreadable)".
QByteArray readFile(const QString &path);
