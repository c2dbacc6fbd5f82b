#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the command line asks of a run of the window program.
struct CommandLine {
    bool help = false;
    bool version = false;
    std::optional<QString> port;  // the port for this run; the stored one stays
    QString error;                // not empty when the line cannot be used

    // The texts --help and --version print, and the usage after an error.
    static QString helpText();
    static QString versionText();
};

// Reads the arguments (the program's name first). Needs no application
// object, so that --help and --version answer without a display.
CommandLine parseCommandLine(const QStringList &arguments);
