#include "cli/avrdudeline.h"

#include "core/hexdigits.h"
#include "core/state.h"
#include "link/chiptable.h"

#include <QRegularExpression>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// avrdude's options that take a value, and those it has that this
// program does not offer (beyond -C, -t, -T and -n, refused with a
// reason of their own).
const QString ValuedLetters = QStringLiteral("bBcCEilpPTUxY");
const QString OtherAvrdudeLetters = QStringLiteral("AElOsuxyYNr");

// The flags that set a field of the line.
constexpr std::pair<char16_t, bool CommandLine::*> flagFields[] = {
    {u'e', &CommandLine::erase}, {u'D', &CommandLine::noAutoErase}, {u'V', &CommandLine::noVerify},
    {u'F', &CommandLine::force}, {u'h', &CommandLine::help},        {u'?', &CommandLine::help},
};

// The long options that have a counterpart in avrdude's style.
struct Counterpart {
    const char *longName;
    const char *avrdudeStyle;
};

constexpr Counterpart counterparts[] = {
    {"port", "-P PORT"},
    {"chip", "-p PART"},
    {"erase", "-e"},
    {"force", "-F"},
    {"line-delay", "-i US"},
    {"adapter", "-c NAME"},
    {"help", "-h"},
    {"read", "-U flash:r:FILE"},
    {"write", "-U flash:w:FILE"},
    {"verify-file", "-U flash:v:FILE"},
    {"eeprom-read", "-U eeprom:r:FILE"},
    {"eeprom-write", "-U eeprom:w:FILE"},
    {"eeprom-verify-file", "-U eeprom:v:FILE"},
};

// avrdude's format letters: auto, the file formats, the values on the
// line; those without a format here are refused, with what to use instead.
struct FormatLetter {
    char letter;
    std::optional<FileFormat> format;  // none: auto or immediate
    const char *name;
    bool input;   // for w and v
    bool output;  // for r
    const char *instead = nullptr;
    bool offered = true;
};

const std::vector<FormatLetter> &formatLetters()
{
    static const std::vector<FormatLetter> all = [] {
        std::vector<FormatLetter> letters{{'a', std::nullopt, "auto", true, false}};
        const auto add = [&letters](bool read) {
            for (const FileFormatRow &row : fileFormatRows()) {
                if (row.letter != 0 && row.read == read)
                    letters.push_back({row.letter, row.format, row.name, row.read, row.written});
            }
        };
        add(true);
        letters.push_back({'m', std::nullopt, "immediate", true, false});
        add(false);
        letters.push_back({'I', std::nullopt, "Intel HEX with comments", false, false, "i (Intel HEX)", false});
        return letters;
    }();
    return all;
}

const FormatLetter *formatLetter(const QString &field)
{
    for (const FormatLetter &row : formatLetters()) {
        if (field == QLatin1Char(row.letter))
            return &row;
    }
    return nullptr;
}

QString offeredFormats()
{
    QStringList formats;
    for (const FormatLetter &row : formatLetters()) {
        if (row.offered)
            formats << QStringLiteral("%1 (%2)").arg(QLatin1Char(row.letter)).arg(QLatin1String(row.name));
    }
    return formats.join(QStringLiteral(", "));
}

// "C:\fw\a.hex" or "C:/fw/a.hex": a file name whose only colon is its
// drive's, taken whole without a format.
bool isDrivePath(const QString &file)
{
    return file.size() > 2 && file.at(0).isLetter() && file.at(1) == u':' && (file.at(2) == u'\\' || file.at(2) == u'/')
        && file.lastIndexOf(u':') == 1;
}

// A single dash and at least one letter; "--" and "-" are no options.
bool isOptionCluster(const QString &argument)
{
    return argument.size() >= 2 && argument.at(0) == u'-' && argument.at(1) != u'-';
}

QString knownParts()
{
    return partIds().join(QStringLiteral(", "));
}

QString longOptionRefusal(const QString &argument)
{
    const QString name = argument.mid(2).section(u'=', 0, 0);
    for (const Counterpart &counterpart : counterparts) {
        if (name == QLatin1String(counterpart.longName))
            return QStringLiteral("'%1' belongs to the long style; in this avrdude-style line write %2, or give the "
                                  "whole line in the long style.")
                .arg(argument, QLatin1String(counterpart.avrdudeStyle));
    }
    return QStringLiteral("'%1' belongs to the long style, and this line is in avrdude's style (-p, -U ...): give "
                          "the whole line in the long style.")
        .arg(argument);
}

// The value of digits in base (2, 10 or 16); nothing when a character is
// no digit of it or the number is beyond a byte.
std::optional<quint8> digitsValue(QStringView digits, int base)
{
    if (digits.isEmpty())
        return std::nullopt;
    int value = 0;
    for (const QChar c : digits) {
        const int digit = hexDigitValue(c.unicode());
        if (digit < 0 || digit >= base)
            return std::nullopt;
        value = value * base + digit;
        if (value > 255)
            return std::nullopt;
    }
    return quint8(value);
}

// The bytes of an immediate step: numbers separated by commas or blanks,
// each 0x.. hex, 0b.. binary or decimal.
QString readValues(const QString &text, QByteArray &values)
{
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    for (const QString &number : text.split(separators, Qt::SkipEmptyParts)) {
        const QString lower = number.toLower();
        std::optional<quint8> value;
        if (lower.startsWith(QStringLiteral("0x")))
            value = digitsValue(QStringView(lower).mid(2), 16);
        else if (lower.startsWith(QStringLiteral("0b")))
            value = digitsValue(QStringView(lower).mid(2), 2);
        else if (lower.size() > 1 && lower.startsWith(u'0'))  // C, and so avrdude, reads it as octal
            return QStringLiteral("'%1' has a leading 0, which makes it octal; write it as 0x.. hex or without the 0")
                .arg(number);
        else
            value = digitsValue(lower, 10);
        if (!value)
            return QStringLiteral("'%1' is not a byte (0 to 255: decimal, 0x.. hex or 0b.. binary)").arg(number);
        values.append(char(*value));
    }
    if (values.isEmpty())
        return QStringLiteral("no values given");
    return {};
}

// One -U step: memory:op:file[:format]. As avrdude reads it, the last colon
// after the op starts the format, so that a file name holding a colon
// needs its format after it; a drive letter's colon alone is no format's.
// A text without any colon is avrdude's short form of a flash write. The
// memory is checked once the chip is known.
QString readStep(const QString &text, MemoryStep &step)
{
    const auto refuse = [&text](const QString &reason) { return QStringLiteral("-U %1: %2.").arg(text, reason); };
    const qsizetype opColon = text.indexOf(u':');
    const qsizetype fileColon = text.indexOf(u':', opColon + 1);
    if (opColon < 0) {
        step.memory = QStringLiteral("flash");
        step.op = MemoryStep::Op::Write;
        step.file = text;
    } else if (fileColon < 0) {
        return refuse(QStringLiteral("give MEMORY:OP:FILE[:FORMAT]"));
    } else {
        step.memory = text.left(opColon);
        const QString op = text.mid(opColon + 1, fileColon - opColon - 1);
        if (op == QStringLiteral("r"))
            step.op = MemoryStep::Op::Read;
        else if (op == QStringLiteral("w"))
            step.op = MemoryStep::Op::Write;
        else if (op == QStringLiteral("v"))
            step.op = MemoryStep::Op::Verify;
        else
            return refuse(QStringLiteral("the operation is r (read), w (write) or v (verify), not '%1'").arg(op));
        step.file = text.mid(fileColon + 1);
    }
    const bool reading = step.op == MemoryStep::Op::Read;

    QString letter = reading ? QStringLiteral("r") : QStringLiteral("a");
    const qsizetype formatColon = step.file.lastIndexOf(u':');
    if (formatColon >= 0 && !isDrivePath(step.file)) {
        letter = step.file.mid(formatColon + 1);
        step.file.truncate(formatColon);
    }
    const FormatLetter *format = formatLetter(letter);
    if (!format)
        return refuse(QStringLiteral("no format '%1' after the last colon; the formats are %2 (a file name holding "
                                     "a colon needs the format after it)")
                          .arg(letter, offeredFormats()));
    if (!format->offered)
        return refuse(QStringLiteral("format %1 (%2) is not offered; use %3")
                          .arg(letter)
                          .arg(QLatin1String(format->name), QLatin1String(format->instead)));
    if (reading ? !format->output : !format->input)
        return refuse(QStringLiteral("format %1 (%2) is for %3 only")
                          .arg(letter)
                          .arg(QLatin1String(format->name), format->input
                                                                ? QStringLiteral("files to write or verify (w, v)")
                                                                : QStringLiteral("files read into (r)")));
    step.format = format->format;
    step.immediate = format->letter == 'm';

    if (step.immediate) {
        if (const QString reason = readValues(step.file, step.values); !reason.isEmpty())
            return refuse(reason);
        return {};
    }
    if (step.file.isEmpty())
        return refuse(QStringLiteral("no file named"));
    return {};
}

QString stepText(const MemoryStep &step)
{
    const char *const ops[] = {"r", "w", "v"};
    return QStringLiteral("-U %1:%2:%3").arg(step.memory, QLatin1String(ops[int(step.op)]), step.file);
}

// The memory a step names, in full: a name of the chip's memories, or a
// prefix of only one of them, as avrdude takes it. Then what that memory
// takes.
QString resolveMemory(MemoryStep &step, const ChipDescription &chip)
{
    const std::vector<ChipMemory> chipMemories = chip.memories();
    const QStringList memories = memoryNames(chipMemories);
    QStringList named;
    if (memories.contains(step.memory))
        named << step.memory;
    else if (!step.memory.isEmpty())
        named = memories.filter(QRegularExpression(u'^' + QRegularExpression::escape(step.memory)));
    if (named.size() != 1)
        return QStringLiteral("%1: %2 '%3'; the %4 has %5.")
            .arg(stepText(step),
                 named.isEmpty() ? QStringLiteral("no memory")
                                 : QStringLiteral("%1 begin with").arg(named.join(QStringLiteral(" and "))),
                 step.memory, chip.name, memories.join(QStringLiteral(", ")));
    step.memory = named.first();
    const ChipMemory &memory = *memoryNamed(chipMemories, step.memory);
    step.kind = memory.kind;
    if (!memory.writable() && step.op != MemoryStep::Op::Read)
        return QStringLiteral("%1: the %2 bytes are only read: %2:r:FILE.").arg(stepText(step), step.memory);
    if (memory.oneByte() && step.values.size() > 1)
        return QStringLiteral("%1: the %2 byte takes one value, not %3.")
            .arg(stepText(step), step.memory)
            .arg(step.values.size());
    return {};
}

QString ignoredNote(QChar letter, const QString &value, const QString &what)
{
    return QStringLiteral("-%1 %2 is ignored: the adapter is bit-banged through the port's control lines, so %3 "
                          "means nothing to it.")
        .arg(letter)
        .arg(value, what);
}

// Takes one option into the line (value is empty for a flag); the reason
// when the line cannot take it.
QString takeOption(CommandLine &line, QChar letter, const QString &value)
{
    for (const auto &[flag, field] : flagFields) {
        if (letter == flag) {
            line.*field = true;
            return {};
        }
    }
    switch (letter.unicode()) {
    case u'p':
        if (const std::optional<QString> chip = chipNameForPart(value.trimmed())) {
            line.chip = chip;
            return {};
        }
        return QStringLiteral("-p %1: no such part here; the parts are %2.").arg(value, knownParts());
    case u'P':
        line.port = value.trimmed();
        return {};
    case u'c':
        // avrdude's serial bit-bang programmers of the same names and wiring.
        if (const AdapterWiring *wiring = wiringNamed(value.trimmed())) {
            line.adapter = wiring;
            return {};
        }
        return QStringLiteral("-c %1: this program drives serial adapters wired as %2 only.").arg(value, wiringNames());
    case u'q':
        ++line.quiet;
        return {};
    case u'v':
        ++line.verbose;
        return {};
    case u'i': {
        bool ok = false;
        const int delay = value.trimmed().toInt(&ok, 10);
        if (!ok || delay < 0 || quint32(delay) > MaxLineDelayUs)
            return QStringLiteral("-i takes a number from 0 to %1, not '%2'.").arg(MaxLineDelayUs).arg(value);
        line.lineDelay = quint32(delay);
        return {};
    }
    case u'b':
        line.notes << ignoredNote(letter, value, QStringLiteral("a baud rate"));
        return {};
    case u'B':
        line.notes << ignoredNote(letter, value, QStringLiteral("a bit clock"));
        return {};
    case u'U': {
        MemoryStep step;
        const QString reason = readStep(value, step);
        if (reason.isEmpty())
            line.memorySteps << step;
        return reason;
    }
    case u'C':
        return QStringLiteral("-C: this program carries its own chip table and reads no configuration file.");
    case u't':
    case u'T':
        return QStringLiteral("-%1: terminal mode is not offered; give the steps as -U options on the command line.")
            .arg(letter);
    case u'n':
        return QStringLiteral("-n: a run that only pretends to write is not offered; leave out the write steps "
                              "instead.");
    default:
        break;
    }
    if (OtherAvrdudeLetters.contains(letter))
        return QStringLiteral("-%1 is an avrdude option this program does not offer.").arg(letter);
    return QStringLiteral("-%1 is not an option of avrdude's style.").arg(letter);
}

// What the whole line cannot do: work without the chip named, name a
// memory the chip does not have, read standard input twice, or lock a chip
// before it is written and verified. The steps' memories are named in full
// from here on.
QString lineRefusal(CommandLine &line)
{
    if (!line.chip)
        return QStringLiteral("Give the chip with -p PART; the parts are %1.").arg(knownParts());
    const std::vector<ChipRow> rows = chipRows();
    const auto row = std::find_if(rows.begin(), rows.end(), [&line](const ChipRow &candidate) {
        return candidate.description.name == *line.chip;
    });
    bool memoryWritten = false;
    const MemoryStep *lockWrite = nullptr;
    const MemoryStep *fromStandardInput = nullptr;
    for (MemoryStep &step : line.memorySteps) {
        if (const QString reason = resolveMemory(step, row->description); !reason.isEmpty())
            return reason;
        const bool writes = step.op == MemoryStep::Op::Write;
        if (step.op != MemoryStep::Op::Read && !step.immediate && step.file == QStringLiteral("-")) {
            if (fromStandardInput)
                return QStringLiteral("%1 and %2 both read standard input, which is read once: name a file for one "
                                      "of them.")
                    .arg(stepText(*fromStandardInput), stepText(step));
            fromStandardInput = &step;
        }
        // A locked chip takes no more writes, its fuses included, and may
        // read back nothing that a verify could compare.
        if (lockWrite && (writes || (step.op == MemoryStep::Op::Verify && step.kind != MemoryKind::Lock)))
            return QStringLiteral("The lock write %1 comes before %2, and a locked chip takes no more writes and may "
                                  "read back nothing to verify: give the lock write after every other write and "
                                  "verify.")
                .arg(stepText(*lockWrite), stepText(step));
        if (writes && step.kind == MemoryKind::Lock)
            lockWrite = &step;
        else if (writes && (step.kind == MemoryKind::Flash || step.kind == MemoryKind::Eeprom))
            memoryWritten = true;
    }
    if (line.noVerify && lockWrite && memoryWritten)
        return QStringLiteral("-V with a lock write after a flash or EEPROM write: a chip is never locked "
                              "unverified; leave out -V.");
    return {};
}

}  // namespace

bool isAvrdudeStyleLine(const QStringList &arguments)
{
    for (qsizetype at = 1; at < arguments.size(); ++at) {
        const QString &argument = arguments.at(at);
        // A negative number ("--line-delay -1") is a value: avrdude has no
        // option named by a digit.
        if (!isOptionCluster(argument) || argument.at(1).isDigit())
            continue;
        for (qsizetype pos = 1; pos < argument.size(); ++pos) {
            const QChar letter = argument.at(pos);
            if (letter != u'h' && letter != u'v' && letter != u'i')
                return true;
            if (letter == u'i') {  // its value: the rest, else the next argument
                if (pos + 1 == argument.size())
                    ++at;
                break;
            }
        }
    }
    return false;
}

CommandLine parseAvrdudeLine(const QStringList &arguments)
{
    CommandLine line;
    line.memoryStepLine = true;
    for (qsizetype at = 1; at < arguments.size() && line.error.isEmpty(); ++at) {
        const QString &argument = arguments.at(at);
        if (argument.startsWith(QStringLiteral("--")) && argument.size() > 2) {
            line.error = longOptionRefusal(argument);
        } else if (!isOptionCluster(argument)) {
            line.error = QStringLiteral("Unexpected argument '%1': an avrdude-style line takes options only, the "
                                        "files in -U steps.")
                             .arg(argument);
        } else {
            for (qsizetype pos = 1; pos < argument.size() && line.error.isEmpty(); ++pos) {
                const QChar letter = argument.at(pos);
                if (!ValuedLetters.contains(letter)) {
                    line.error = takeOption(line, letter, {});
                    continue;
                }
                QString value = argument.mid(pos + 1);
                if (value.isEmpty() && at + 1 < arguments.size())
                    value = arguments.at(++at);
                line.error = value.trimmed().isEmpty() ? QStringLiteral("-%1 needs a value.").arg(letter)
                                                       : takeOption(line, letter, value);
                break;
            }
        }
    }
    if (line.error.isEmpty() && !line.help)
        line.error = lineRefusal(line);
    // One line, whatever the arguments quoted in it hold.
    line.error.replace(u'\n', u' ').replace(u'\r', u' ');
    return line;
}
