// The avrdude-style command line: which lines are in it, what they ask,
// and what they are refused for.

#include "cli/avrdudeline.h"
#include "link/chiptable.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

QStringList words(const char *line)
{
    return QString::fromUtf8(line).split(u' ', Qt::SkipEmptyParts);
}

QString formatName(const MemoryStep &step)
{
    if (step.immediate)
        return QStringLiteral("imm");
    if (!step.format)
        return QStringLiteral("auto");
    switch (*step.format) {
    case FileFormat::WordList:
        return QStringLiteral("words");
    case FileFormat::IntelHex:
        return QStringLiteral("ihex");
    case FileFormat::SRecord:
        return QStringLiteral("srec");
    case FileFormat::Raw:
        return QStringLiteral("raw");
    case FileFormat::Elf:
        return QStringLiteral("elf");
    case FileFormat::HexText:
        return QStringLiteral("hextext");
    case FileFormat::DecimalText:
        return QStringLiteral("dectext");
    case FileFormat::OctalText:
        return QStringLiteral("octtext");
    case FileFormat::BinaryText:
        return QStringLiteral("bintext");
    }
    return {};
}

QString opName(MemoryStep::Op op)
{
    return op == MemoryStep::Op::Read  ? QStringLiteral("r")
         : op == MemoryStep::Op::Write ? QStringLiteral("w")
                                       : QStringLiteral("v");
}

// The fields of a read line that differ from a fresh CommandLine, one text
// each; a note by the option it is about.
QStringList fields(const CommandLine &line)
{
    QStringList texts;
    if (line.chip)
        texts << QStringLiteral("chip ") + *line.chip;
    if (line.port)
        texts << QStringLiteral("port ") + *line.port;
    const std::pair<bool, const char *> flags[] = {{line.help, "help"},
                                                   {line.erase, "erase"},
                                                   {line.noAutoErase, "-D"},
                                                   {line.noVerify, "-V"},
                                                   {line.force, "force"}};
    for (const auto &[set, name] : flags) {
        if (set)
            texts << QLatin1String(name);
    }
    if (line.quiet)
        texts << QStringLiteral("quiet %1").arg(line.quiet);
    if (line.verbose)
        texts << QStringLiteral("verbose %1").arg(line.verbose);
    if (line.lineDelay)
        texts << QStringLiteral("delay %1").arg(*line.lineDelay);
    for (const QString &note : line.notes)
        texts << QStringLiteral("note ") + note.section(u' ', 0, 0);
    for (const MemoryStep &step : line.memorySteps) {
        QString text = QStringLiteral("%1 %2 %3 %4").arg(step.memory, opName(step.op), step.file, formatName(step));
        if (!step.values.isEmpty())
            text += u' ' + QString::fromLatin1(step.values.toHex(' ').toUpper());
        texts << text;
    }
    return texts;
}

struct GoodLine {
    const char *name;
    QStringList arguments;
    QStringList fields;
};

// Lines the parser takes, with what they ask; the fuzz test mutates them.
QList<GoodLine> goodLines()
{
    return {
        {"part id, port, programmer and a write",
         words("-p 2313 -P /dev/ttyUSB0 -c ponyser -U flash:w:main.hex:i"),
         {"chip AT90S2313", "port /dev/ttyUSB0", "flash w main.hex ihex"}},
        {"values glued, flags clustered",
         words("-pm103 -PCom1 -eV -Uflash:w:a.hex"),
         {"chip ATMega103", "port Com1", "erase", "-V", "flash w a.hex auto"}},
        {"valued letter last in a cluster",
         words("-ep 1200 -vU eeprom:r:e.bin"),
         {"chip AT90S1200", "erase", "verbose 1", "eeprom r e.bin raw"}},
        {"chip's name and siprog in any case", words("-p AT90s8535 -c SIPROG"), {"chip AT90S8535"}},
        {"part id in capitals", words("-p M103"), {"chip ATMega103"}},
        {"ATmega's full name", words("-p atmega103 -c PonySer"), {"chip ATMega103"}},
        {"steps kept in order, each op's default format",
         words("-p 1200 -U eeprom:r:out.bin -U flash:v:a.hex -U flash:r:-:h -U eeprom:w:e.eep:i"),
         {"chip AT90S1200", "eeprom r out.bin raw", "flash v a.hex auto", "flash r - hextext", "eeprom w e.eep ihex"}},
        {"file names holding colons: the format after the last one, a drive letter's alone",
         words("-p 4433 -U flash:w:C:\\fw\\a.hex:i -U flash:v:C:\\fw\\a.hex -U eeprom:r:sim:dump.bin:r -U "
               "flash:v:d:/fw/a.hex -U eeprom:w:a:b:c.eep:a"),
         {"chip AT90S4433", "flash w C:\\fw\\a.hex ihex", "flash v C:\\fw\\a.hex auto", "eeprom r sim:dump.bin raw",
          "flash v d:/fw/a.hex auto", "eeprom w a:b:c.eep auto"}},
        {"memories by a prefix of only one of the chip's",
         words("-p m328p -U ee:r:e.bin -U cal:r:-:h -U f:r:f.bin -U lo:r:-:d -U h:w:0xD9:m -U ef:v:0xFD:m"),
         {"chip ATmega328P", "eeprom r e.bin raw", "calibration r - hextext", "flash r f.bin raw", "lock r - dectext",
          "hfuse w 0xD9 imm D9", "efuse v 0xFD imm FD"}},
        {"the same prefix on a chip with other memories",
         words("-p 2333 -U fu:r:-:o -U l:r:-:b -U e:w:e.eep"),
         {"chip AT90S2333", "fuse r - octtext", "lock r - bintext", "eeprom w e.eep auto"}},
        {"standard input for a write or a verify, once",
         words("-p m328p -U flash:w:-:i -U eeprom:v:e.eep -U flash:r:-:r"),
         {"chip ATmega328P", "flash w - ihex", "eeprom v e.eep auto", "flash r - raw"}},
        {"a variant's part id", words("-p t13a -U flash:w:-"), {"chip ATtiny13", "flash w - auto"}},
        {"immediate values",
         QStringList{"-p", "2333", "-U", "eeprom:w:1, 2,0x03 0B100 255 0:m", "-U", "fuse:v:0b11011010:m"},
         {"chip AT90S2333", "eeprom w 1, 2,0x03 0B100 255 0 imm 01 02 03 04 FF 00", "fuse v 0b11011010 imm DA"}},
        {"S-records written and read",
         words("-p m328p -U flash:w:a.srec:s -U eeprom:r:e.s19:s"),
         {"chip ATmega328P", "flash w a.srec srec", "eeprom r e.s19 srec"}},
        {"ELF and raw binary input",
         words("-p m103 -U flash:w:app.elf:e -U eeprom:w:data.bin:r"),
         {"chip ATMega103", "flash w app.elf elf", "eeprom w data.bin raw"}},
        {"short form of a flash write", words("-p 8515 -U main.hex"), {"chip AT90S8515", "flash w main.hex auto"}},
        {"flags counted",
         words("-p 8515 -q -qq -vvv -F -D -e"),
         {"chip AT90S8515", "erase", "-D", "force", "quiet 3", "verbose 3"}},
        {"line delay", words("-p 8515 -i 250"), {"chip AT90S8515", "delay 250"}},
        {"longest line delay, glued", words("-p 8515 -i100000"), {"chip AT90S8515", "delay 100000"}},
        {"rates ignored with a note each", words("-p 8515 -b 19200 -B10"), {"chip AT90S8515", "note -b", "note -B"}},
        {"help needs no part", words("-h -U flash:w:a.hex"), {"help", "flash w a.hex auto"}},
        {"avrdude's help", words("-?"), {"help"}},
        {"lock written after the writes",
         words("-p 2333 -U flash:w:a.hex -U eeprom:w:e.eep -U lock:w:0xFC:m"),
         {"chip AT90S2333", "flash w a.hex auto", "eeprom w e.eep auto", "lock w 0xFC imm FC"}},
        {"-V with a lock but nothing else written",
         words("-p 2333 -V -U flash:v:a.hex -U lock:w:0xFC:m"),
         {"chip AT90S2333", "-V", "flash v a.hex auto", "lock w 0xFC imm FC"}},
        {"lock read and fuse write before the flash",
         words("-p 2333 -U lock:r:-:h -U fuse:w:0xDA:m -U flash:w:a.hex"),
         {"chip AT90S2333", "lock r - hextext", "fuse w 0xDA imm DA", "flash w a.hex auto"}},
        {"after the lock write only reads and its own verify",
         words("-p m328p -U lfuse:w:0xE2:m -U eeprom:v:e.eep -U lock:w:0xFC:m -U lock:v:0xFC:m -U flash:r:f.bin"),
         {"chip ATmega328P", "lfuse w 0xE2 imm E2", "eeprom v e.eep auto", "lock w 0xFC imm FC", "lock v 0xFC imm FC",
          "flash r f.bin raw"}},
        {"an option's value may start with a dash", words("-p m103 -P -e"), {"chip ATMega103", "port -e"}},
    };
}

}  // namespace

class AvrdudeLineTest : public QObject {
    Q_OBJECT
private slots:
    void recognisesTheStyle_data();
    void recognisesTheStyle();
    void partIdsNameTheirChips_data();
    void partIdsNameTheirChips();
    void readsGoodLines_data();
    void readsGoodLines();
    void refusesBadLines_data();
    void refusesBadLines();
    void mutatedLinesAreReadOrRefused();
};

void AvrdudeLineTest::recognisesTheStyle_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("avrdudeStyle");

    QTest::newRow("nothing") << QStringList() << false;
    QTest::newRow("-v alone") << words("-v") << false;
    QTest::newRow("-h alone") << words("-h") << false;
    QTest::newRow("-vh") << words("-vh") << false;
    QTest::newRow("-i and its value") << words("-i 50") << false;
    QTest::newRow("-i glued") << words("-i50 -v") << false;
    QTest::newRow("-i's value looks like an option") << words("-i -p") << false;
    QTest::newRow("long options") << words("--port x --write a.hex") << false;
    QTest::newRow("a file to open") << words("a.hex") << false;
    QTest::newRow("a dash alone") << words("-") << false;
    QTest::newRow("a negative value") << words("--line-delay -1 --write-wait -20") << false;
    QTest::newRow("-p m103") << words("-p m103") << true;
    QTest::newRow("-pm103") << words("-pm103") << true;
    QTest::newRow("glued -U") << words("-Uflash:w:a.hex") << true;
    QTest::newRow("cluster") << words("-eV") << true;
    QTest::newRow("-v then -p") << words("-v -p m103") << true;
    QTest::newRow("after -i's value") << words("-i 5 -e") << true;
    QTest::newRow("after a cluster ending in -i") << words("-vi 5 -D") << true;
    QTest::newRow("avrdude's help") << words("-?") << true;
    QTest::newRow("an unknown letter") << words("-z") << true;
    QTest::newRow("mixed with a long option") << words("--port x -e") << true;
}

void AvrdudeLineTest::recognisesTheStyle()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, avrdudeStyle);
    QCOMPARE(isAvrdudeStyleLine(QStringList{QStringLiteral("ferrowick")} + arguments), avrdudeStyle);
}

void AvrdudeLineTest::partIdsNameTheirChips_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<int>("signature1");
    QTest::addColumn<int>("signature2");

    QTest::newRow("1200") << QStringLiteral("1200") << 0x90 << 0x01;
    QTest::newRow("2313") << QStringLiteral("2313") << 0x91 << 0x01;
    QTest::newRow("2333") << QStringLiteral("2333") << 0x91 << 0x05;
    QTest::newRow("4433") << QStringLiteral("4433") << 0x92 << 0x03;
    QTest::newRow("8515") << QStringLiteral("8515") << 0x93 << 0x01;
    QTest::newRow("8535") << QStringLiteral("8535") << 0x93 << 0x03;
    QTest::newRow("m103") << QStringLiteral("m103") << 0x97 << 0x01;
    QTest::newRow("m328p") << QStringLiteral("m328p") << 0x95 << 0x0F;
    QTest::newRow("t85") << QStringLiteral("t85") << 0x93 << 0x0B;
}

void AvrdudeLineTest::partIdsNameTheirChips()
{
    QFETCH(QString, part);
    QFETCH(int, signature1);
    QFETCH(int, signature2);
    const QString name = chipForSignature(quint8(signature1), quint8(signature2)).name;
    QVERIFY(partIds().contains(part));
    QCOMPARE(chipNameForPart(part), name);
    QCOMPARE(chipNameForPart(part.toUpper()), name);
    QCOMPARE(chipNameForPart(name.toLower()), name);
    QCOMPARE(chipNameForPart(QStringLiteral("x") + part), std::nullopt);
}

void AvrdudeLineTest::readsGoodLines_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("fields");
    for (const GoodLine &line : goodLines())
        QTest::newRow(line.name) << line.arguments << line.fields;
}

void AvrdudeLineTest::readsGoodLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, fields);
    const CommandLine line = parseAvrdudeLine(QStringList{QStringLiteral("ferrowick")} + arguments);
    QCOMPARE(line.error, QString());
    QVERIFY(line.memoryStepLine);
    QCOMPARE(::fields(line), fields);
}

void AvrdudeLineTest::refusesBadLines_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");

    const auto row = [](const char *name, const QStringList &arguments, const char *reason) {
        QTest::newRow(name) << arguments << QString::fromUtf8(reason);
    };
    // The chip.
    row("steps without a part", words("-U flash:w:a.hex"), "Give the chip with -p PART");
    row("a port but no part", words("-c ponyser -P com1"), "Give the chip with -p PART");
    row("unknown part, the known listed", words("-p m8515"), "-p m8515: no such part here; the parts are 1200, 2313");
    row("part with no value", words("-p"), "-p needs a value");
    // The programmer.
    row("another programmer", words("-p m103 -c usbasp"),
        "-c usbasp: this program drives serial adapters wired as ponyser, siprog, dasa, dasa3, c2n232i only");
    row("a serial bootloader", words("-p m103 -c arduino"), "drives serial adapters wired as ponyser");
    // Options avrdude has and this program does not.
    row("configuration file", words("-p m103 -C my.conf"), "reads no configuration file");
    row("terminal mode", words("-p m103 -t"), "give the steps as -U options");
    row("terminal commands", words("-p m103 -T erase"), "-T: terminal mode is not offered");
    row("no-write run", words("-p m103 -n"), "-n: a run that only pretends to write");
    row("exit states", words("-p m103 -E reset"), "-E is an avrdude option this program does not offer");
    row("unknown letter in a cluster", words("-p m103 -ez"), "-z is not an option of avrdude's style");
    // Other arguments.
    row("long option with a counterpart", words("-p m103 --port com1"),
        "'--port' belongs to the long style; in this avrdude-style line write -P PORT");
    row("long option with a value", words("--erase=yes -p m103"), "write -e,");
    row("long option without one", words("-p m103 --all"),
        "'--all' belongs to the long style, and this line is in avrdude's style");
    row("file outside a step", words("-p m103 a.hex"), "Unexpected argument 'a.hex'");
    row("dash alone", words("-p m103 -"), "Unexpected argument '-'");
    row("port with no value", words("-p m103 -P"), "-P needs a value");
    row("empty step", QStringList{"-p", "m103", "-U", ""}, "-U needs a value");
    // Line delay.
    row("delay too long", words("-p m103 -i 100001"), "-i takes a number from 0 to 100000, not '100001'.");
    row("delay negative", words("-p m103 -i -5"), "not '-5'");
    row("delay not a number", words("-p m103 -i5us"), "not '5us'");
    // The steps' fields.
    row("memory avrdude has", words("-p m103 -U usersig:r:s.bin"),
        "-U usersig:r:s.bin: no memory 'usersig'; the ATMega103 has flash, eeprom, lock, fuse, signature.");
    row("memory another chip has", words("-U lfuse:r:-:h -p 8535"),
        "-U lfuse:r:-: no memory 'lfuse'; the AT90S8535 has flash, eeprom, lock, fuse, signature.");
    row("a calibration write", words("-p m8 -U calibration:w:0x9A:m"), "the calibration bytes are only read");
    row("a calibration verify by a prefix", words("-p m8 -U c:v:c.bin"),
        "-U calibration:v:c.bin: the calibration bytes are only read");
    row("a signature write", words("-p t85 -U sig:w:0x1E:m"),
        "-U signature:w:0x1E: the signature bytes are only read: signature:r:FILE.");
    row("memory in capitals", words("-p m103 -U Flash:w:a.hex"), "no memory 'Flash'");
    row("prefix of two memories", words("-p m328p -U e:r:e.bin"),
        "-U e:r:e.bin: eeprom and efuse begin with 'e'; the ATmega328P has flash, eeprom, lock, lfuse, hfuse, "
        "efuse, calibration, signature.");
    row("prefix of two others", words("-p 4433 -U f:w:a.hex"), "flash and fuse begin with 'f'");
    row("prefix longer than the name", words("-p m328p -U flashes:r:f.bin"), "no memory 'flashes'");
    row("no memory", words("-p m328p -U :r:f.bin"), "no memory ''");
    row("unknown op", words("-p m103 -U flash:x:a.hex"), "(verify), not 'x'");
    row("op of two letters", words("-p m103 -U flash:wr:a.hex"), "not 'wr'");
    row("no file field", words("-p m103 -U flash:w"), "give MEMORY:OP:FILE[:FORMAT]");
    row("empty file", words("-p m103 -U flash:w::i"), "no file named");
    row("read into nothing", words("-p m103 -U flash:r:"), "no file named");
    // Formats.
    row("Intel HEX with comments", words("-p m103 -U flash:w:a.hex:I"), "use i (Intel HEX)");
    row("unknown format", words("-p m103 -U flash:w:a:q"),
        "-U flash:w:a:q: no format 'q' after the last colon; the formats are a (auto), i (Intel HEX), s (Motorola "
        "S-record), r (raw binary), e (ELF), m (immediate), h (hex text), d (decimal text), o (octal text), b (binary "
        "text) (a file "
        "name holding a colon needs the format after it).");
    row("a mistyped format", words("-p m103 -U flash:r:out.hex:ii"), "no format 'ii' after the last colon");
    row("an empty format", words("-p m103 -U flash:w:x.hex:"), "no format '' after the last colon");
    row("a file name holding a colon, no format", words("-p m103 -U eeprom:r:sim:dump.bin"), "no format 'dump.bin'");
    row("a drive letter and an empty format", words("-p m103 -U flash:w:C:\\x.hex:"), "no format ''");
    row("a drive letter without its slash", words("-p m103 -U flash:w:C:x.hex"), "no format 'x.hex'");
    row("decimal text for a write", words("-p m103 -U fuse:w:1:d"), "format d (decimal text) is for files read into");
    row("binary text for a verify", words("-p m103 -U fuse:v:f.txt:b"), "format b (binary text) is for files read");
    row("auto for a read", words("-p m103 -U flash:r:out.hex:a"), "format a (auto) is for files to write or verify");
    row("ELF for a read", words("-p m103 -U flash:r:out.elf:e"), "format e (ELF) is for files to write or verify");
    row("immediate for a read", words("-p m103 -U lock:r:1:m"), "format m (immediate) is for files to write");
    row("hex text for a write", words("-p m103 -U fuse:w:f.txt:h"), "format h (hex text) is for files read into (r)");
    row("standard input twice", words("-p m103 -U flash:w:-:i -U eeprom:v:-"),
        "-U flash:w:- and -U eeprom:v:- both read standard input, which is read once");
    row("standard input twice, the short form", words("-p m103 -U - -U flash:v:-:i"), "both read standard input");
    // Immediate values.
    row("value beyond a byte", words("-p m103 -U lock:w:0x100:m"), "'0x100' is not a byte (0 to 255");
    row("decimal beyond a byte", words("-p m103 -U eeprom:w:1,256:m"), "'256' is not a byte");
    row("hex prefix alone", words("-p m103 -U lock:w:0x:m"), "'0x' is not a byte");
    row("two prefixes", words("-p m103 -U lock:w:0x0x5:m"), "'0x0x5' is not a byte");
    row("binary digit 2", words("-p m103 -U lock:w:0b102:m"), "'0b102' is not a byte");
    row("negative", words("-p m103 -U eeprom:w:-1:m"), "'-1' is not a byte");
    row("letters", words("-p m103 -U eeprom:w:1,,x:m"), "'x' is not a byte");
    row("octal", words("-p m103 -U lock:w:017:m"), "'017' has a leading 0, which makes it octal; write it as 0x.. hex");
    row("no values", QStringList{"-p", "m103", "-U", "lock:w: , :m"}, "no values given");
    row("two values for a byte", words("-p m103 -U fuse:w:1,2:m"), "the fuse byte takes one value, not 2");
    row("two values for a byte by a prefix", words("-p m328p -U lf:w:1,2:m"), "the lfuse byte takes one value");
    // Safety.
    row("lock before the flash", words("-p 2333 -U lock:w:0xFC:m -U flash:w:a.hex"),
        "The lock write -U lock:w:0xFC comes before -U flash:w:a.hex, and a locked chip takes no more writes and may "
        "read back nothing to verify: give the lock write after every other write and verify.");
    row("lock before the EEPROM", words("-p 2333 -U flash:w:a.hex -U lock:w:l.bin -U eeprom:w:e.eep"),
        "-U lock:w:l.bin comes before -U eeprom:w:e.eep");
    row("lock before a fuse", words("-c ponyser -p m328p -U lock:w:0xFC:m -U lfuse:w:0xE2:m"),
        "-U lock:w:0xFC comes before -U lfuse:w:0xE2");
    row("lock before a verify", words("-p m328p -U lock:w:0xFC:m -U eeprom:v:f:r"),
        "-U lock:w:0xFC comes before -U eeprom:v:f");
    row("lock before a fuse verify", words("-p m328p -U lock:w:0xFC:m -U h:v:0xD9:m"), "comes before -U hfuse:v:0xD9");
    row("lock before another lock write", words("-p m328p -U lock:w:0xFE:m -U lock:w:0xFC:m"),
        "-U lock:w:0xFE comes before -U lock:w:0xFC");
    row("-V with a lock after a write", words("-p 2333 -V -U flash:w:a.hex -U lock:w:0xFC:m"),
        "a chip is never locked unverified");
    row("-V with a lock after an EEPROM write", words("-p 2333 -U eeprom:w:e.eep -U lock:w:0xFC:m -V"), "leave out -V");
    // Line breaks quoted from an argument stay out of the reason.
    row("line break in a value", QStringList{"-p", "m1\n03"}, "-p m1 03: no such part");
}

void AvrdudeLineTest::refusesBadLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    const CommandLine line = parseAvrdudeLine(QStringList{QStringLiteral("ferrowick")} + arguments);
    QVERIFY2(line.error.contains(reason), qPrintable(line.error));
}

void AvrdudeLineTest::mutatedLinesAreReadOrRefused()
{
    // Good lines cut, glued, reordered and sprinkled with likely tokens
    // and characters. A line that is taken must be sound; one that is not
    // must say why on one line. Both must happen often, or the mutations
    // miss the parser.
    QRandomGenerator random(1200);
    const QList<GoodLine> good = goodLines();
    QStringList tokens{"-",
                       "--",
                       "--port",
                       "-U",
                       "-p",
                       "-P",
                       "-c",
                       "-i",
                       "-V",
                       "-e",
                       "-C",
                       "-t",
                       "dasa",
                       "m103",
                       "lock:w:0xFC:m",
                       "flash:w:a.hex",
                       "eeprom:w:e.eep",
                       ":",
                       "::",
                       "x:y:z:w",
                       "",
                       " ",
                       "\n",
                       "0x",
                       "017"};
    for (const GoodLine &line : good)
        tokens += line.arguments;
    static const char characters[] = "-:,x0vVeUpmrwhi \n?";
    int taken = 0;
    int refused = 0;
    for (int round = 0; round < 4000; ++round) {
        QStringList arguments = good.at(random.bounded(int(good.size()))).arguments;
        const auto anyToken = [&] { return tokens.at(random.bounded(int(tokens.size()))); };
        const auto anyIndex = [&] { return random.bounded(int(arguments.size())); };
        for (int change = 1 + random.bounded(4); change > 0; --change) {
            const int kind = random.bounded(arguments.isEmpty() ? 1 : 6);
            if (kind == 0) {
                arguments.insert(random.bounded(int(arguments.size()) + 1), anyToken());
            } else if (kind == 1) {
                arguments.removeAt(anyIndex());
            } else if (kind == 2) {
                arguments[anyIndex()] = anyToken();
            } else if (kind == 3) {
                arguments.swapItemsAt(anyIndex(), anyIndex());
            } else if (kind == 4 && arguments.size() > 1) {
                const int at = random.bounded(int(arguments.size()) - 1);
                arguments[at] += arguments.takeAt(at + 1);
            } else {
                QString &argument = arguments[anyIndex()];
                const int at = random.bounded(int(argument.size()) + 1);
                if (random.bounded(2))
                    argument.truncate(at);
                else
                    argument.insert(at, QLatin1Char(characters[random.bounded(int(sizeof characters - 1))]));
            }
        }
        arguments.prepend(QStringLiteral("ferrowick"));
        const QString shown = arguments.join(u' ');
        isAvrdudeStyleLine(arguments);
        const CommandLine line = parseAvrdudeLine(arguments);
        QVERIFY2(line.memoryStepLine, qPrintable(shown));
        if (!line.error.isEmpty()) {
            QVERIFY2(!line.error.contains(u'\n'), qPrintable(shown));
            ++refused;
            continue;
        }
        ++taken;
        QVERIFY2(line.help || line.chip, qPrintable(shown));
        bool memoryWritten = false;
        bool lockWritten = false;
        for (const MemoryStep &step : line.memorySteps) {
            const bool reading = step.op == MemoryStep::Op::Read;
            const FileFormat format = step.format.value_or(FileFormat::WordList);
            const bool input = !step.format || format == FileFormat::IntelHex || format == FileFormat::SRecord
                            || format == FileFormat::Raw || format == FileFormat::Elf;
            const bool output = step.format && !step.immediate
                             && (format == FileFormat::IntelHex || format == FileFormat::SRecord
                                 || format == FileFormat::Raw || format >= FileFormat::HexText);
            QVERIFY2(reading ? output : input, qPrintable(shown));
            if (step.immediate)
                QVERIFY2(!step.values.isEmpty(), qPrintable(shown));
            else
                QVERIFY2(!step.file.isEmpty(), qPrintable(shown));
            if (step.op == MemoryStep::Op::Read || line.help)
                continue;
            QVERIFY2(!lockWritten || (step.op == MemoryStep::Op::Verify && step.memory == QStringLiteral("lock")),
                     qPrintable(shown));
            if (step.op != MemoryStep::Op::Write)
                continue;
            if (step.memory == QStringLiteral("lock"))
                lockWritten = true;
            if (step.memory == QStringLiteral("flash") || step.memory == QStringLiteral("eeprom"))
                memoryWritten = true;
        }
        QVERIFY2(!(line.noVerify && lockWritten && memoryWritten), qPrintable(shown));
    }
    QVERIFY2(taken > 400 && refused > 400, qPrintable(QStringLiteral("%1 taken, %2 refused").arg(taken).arg(refused)));
}

QTEST_GUILESS_MAIN(AvrdudeLineTest)
#include "test_avrdudeline.moc"
