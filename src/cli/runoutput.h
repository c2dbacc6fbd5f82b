#pragma once

#include <QString>

#include <cstdio>

// How a command-line run ends and what it prints: its failures with their
// exit status, and its lines.

// Ends a run with an exit status and a message.
struct Failure {
    int status;
    QString message;
};

constexpr int ChipSideFailed = 1;
constexpr int UsageFileOrPort = 2;

[[noreturn]] void fileFailure(const QString &path, const QString &text);
void stopIfAsked();
void println(std::FILE *out, const QString &text);
QString bytesText(qint64 count);
