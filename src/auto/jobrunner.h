#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

class QTimer;

// True when the given bit of the word is set; the bit number is taken
// modulo 32.
bool IsBitSet(qint32 word, quint8 bit);

// The job word's bits that arm the trigger and select the job's steps.
enum JobBit : quint8 {
    TriggerArmed = 0,
    OpenCommStep = 1,
    FindAvrStep = 2,
    ReloadFileStep = 3,
    ClearAvrStep = 4,
    WriteFlashStep = 5,
    VerifyFlashStep = 7,
    CloseComStep = 9,
    // Not a step: the erase step keeps the EEPROM (read before it, written
    // back and verified after the flash write step's place).
    KeepEepromOption = 10,
};

// What the job runner calls: the very command handlers the buttons call,
// an immediate repaint of the main window, and a report in the progress
// panel.
struct JobCommands {
    std::function<void()> portOpen;
    std::function<void()> findChip;
    std::function<void()> openFile;
    std::function<void()> erase;
    std::function<void()> keepEeprom;     // reads it before the erase
    std::function<void()> restoreEeprom;  // writes back what keepEeprom read, if it did, and verifies it
    std::function<void()> writeFlash;
    std::function<void()> verifyFlash;
    std::function<bool()> verifyPassed;  // whether the verify just run found no difference
    std::function<void()> lock;          // sets JobLockMode
    std::function<void()> portClose;
    std::function<void()> repaint;
    std::function<void(const QString &)> showProgress;
};

// What the progress panel says when the job leaves the chip alone because
// the file changed around its reload.
inline const QString FileChangingText = QStringLiteral("file still changing, job skipped");

// Runs the job that AutomatikMode selects, with the timer stopped and the
// progress panel cleared first. Each
// step runs only when its bit is set (read afresh at each step), and the
// window is repainted after each of the first six step positions. The
// file is reloaded without a dialog; the erase is followed by a 100 ms
// wait. An error raised by a step ends the job there and passes on to the
// caller; the timer is started again and SilentLoad cleared on every path.
// A stop asked for (Escape) ends the job after the step it came in, but
// for the "close Com" step, which leaves the port as the job's end would,
// and for the EEPROM kept through the erase, which goes back all the same
// (the bytes are nowhere else).
//
// With JobLockMode 2 or 3 the verify step is followed by the lock, when
// the verify found no difference; "&Mode" takes a lock only with the
// verify step.
//
// Only a file that stood still around its reload is programmed: its
// last-write time and size must be the same before and after the reload,
// the same the trigger saw when it decided to run the job, and its last
// write at least a second away from the clock's time before the reload.
// Otherwise the job reports FileChangingText, skips the steps after the
// reload except "close Com", and makes the trigger act again at its next
// check. When the file changed before the reload, it is not reloaded.
void runJob(const JobCommands &commands, QTimer &timer);

// Stops a timer for its lifetime and starts it again at the end, also when
// the work in between raises an error.
class TimerPause {
public:
    explicit TimerPause(QTimer &timer);
    ~TimerPause();
    TimerPause(const TimerPause &) = delete;
    TimerPause &operator=(const TimerPause &) = delete;

private:
    QTimer &timer_;
};
