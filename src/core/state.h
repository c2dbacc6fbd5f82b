#pragma once

#include <QRect>
#include <QString>
#include <QtGlobal>

#include <memory>

class Lines;

// The longest line settle delay the settings and the command line take,
// in microseconds (100 ms).
constexpr quint32 MaxLineDelayUs = 100000;

// The program-wide variables. Every window and operation reads and writes
// them directly; they exist once, on the user-interface thread only.
struct SharedState {
    // Settings and flags with built-in start values.
    QString ComPort = QStringLiteral("Com1");
    bool ProgrammAll = false;
    quint8 MaxFFFF = 20;  // 8 bits wide: keeps the low 8 bits of what is assigned
    bool SilentLoad = false;
    quint8 FlashWriteWait = 6;  // milliseconds after each flash byte; 8 bits wide
    bool OhneMeldung = false;
    quint32 LineDelay = 0;              // microseconds after each line change before MISO is read
    qint32 JobLockMode = 0;             // the lock mode the job sets after a verify without differences; 0: none
    static const QString ProgramTitle;  // "Ferrowick V1.0.5 Beta", with the build's version

    // Run-time variables of the application shell.
    QString Author;
    qint32 AutomatikMode = 0;
    QRect MainBounds{0, 0, 0, 0};  // left, top, width, height of the main window's frame
    QString LastFile;
    qint32 ProgramUsed = 0;
    qint32 FileDateNow = 0;
    qint32 FileDateSeen = 0;
    // The watched file's last-write time (nanoseconds since 1970) and size
    // as the trigger saw them when it decided to run the job; set only
    // while that job runs, which programs no other state of the file.
    bool FileActedOnSet = false;
    qint64 FileTimeActedOn = 0;
    qint64 FileSizeActedOn = 0;

    // Port state. PortHandle is empty after a failed open (the invalid
    // handle) and after the port was released. The chip found on it is the
    // main window's chip session's.
    std::unique_ptr<Lines> PortHandle;
    bool PortOpen = false;
};

extern SharedState state;

// The lines of the open port (PortHandle), or lines that lead nowhere when
// no port is open.
Lines &portLines();

// Puts every variable back to its start value (start-up, tests).
void resetSharedState();
