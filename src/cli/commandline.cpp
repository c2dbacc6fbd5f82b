/*
 * Turns the program's arguments into a CommandLine. An avrdude-style line goes to its own parser;
 * any other line goes through QCommandLineParser over the options Parser holds. Each value is then
 * checked and range-limited, and the options are cross-checked against each other. Problems are
 * reported in CommandLine::error: value checks may overwrite it, while the cross-checks run only
 * while it is still empty. The help text is built from the same Parser, plus a hand-laid
 * avrdude-style section whose memory list comes from the chip table.
 */
#include "cli/commandline.h"

#include "cli/avrdudeline.h"
#include "core/state.h"
#include "link/chiptable.h"

#include <QCommandLineParser>

namespace {

// An option with no value: only whether it is set matters.
QCommandLineOption flag(const QString &name, const QString &description)
{
    return QCommandLineOption(name, description);
}

// An option that takes one value, shown in the help as valueName.
QCommandLineOption valued(const QString &name, const QString &description, const QString &valueName)
{
    return QCommandLineOption(name, description, valueName);
}

// Keeps the parser and every option object together, since QCommandLineParser's isSet and value
// need the very objects that were added to it; the constructor registers all of them.
struct Parser {
    QCommandLineParser parser;
    // Both a short and a long name, so -h and --help are the same option.
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Show the program's version.")};
    QCommandLineOption port = valued(QStringLiteral("port"),
                                     QStringLiteral("The port (Com1 to Com8, a device path such as /dev/ttyUSB0, or "
                                                    "sim:CHIP); without it the stored port. With the window, for "
                                                    "this run only: the stored port stays."),
                                     QStringLiteral("NAME"));
    QCommandLineOption read = valued(QStringLiteral("read"),
                                     QStringLiteral("Read the chip's flash into FILE (Intel HEX for a name ending "
                                                    "in .hex, .eep or .ihex, S-records for .srec, .s19, .s28, .s37 "
                                                    "or .mot, raw binary for .bin, else word-list lines); - writes "
                                                    "it to standard output, and the step lines then go to standard "
                                                    "error."),
                                     QStringLiteral("FILE"));
    QCommandLineOption readFormat = valued(QStringLiteral("read-format"),
                                           QStringLiteral("The format --read writes: hex (Intel HEX), srec "
                                                          "(Motorola S-records) or words (word-list lines), whatever "
                                                          "the file's name."),
                                           QStringLiteral("FORMAT"));
    QCommandLineOption erase = flag(QStringLiteral("erase"), QStringLiteral("Erase the chip."));
    QCommandLineOption write = valued(QStringLiteral("write"),
                                      QStringLiteral("Write FILE (word list, Intel HEX, Motorola S-records, avr-gcc's "
                                                     "ELF, or raw binary for a name ending in .bin) into the flash: "
                                                     "the words it names, in the pages that hold them."),
                                      QStringLiteral("FILE"));
    QCommandLineOption verify = flag(QStringLiteral("verify"),
                                     QStringLiteral("Verify the flash against the written file: the words it "
                                                    "names."));
    QCommandLineOption verifyFile = valued(QStringLiteral("verify-file"),
                                           QStringLiteral("Verify the flash against FILE: the words it names."),
                                           QStringLiteral("FILE"));
    QCommandLineOption maxBlank = valued(QStringLiteral("max-blank"),
                                         QStringLiteral("End trigger: blank words (FFFF) in a row that end the "
                                                        "write at the image's end, 0 to 255 (0: never); else the "
                                                        "stored one."),
                                         QStringLiteral("N"));
    QCommandLineOption all = flag(QStringLiteral("all"), QStringLiteral("Write and verify every word of the chip, "
                                                                        "FFFF where the file names none "
                                                                        "(\"program ALL\")."));
    QCommandLineOption writeWait = valued(QStringLiteral("write-wait"),
                                          QStringLiteral("Wait after each byte written, 0 to 255 ms; else the "
                                                         "stored one."),
                                          QStringLiteral("MS"));
    // -i as avrdude users type it for the same wait.
    QCommandLineOption lineDelay{{QStringLiteral("i"), QStringLiteral("line-delay")},
                                 QStringLiteral("Wait US microseconds after each change of a line before MISO is "
                                                "read, 0 to 100000, for USB serial converters whose lines settle "
                                                "late; else the stored one."),
                                 QStringLiteral("US")};
    QCommandLineOption adapter = valued(QStringLiteral("adapter"),
                                        QStringLiteral("The adapter's wiring: ponyser (the default; siprog is the "
                                                       "same), dasa, dasa3 or c2n232i, as avrdude names them."),
                                        QStringLiteral("NAME"));
    QCommandLineOption chip = valued(QStringLiteral("chip"),
                                     QStringLiteral("Stop before erasing or writing unless this chip is found "
                                                    "(for example AT90S2313, or m328p); an A or PA chip "
                                                    "(ATmega48PA) is taken for the chip whose signature it "
                                                    "shares."),
                                     QStringLiteral("NAME"));
    QCommandLineOption force = flag(QStringLiteral("force"),
                                    QStringLiteral("Go on with an AT90S-generation chip whose signature is not "
                                                   "known, or that an ELF file was not built for; write a fuse value "
                                                   "that would shut the adapter out."));
    QCommandLineOption eepromRead = valued(QStringLiteral("eeprom-read"),
                                           QStringLiteral("Read the chip's EEPROM into FILE (Intel HEX for a name "
                                                          "ending in .hex, .eep or .ihex, S-records for .srec, .s19, "
                                                          ".s28, .s37 or .mot, else raw binary); - writes Intel HEX "
                                                          "to standard output."),
                                           QStringLiteral("FILE"));
    QCommandLineOption eepromWrite = valued(QStringLiteral("eeprom-write"),
                                            QStringLiteral("Write FILE (Intel HEX, also avr-objcopy's .eep or a "
                                                           "file with flash and EEPROM data, Motorola S-records, or "
                                                           "raw binary) into the EEPROM; bytes an Intel HEX or "
                                                           "S-record file does not name are left as they are."),
                                            QStringLiteral("FILE"));
    QCommandLineOption eepromVerify = flag(QStringLiteral("eeprom-verify"),
                                           QStringLiteral("Verify the EEPROM against the --eeprom-write file."));
    QCommandLineOption eepromVerifyFile = valued(QStringLiteral("eeprom-verify-file"),
                                                 QStringLiteral("Verify the EEPROM against FILE."),
                                                 QStringLiteral("FILE"));
    QCommandLineOption lock = valued(QStringLiteral("lock"),
                                     QStringLiteral("Set lock MODE last: 1 no lock, 2 further programming "
                                                    "disabled, 3 programming and verification disabled (LB1 and "
                                                    "LB2; boot lock bits stay as they are); only when every verify "
                                                    "of the run passed, and a write needs its verify. Only an erase "
                                                    "clears lock bits: a lower mode than the chip's needs --erase."),
                                     QStringLiteral("MODE"));
    QCommandLineOption lockRead = flag(QStringLiteral("lock-read"),
                                       QStringLiteral("Print the lock bits and the lock mode."));
    QCommandLineOption fuseRead = flag(QStringLiteral("fuse-read"),
                                       QStringLiteral("Print the fuse bits, each with its name and meaning."));
    QCommandLineOption fuseWrite = valued(QStringLiteral("fuse-write"),
                                          QStringLiteral("Write fuse bytes after the verifies, before the lock: "
                                                         "NAME=VALUE[,NAME=VALUE], the name as the chip names the "
                                                         "byte (fuse; low, high, extended), the value 0 to 255 (0x.. "
                                                         "for hex); a value that would shut the adapter out only with "
                                                         "--force."),
                                          QStringLiteral("FUSES"));
    QCommandLineOption program =
        valued(QStringLiteral("program"),
               QStringLiteral("Program everything FILE holds (avr-gcc's ELF, Intel HEX, "
                              "S-records, word list): erase, write the flash and the EEPROM, verify "
                              "both, write the fuses (only with --fuses), and set the "
                              "lock the file holds last, only when every verify passed."),
               QStringLiteral("FILE"));
    QCommandLineOption fuses = flag(QStringLiteral("fuses"),
                                    QStringLiteral("With --program: write the fuse bytes the file holds too (a fuse "
                                                   "can shut the adapter out, so it is asked for)."));
    QCommandLineOption keepEeprom = flag(QStringLiteral("keep-eeprom"),
                                         QStringLiteral("Keep the EEPROM through --erase: read it before the "
                                                        "erase, write it back after the flash and verify it."));

    // Every option must be in the addOptions list below; one left out would be an unknown option,
    // and parse would fail on it.
    Parser()
    {
        // Adds one optional positional FILE to the help; more than one is refused after parsing.
        parser.addPositionalArgument(QStringLiteral("FILE"),
                                     QStringLiteral("An image file (word list, Intel HEX, S-records, avr-gcc's ELF, "
                                                    "or raw binary for a name ending in .bin) the window opens "
                                                    "with, as \"open\" loads it."),
                                     QStringLiteral("[FILE]"));
        // The description's list of steps and exit statuses is what --help prints, so it must be
        // kept in step with the rules the run and the exit codes follow.
        parser.setApplicationDescription(QStringLiteral(
            "Programs AVR microcontrollers (the AT90S chips, the ATmega103 and the paged-protocol "
            "ATmega and ATtiny chips) in-system through a serial-port adapter.\n"
            "Without --read, --erase, --write, --verify, --verify-file, an --eeprom, --lock or "
            "--fuse option or --program the window opens; with them the steps run without a window, in the "
            "order read lock and fuses, read flash, read EEPROM, erase, write flash, write "
            "EEPROM, verify flash, verify EEPROM, write fuses, lock.\n"
            "Exit status: 0 done, 1 the chip side failed, 2 bad usage, a file, the port or no display for the "
            "window."));
        parser.addOptions({help,         version,          port,       read,     readFormat, erase,
                           write,        verify,           verifyFile, maxBlank, all,        writeWait,
                           lineDelay,    adapter,          chip,       force,    eepromRead, eepromWrite,
                           eepromVerify, eepromVerifyFile, keepEeprom, lock,     lockRead,   fuseRead,
                           fuseWrite,    program,          fuses});
    }
};

// A number of 0 to highest as typed; nothing (and the error set) otherwise.
std::optional<quint32> numberValue(const QString &text, const QString &option, quint32 highest, QString &error)
{
    // Starts false, so a failed conversion is seen as not ok.
    bool ok = false;
    // Trimmed, then read as a base-10 int, so hex, a fraction, a sign with no digits or a number
    // beyond int's range fails ok; for example, "300" with highest 255 fails the range check.
    const int value = text.trimmed().toInt(&ok, 10);
    // The value is checked to be at least 0 before it is cast, so a negative value never wraps to
    // a large unsigned one.
    if (ok && value >= 0 && quint32(value) <= highest)
        return quint32(value);
    // Overwrites any error set before, and returns nothing so that the caller's optional stays
    // empty.
    error = QStringLiteral("--%1 takes a number from 0 to %2, not '%3'.").arg(option).arg(highest).arg(text);
    return std::nullopt;
}

std::optional<quint8> byteValue(const QString &text, const QString &option, QString &error)
{
    // The limit 255 passed to numberValue means the narrowing cast to quint8 below never loses
    // bits.
    const std::optional<quint32> value = numberValue(text, option, 255, error);
    return value ? std::optional<quint8>(quint8(*value)) : std::nullopt;
}

// "fuse=0xDA,high=217": each byte's name and value, 0 to 255, decimal or
// 0x hex.
QList<CommandLine::FuseWrite> fuseWriteValues(const QString &text, QString &error)
{
    // Fuse bytes in the order given; each part is checked in full before it is added.
    QList<CommandLine::FuseWrite> writes;
    // Splitting on commas only: an empty part, such as one after a trailing comma, has no '=' and
    // is refused.
    for (const QString &part : text.split(u',')) {
        // Gives -1 without '=', so left(-1) and mid(0) both give the whole part; equals <= 0 below
        // refuses it, and 0 also means the name before '=' is empty.
        const qsizetype equals = part.indexOf(u'=');
        // Lower-cased, so "Fuse=1,FUSE=2" is caught as the same byte named twice.
        const QString name = part.left(equals).trimmed().toLower();
        const QString valueText = part.mid(equals + 1).trimmed();
        bool ok = false;
        // The 0x prefix may be in either case; "0xDA" gives 218 and "217" gives 217, while "0x"
        // alone fails toUInt.
        const uint value = valueText.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)
                             ? valueText.mid(2).toUInt(&ok, 16)
                             : valueText.toUInt(&ok, 10);
        // One check covers a missing '=', an empty name, a value that does not convert and a value
        // above 255.
        if (equals <= 0 || name.isEmpty() || !ok || value > 255) {
            error = QStringLiteral("--fuse-write takes NAME=VALUE with a value from 0 to 255, not '%1'.").arg(part);
            // Returns an empty list with the error set; the caller stores that empty list.
            return {};
        }
        // Compares against the bytes accepted so far, so the error names the second time a byte
        // appears.
        for (const CommandLine::FuseWrite &earlier : writes) {
            if (earlier.name == name) {
                error = QStringLiteral("--fuse-write names the fuse byte '%1' twice.").arg(name);
                return {};
            }
        }
        // The value is at most 255 here, so the cast keeps every bit.
        writes << CommandLine::FuseWrite{name, quint8(value)};
    }
    return writes;
}

}  // namespace

// Builds a fresh Parser only for its help text, then adds the avrdude-style section.
QString CommandLine::helpText()
{
    // Without an application object the parser cannot know the program's name.
    return Parser().parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("ferrowick"))
         + avrdudeStyleHelp();
}

namespace {

// Words filled into help lines of the description column.
QString inDescriptionColumn(const QString &text)
{
    // An indent of 28 lines up the filled text under the hand-written descriptions in
    // avrdudeStyleHelp; a line breaks before a word that would push it, with the indent counted,
    // past 94 characters.
    constexpr qsizetype Indent = 28;
    constexpr qsizetype Width = 94;
    QString lines;
    QString line;
    for (const QString &word : text.split(u' ')) {
        // Words are never split. With 60 characters on the line, a 6-character word gives 28 + 60
        // + 1 + 6 = 95 > 94, so the line is flushed first; a single word too long still goes alone
        // on its own line.
        if (!line.isEmpty() && Indent + line.size() + 1 + word.size() > Width) {
            lines += QString(Indent, u' ') + line + u'\n';
            line.clear();
        }
        // A space goes only between words, never before the first word of a line.
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    // The last line is always added, so even empty text gives one indented line.
    return lines + QString(Indent, u' ') + line + u'\n';
}

// "flash, eeprom, ... or efuse, and calibration and signature (read
// only)": the memories -U names on the table's chips.
QString memoriesText()
{
    // Memories the table's chips can write come first, then those that can only be read, each kept
    // in table order.
    QStringList written;
    QStringList readOnly;
    for (const ChipMemory &memory : tableMemories())
        (memory.writable() ? written : readOnly) << memory.name;
    // Joins all but the last name with commas and puts the last after last: flash, eeprom, lock
    // gives "flash, eeprom or lock", and a single name comes back alone. takeLast needs a name in
    // each list.
    const auto listed = [](QStringList names, const QString &last) {
        const QString final = names.takeLast();
        return names.isEmpty() ? final : names.join(QStringLiteral(", ")) + last + final;
    };
    return listed(written, QStringLiteral(" or ")) + QStringLiteral(", and ")
         + listed(readOnly, QStringLiteral(" and ")) + QStringLiteral(" (read only)");
}

}  // namespace

QString CommandLine::avrdudeStyleHelp()
{
    // The hand-laid lines use the same 28-column indent as inDescriptionColumn; only the -U step's
    // first description is filled by code, since its memory list comes from the chip table.
    return QStringLiteral("\nThe line as avrdude users type it, not mixed with the options above (man ferrowick\n"
                          "tells all):\n"
                          "  -p PART                   The chip: its part id (m328p, t85, 8515, t13a; man ferrowick\n"
                          "                            lists them) or its full name (atmega328p); an A or PA chip\n"
                          "                            (m48pa) is taken for the chip whose signature it shares.\n"
                          "  -P PORT                   The port, as --port.\n"
                          "  -c NAME                   The adapter's wiring, as --adapter: ponyser (also siprog),\n"
                          "                            dasa, dasa3 or c2n232i; other programmers are refused.\n"
                          "  -U MEMORY:OP:FILE[:FORMAT]\n")
         + inDescriptionColumn(QStringLiteral("A step, in the order given: %1, as the chip has them, or a prefix of "
                                              "only one (ee, cal); r, w or v;")
                                   .arg(memoriesText()))
         + QStringLiteral("                            a (auto), i (Intel HEX), s (S-record), r (raw), e (ELF),\n"
                          "                            m (values); for reads h, d, o, b (hex, decimal, octal, binary\n"
                          "                            text). The format follows the last colon (a file name holding\n"
                          "                            one needs it; C:\\x.hex may go without). A read without a\n"
                          "                            format writes raw binary; - is standard output for r, standard\n"
                          "                            input for w, v.\n"
                          "                            A lock write comes after every other write and verify.\n"
                          "  -e                        Erase first; a flash write erases once before the first step\n"
                          "                            unless -D.\n"
                          "  -D, -V, -F                No erase for a flash write, no verify after writes, go on with\n"
                          "                            another chip.\n"
                          "  -i US, -q, -v             The line settle delay; less output; the port and delay first.\n"
                          "  -b, -B                    Taken and ignored: the adapter has no baud rate or bit clock.\n"
                          "  -F                        Also: write a fuse value that would shut the adapter out.\n");
}

QString CommandLine::versionText()
{
    // The program's title and a newline, as --version prints it.
    return SharedState::ProgramTitle + u'\n';
}

// Fails at once only when the parse itself fails or there is more than one positional. After that
// every option is read, each bad value setting the error, and then the cross-checks run.
CommandLine parseCommandLine(const QStringList &arguments)
{
    // The convention avrdude users type is read in its own way.
    if (isAvrdudeStyleLine(arguments))
        return parseAvrdudeLine(arguments);
    // A fresh Parser per call, so nothing is left over from an earlier parse.
    Parser options;
    QCommandLineParser &parser = options.parser;
    CommandLine line;
    // parse fails on an unknown option or a missing value; Qt's own error text is returned, with
    // no other field filled.
    if (!parser.parse(arguments)) {
        line.error = parser.errorText();
        return line;
    }
    // One file for the window to open, as a file manager passes it.
    const QStringList positional = parser.positionalArguments();
    // Only the second positional is named in the error, however many follow it.
    if (positional.size() > 1) {
        line.error = QStringLiteral("Unexpected argument '%1'.").arg(positional.at(1));
        return line;
    }
    if (!positional.isEmpty())
        line.openFile = positional.first();
    line.help = parser.isSet(options.help);
    line.version = parser.isSet(options.version);
    // Gives nothing when the option is not set, and the trimmed value when it is. An empty value
    // sets the error but is still returned, so the caller sees the option as set, and the
    // cross-checks that test it are skipped since the error is no longer empty.
    const auto text = [&parser, &line](const QCommandLineOption &option) -> std::optional<QString> {
        if (!parser.isSet(option))
            return std::nullopt;
        const QString value = parser.value(option).trimmed();
        if (value.isEmpty())
            line.error = QStringLiteral("--%1 needs a value.").arg(option.names().constLast());
        return value;
    };
    line.port = text(options.port);
    line.readFile = text(options.read);
    // Matched exactly and case-sensitively; an empty value has already set the error, so it is not
    // reported twice.
    if (const std::optional<QString> format = text(options.readFormat)) {
        if (*format == QStringLiteral("hex"))
            line.readFormat = FileFormat::IntelHex;
        else if (*format == QStringLiteral("srec"))
            line.readFormat = FileFormat::SRecord;
        else if (*format == QStringLiteral("words"))
            line.readFormat = FileFormat::WordList;
        else if (!format->isEmpty())
            line.error = QStringLiteral("--read-format takes hex, srec or words, not '%1'.").arg(*format);
    }
    // The flags are read with isSet alone, as they take no value.
    line.erase = parser.isSet(options.erase);
    line.writeFile = text(options.write);
    line.verify = parser.isSet(options.verify);
    line.verifyFile = text(options.verifyFile);
    line.programAll = parser.isSet(options.all);
    // A part id or a variant's name (attiny13a) is taken for the chip that
    // answers with its signature.
    if ((line.chip = text(options.chip)))
        line.chip = chipNameForPart(*line.chip).value_or(*line.chip);
    line.force = parser.isSet(options.force);
    line.eepromReadFile = text(options.eepromRead);
    line.eepromWriteFile = text(options.eepromWrite);
    line.eepromVerify = parser.isSet(options.eepromVerify);
    line.eepromVerifyFile = text(options.eepromVerifyFile);
    line.keepEeprom = parser.isSet(options.keepEeprom);
    line.programFile = text(options.program);
    line.programFuses = parser.isSet(options.fuses);
    // Only the single characters 1, 2 and 3 pass, so "02" or "4" is refused; the value has been
    // trimmed, so " 2" passes.
    if (const std::optional<QString> mode = text(options.lock)) {
        if (*mode == u'1' || *mode == u'2' || *mode == u'3')
            line.lock = mode->toInt();
        else if (!mode->isEmpty())
            line.error = QStringLiteral("--lock takes a mode from 1 to 3, not '%1'.").arg(*mode);
    }
    line.lockRead = parser.isSet(options.lockRead);
    line.fuseRead = parser.isSet(options.fuseRead);
    // An empty --fuse-write has already set the error, so only a non-empty value is parsed; a bad
    // one leaves fuseWrites empty.
    if (const std::optional<QString> fuses = text(options.fuseWrite); fuses && !fuses->isEmpty())
        line.fuseWrites = fuseWriteValues(*fuses, line.error);
    // These options skip text and pass the raw value; numberValue trims it, and an empty value
    // fails there with the range error.
    if (parser.isSet(options.maxBlank))
        line.maxBlank = byteValue(parser.value(options.maxBlank), QStringLiteral("max-blank"), line.error);
    // The limit is MaxLineDelayUs rather than 255, so line-delay is kept as a 32-bit number.
    if (parser.isSet(options.lineDelay))
        line.lineDelay = numberValue(parser.value(options.lineDelay), QStringLiteral("line-delay"), MaxLineDelayUs,
                                     line.error);
    // Looked up after trimming, but the error quotes the value as typed, together with every name
    // that would have been accepted.
    if (parser.isSet(options.adapter)) {
        if (const AdapterWiring *wiring = wiringNamed(parser.value(options.adapter).trimmed()))
            line.adapter = wiring;
        else
            line.error = QStringLiteral("--adapter takes one of %1, not '%2'.")
                             .arg(wiringNames(), parser.value(options.adapter));
    }
    if (parser.isSet(options.writeWait))
        line.writeWait = byteValue(parser.value(options.writeWait), QStringLiteral("write-wait"), line.error);
    // From here each cross-check runs only while no error is set, so the first conflict found is
    // the one reported.
    if (line.error.isEmpty() && line.readFormat && !line.readFile)
        line.error = QStringLiteral("--read-format sets the format of the --read file; give one.");
    // A plain --verify needs something to compare against: the written file or a file of its own.
    if (line.error.isEmpty() && line.verify && !line.writeFile && !line.verifyFile)
        line.error = QStringLiteral("--verify checks against the --write file; give one, or use --verify-file.");
    if (line.error.isEmpty() && line.eepromVerify && !line.eepromWriteFile && !line.eepromVerifyFile)
        line.error = QStringLiteral("--eeprom-verify checks against the --eeprom-write file; give one, or use "
                                    "--eeprom-verify-file.");
    // --program is refused with any flash or EEPROM write or verify option, since it already
    // writes and verifies everything its file holds.
    if (line.error.isEmpty() && line.programFile
        && (line.writeFile || line.verify || line.verifyFile || line.eepromWriteFile || line.eepromVerify
            || line.eepromVerifyFile))
        line.error = QStringLiteral("--program writes and verifies everything its file holds; give it without "
                                    "--write, --verify, --verify-file and the --eeprom-write and -verify options.");
    // --fuses only goes with --program, and not with --fuse-write, since both would give the fuse
    // values.
    if (line.error.isEmpty() && line.programFuses && !line.programFile)
        line.error = QStringLiteral("--fuses writes the fuse data of the --program file; give one, or use "
                                    "--fuse-write.");
    if (line.error.isEmpty() && line.programFuses && !line.fuseWrites.isEmpty())
        line.error = QStringLiteral("--fuses writes the file's fuse data, --fuse-write values of its own: give one "
                                    "of them.");
    // --keep-eeprom needs an erase to keep the EEPROM through, from --erase or the one --program
    // runs.
    if (line.error.isEmpty() && line.keepEeprom && !line.erase && !line.programFile)
        line.error = QStringLiteral("--keep-eeprom keeps the EEPROM through --erase; give --erase.");
    // Both would write the EEPROM back after the erase, from different data.
    if (line.error.isEmpty() && line.keepEeprom && line.eepromWriteFile)
        line.error = QStringLiteral("--keep-eeprom writes back what the EEPROM held, --eeprom-write a file: give "
                                    "one of them.");
    // A chip is never locked unverified.
    if (line.error.isEmpty() && line.lock && line.writeFile && !line.verify && !line.verifyFile)
        line.error = QStringLiteral("--lock after --write needs --verify: a chip is never locked unverified.");
    // The same rule for the EEPROM: a lock after an EEPROM write needs an EEPROM verify.
    if (line.error.isEmpty() && line.lock && line.eepromWriteFile && !line.eepromVerify && !line.eepromVerifyFile)
        line.error = QStringLiteral("--lock after --eeprom-write needs --eeprom-verify: a chip is never locked "
                                    "unverified.");
    // A positional file is only for the window, so it is refused once chipWork says the run has no
    // window.
    if (line.error.isEmpty() && line.openFile && line.chipWork())
        line.error = QStringLiteral("Unexpected argument '%1': the file to open is for the window; use --write or "
                                    "--verify-file without one.")
                         .arg(*line.openFile);
    // Standard output can take only one image, so two reads cannot both go there.
    if (line.error.isEmpty() && line.readFile && line.eepromReadFile && *line.readFile == QStringLiteral("-")
        && *line.eepromReadFile == QStringLiteral("-"))
        line.error = QStringLiteral("--read - and --eeprom-read - cannot both write to standard output.");
    // Returned whether or not error is set; the caller tells from error whether the line can be
    // used.
    return line;
}
