#pragma once

#include "core/delay.h"
#include "core/lines.h"
#include "core/messages.h"
#include "dialogs/filedialogs.h"

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <deque>
#include <optional>
#include <vector>

// Records every message box instead of showing it; answers questions from
// a queue (no answer left means "&No").
class RecordingMessages : public Messages {
public:
    void error(const QString &text) override { errors << text; }
    void information(const QString &text) override { informations << text; }
    void warning(const QString &text) override { warnings << text; }
    bool warningYesNo(const QString &text) override { return answer(text); }
    bool questionYesNo(const QString &text) override { return answer(text); }

    QStringList errors;
    QStringList informations;
    QStringList warnings;
    QStringList questions;
    std::deque<bool> answers;

private:
    bool answer(const QString &question)
    {
        questions << question;
        if (answers.empty())
            return false;
        const bool given = answers.front();
        answers.pop_front();
        return given;
    }
};

// Answers file dialogs from queues; an empty optional is a cancel.
class ScriptedFileDialogs : public FileDialogs {
public:
    std::optional<QString> openFile(QWidget *, const QString &filter, const QString &startWith,
                                    const QString &typeOf) override
    {
        openStarts << startWith;
        openTypes << typeOf;
        return next(openAnswers, filter);
    }
    std::optional<QString> saveFile(QWidget *, const QString &filter) override { return next(saveAnswers, filter); }

    std::deque<std::optional<QString>> openAnswers;
    std::deque<std::optional<QString>> saveAnswers;
    QStringList filtersSeen;
    QStringList openStarts;  // where each open dialog started
    QStringList openTypes;   // the file whose type chose its filter
    int shown = 0;

private:
    std::optional<QString> next(std::deque<std::optional<QString>> &answers, const QString &filter)
    {
        ++shown;
        filtersSeen << filter;
        if (answers.empty())
            return std::nullopt;
        const bool cancelled = !answers.front();
        const QString path = answers.front().value_or(QString());
        answers.pop_front();
        if (cancelled)
            return std::nullopt;
        return path;
    }
};

// Lines that record each operation, with a CTS level the test sets.
class RecordingLines : public Lines {
public:
    enum class Op { DtrOn, DtrOff, RtsOn, RtsOff, BreakOn, BreakOff, ReadCts };
    void setDtr(bool on) override { ops.push_back(on ? Op::DtrOn : Op::DtrOff); }
    void setRts(bool on) override { ops.push_back(on ? Op::RtsOn : Op::RtsOff); }
    void setBreak(bool on) override { ops.push_back(on ? Op::BreakOn : Op::BreakOff); }
    bool cts() override
    {
        ops.push_back(Op::ReadCts);
        return ctsLevel;
    }
    void configure() override { ++configured; }

    std::vector<Op> ops;
    bool ctsLevel = false;
    int configured = 0;
};

// A tick counter that moves only when the test says so, or by a fixed step
// at every reading (so that busy waits end without real time passing).
class FakeTicks {
public:
    explicit FakeTicks(quint32 start = 0, quint32 stepPerReading = 1);
    quint32 now = 0;
    quint32 step = 1;
    int readings = 0;

private:
    quint32 read();
    ScopedOverride<TickSource> installed_{replaceableTickSource(), [this] { return read(); }};
};

// The simulated chips of the chip table, new, and a tick counter that moves
// only by its step at each reading.
class TableChipsFixture {
public:
    TableChipsFixture();
    FakeTicks ticks;
};

// The whole program as at start-up, offscreen: shared state at its start
// values, every window created, message boxes and file dialogs recorded,
// simulated chips new, and an empty settings store of its own (so a first
// activation finds no stored values, as on a first start).
// The real tick counter is kept unless a test installs FakeTicks.
class ProgramFixture {
public:
    // UseSettingsStoreAsSet keeps the store a test has pointed QSettings at.
    enum SettingsStoreChoice { FreshSettingsStore, UseSettingsStoreAsSet };
    explicit ProgramFixture(SettingsStoreChoice store = FreshSettingsStore);
    ~ProgramFixture();
    QTemporaryDir settingsDir;
    RecordingMessages messages;
    ScriptedFileDialogs dialogs;

private:
    ScopedOverride<Messages *> messagesInstalled_{replaceableMessages(), &messages};
    ScopedOverride<FileDialogs *> dialogsInstalled_{replaceableFileDialogs(), &dialogs};
};

// The settings store as the program opens it (after a ProgramFixture, its
// fresh store).
QSettings storeView();
