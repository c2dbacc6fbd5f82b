// The adapter wirings: each row as avrdude's configuration defines the
// programmer of its name, the line primitives following the row, and the
// program on a simulated chip wired by each row.

#include "core/wiring.h"
#include "link/adapter.h"
#include "support/fixtures.h"
#include "support/programrun.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <map>

namespace {

// Path read by rowsAsAvrdudeDefinesThem; if it cannot be opened, that test is skipped rather than
// failed.
const QString AvrdudeConf = QStringLiteral("/etc/avrdude.conf");
// Simulated chip used by the program runs, addressed as the port "sim:ATmega328P".
const QString Chip = QStringLiteral("ATmega328P");

// avrdude's serbb pins are DB9 pin numbers; "~" inverts.
std::optional<WiredSignal> signalOfPin(const QString &pin)
{
    // Only these four DB9 pins map to lines, so any other pin text gives nullopt and fails the
    // check in rowsAsAvrdudeDefinesThem.
    static const std::map<QString, SerialLine> lines = {{QStringLiteral("3"), SerialLine::Txd},
                                                        {QStringLiteral("4"), SerialLine::Dtr},
                                                        {QStringLiteral("7"), SerialLine::Rts},
                                                        {QStringLiteral("8"), SerialLine::Cts}};
    // A leading tilde marks inversion and is stripped before lookup: "~4" gives an inverted Dtr,
    // "4" a plain Dtr, and "5" gives nullopt.
    const bool inverted = pin.startsWith(u'~');
    const auto found = lines.find(inverted ? pin.mid(1) : pin);
    if (found == lines.end())
        return std::nullopt;
    return WiredSignal{found->second, inverted};
}

// The programmer entries of avrdude's configuration by id: their fields
// as written, a child's over its parent's.
std::map<QString, std::map<QString, QString>> avrdudeProgrammers(const QString &text)
{
    // An entry runs from a line starting with "programmer", optionally naming a quoted parent,
    // lazily up to the first line that starts with ";", so each match stops at its own terminator
    // rather than the last one in the file.
    static const QRegularExpression entry(QStringLiteral(R"re(^programmer(?:\s+parent\s+"([^"]+)")?\s*\n(.*?)^;)re"),
                                          QRegularExpression::MultilineOption
                                              | QRegularExpression::DotMatchesEverythingOption);
    // Captures a field name and its value with any surrounding quotes dropped, so pin = "~3";
    // yields "~3".
    static const QRegularExpression field(QStringLiteral(R"re(^\s*(\w+)\s*=\s*"?([^";]*)"?\s*;)re"),
                                          QRegularExpression::MultilineOption);
    std::map<QString, std::map<QString, QString>> programmers;
    for (const QRegularExpressionMatch &match : entry.globalMatch(text)) {
        std::map<QString, QString> fields;
        // The parent is looked up only among entries already matched, so a parent defined later in
        // the file contributes nothing.
        if (const auto parent = programmers.find(match.captured(1)); parent != programmers.end())
            fields = parent->second;
        for (const QRegularExpressionMatch &line : field.globalMatch(match.captured(2)))
            fields[line.captured(1)] = line.captured(2).trimmed();
        // The entry's own fields were written over the copied parent fields, so a child's value
        // wins; the map key is the entry's id field.
        programmers[fields[QStringLiteral("id")]] = fields;
    }
    return programmers;
}

// The field of a pin under its name now or before (mosi/miso became sdo/sdi).
QString pinField(const std::map<QString, QString> &fields, const char *name, const char *olderName)
{
    // The current name is tried before the older one; if neither exists, the result is empty and
    // signalOfPin rejects it.
    for (const char *key : {name, olderName}) {
        if (const auto found = fields.find(QLatin1String(key)); found != fields.end())
            return found->second;
    }
    return QString();
}

}  // namespace

class TestWiring : public QObject {
    Q_OBJECT

private slots:
    void rowsAsAvrdudeDefinesThem_data();
    void rowsAsAvrdudeDefinesThem();
    void primitivesFollowTheRow();
    void namesAndRefusals();
    void programsThroughEachWiring_data();
    void programsThroughEachWiring();
    void wrongWiringFindsNoChip();
};

void TestWiring::rowsAsAvrdudeDefinesThem_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"ponyser", "siprog", "dasa", "dasa3", "c2n232i"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestWiring::rowsAsAvrdudeDefinesThem()
{
    QFETCH(QString, name);
    QFile conf(AvrdudeConf);
    if (!conf.open(QIODevice::ReadOnly))
        QSKIP("avrdude's configuration is not installed");
    const auto programmers = avrdudeProgrammers(QString::fromUtf8(conf.readAll()));
    const auto entry = programmers.find(name);
    QVERIFY2(entry != programmers.end(), qPrintable(name));
    // Pins are read as DB9 numbers, which holds only for serbb entries, so another type stops the
    // test here.
    QCOMPARE(entry->second.at(QStringLiteral("type")), QStringLiteral("serbb"));
    const AdapterWiring *wiring = wiringNamed(name);
    QVERIFY(wiring);
    // Pairs each of our signals with the configuration's pin text; for data lines, sdo and sdi are
    // tried before mosi and miso.
    const std::pair<WiredSignal, QString> pins[] = {
        {wiring->reset, pinField(entry->second, "reset", "reset")},
        {wiring->sck, pinField(entry->second, "sck", "sck")},
        {wiring->mosi, pinField(entry->second, "sdo", "mosi")},
        {wiring->miso, pinField(entry->second, "sdi", "miso")},
    };
    for (const auto &[ours, pin] : pins) {
        const std::optional<WiredSignal> theirs = signalOfPin(pin);
        QVERIFY2(theirs, qPrintable(pin));
        // Equality covers both the line and the inversion flag, so a row on the right line at the
        // wrong level fails.
        QVERIFY2(*theirs == ours, qPrintable(pin));
    }
}

// Each primitive is one operation on the row's line, at the level the row
// gives: ponyser's RESET low is the break, c2n232i reads MISO inverted.
void TestWiring::primitivesFollowTheRow()
{
    using Op = RecordingLines::Op;
    struct Case {
        const char *wiring;
        Op mosiHigh, sckHigh, resetLow;
        bool misoWhenCtsOn;
    };
    // clang-format off
    const Case cases[] = {
        {"ponyser", Op::DtrOn,    Op::RtsOn,  Op::BreakOn,  true},
        {"dasa",    Op::BreakOn,  Op::DtrOn,  Op::RtsOff,   true},
        {"dasa3",   Op::BreakOn,  Op::RtsOn,  Op::DtrOn,    true},
        {"c2n232i", Op::BreakOff, Op::RtsOff, Op::DtrOff,   false},
    };
    // clang-format on
    for (const Case &wanted : cases) {
        RecordingLines lines;
        lines.setWiring(*wiringNamed(QLatin1String(wanted.wiring)));
        // With CTS reading high, a normal MISO reads 1 and c2n232i's inverted MISO reads 0.
        lines.ctsLevel = true;
        AVR_MOSI(lines, 1);
        AVR_CLK(lines, 1);
        AVR_RESET(lines, 0);
        const quint8 miso = AVR_GET_MISO(lines);
        // Each primitive must record exactly one operation, in call order, so an extra or missing
        // line change shows up as a mismatch.
        const std::vector<Op> ops = {wanted.mosiHigh, wanted.sckHigh, wanted.resetLow, Op::ReadCts};
        QVERIFY2(lines.ops == ops, wanted.wiring);
        QCOMPARE(miso, quint8(wanted.misoWhenCtsOn ? 1 : 0));
    }
}

void TestWiring::namesAndRefusals()
{
    // Lookup ignores case, and siprog resolves to the very same object as ponyser.
    QCOMPARE(wiringNamed(QStringLiteral("SIProg")), &ponyserWiring());
    QCOMPARE(wiringNamed(QStringLiteral("Dasa3"))->name, "dasa3");
    QCOMPARE(wiringNamed(QStringLiteral("usbasp")), nullptr);
    QCOMPARE(wiringNames(), QStringLiteral("ponyser, siprog, dasa, dasa3, c2n232i"));
    // Each output line carries one signal, MISO is on the input.
    for (const AdapterWiring &wiring : adapterWirings()) {
        QCOMPARE(wiring.miso.line, SerialLine::Cts);
        QSet<SerialLine> outputs{wiring.mosi.line, wiring.sck.line, wiring.reset.line};
        // Three distinct lines in the set means no two output signals share a line.
        QCOMPARE(outputs.size(), 3);
        QVERIFY(!outputs.contains(SerialLine::Cts));
    }

    ProgramRunner runner;
    const ProgramRunner::Run refused = runner.run({"--adapter", "usbasp", "--port", "sim:" + Chip, "--lock-read"});
    // An unknown adapter is a usage error with status 2, and the message lists every accepted
    // name.
    QCOMPARE(refused.status, 2);
    QVERIFY2(refused.err.contains("--adapter takes one of ponyser, siprog, dasa, dasa3, c2n232i, not 'usbasp'"),
             qPrintable(refused.err));
}

void TestWiring::programsThroughEachWiring_data()
{
    QTest::addColumn<QString>("wiring");
    QTest::addColumn<bool>("longStyle");
    for (const char *name : {"ponyser", "siprog", "dasa", "dasa3", "c2n232i"})
        QTest::newRow(name) << QString::fromLatin1(name) << false;
    // Only c2n232i is also run with long options, which erase, write and verify as separate flags.
    QTest::newRow("c2n232i, long style") << QStringLiteral("c2n232i") << true;
}

// The program, on a chip whose socket is wired as the adapter it drives,
// identifies it, writes and verifies an image, and reads it back.
void TestWiring::programsThroughEachWiring()
{
    QFETCH(QString, wiring);
    QFETCH(bool, longStyle);
    // Tells the simulator how its socket is wired; the scope guard unsets it even when a check
    // returns early.
    qputenv("FERROWICK_SIM_WIRING", wiring.toLatin1());
    const auto unset = qScopeGuard([] { qunsetenv("FERROWICK_SIM_WIRING"); });
    QTemporaryDir dir;
    ProgramRunner runner;
    // Starts from 0x8000 bytes (32 KiB) of erased flash, 0xFF throughout.
    runner.setChipFlash(Chip, QByteArray(0x8000, char(0xFF)));
    QByteArray image;
    // A varied pattern that wraps through char: 3, 10, 17, and so on.
    for (int i = 0; i < 300; ++i)
        image += char(i * 7 + 3);
    const QString imageFile = dir.filePath("image.bin");
    QFile file(imageFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(image);
    file.close();
    const QString readFile = dir.filePath("read.bin");
    const QString port = "sim:" + Chip;

    // The short form writes the file as raw binary through -U flash:w:FILE:r.
    const ProgramRunner::Run written =
        longStyle ? runner.run(
            {"--adapter", wiring, "--port", port, "--chip", Chip, "--erase", "--write", imageFile, "--verify"})
                  : runner.run({"-c", wiring, "-p", "m328p", "-P", port, "-U", "flash:w:" + imageFile + ":r"});
    QVERIFY2(written.status == 0, qPrintable(written.err));
    // Only the image's length is compared; the rest of flash is not checked here.
    QCOMPARE(runner.chipFlash(Chip).left(image.size()), image);
    // After the run the program must leave the chip's reset line high.
    QCOMPARE(runner.chipReset(Chip), QStringLiteral("high"));

    // The readback always uses the short form, even for the long-style row.
    const ProgramRunner::Run read =
        runner.run({"-c", wiring, "-p", "m328p", "-P", port, "-U", "flash:r:" + readFile + ":r"});
    QVERIFY2(read.status == 0, qPrintable(read.err));
    QFile readBack(readFile);
    QVERIFY(readBack.open(QIODevice::ReadOnly));
    // The read file may cover more than the image, so only its prefix is compared.
    QCOMPARE(readBack.readAll().left(image.size()), image);
}

// A chip on a dasa adapter while the program drives ponyser's lines: no
// chip answers, and nothing is written.
void TestWiring::wrongWiringFindsNoChip()
{
    qputenv("FERROWICK_SIM_WIRING", "dasa");
    const auto unset = qScopeGuard([] { qunsetenv("FERROWICK_SIM_WIRING"); });
    ProgramRunner runner;
    // Filling with 0x5A rather than 0xFF lets any erase or write show up in the final comparison.
    const QByteArray held(0x8000, char(0x5A));
    runner.setChipFlash(Chip, held);
    const ProgramRunner::Run run = runner.run({"-c", "ponyser", "-p", "m328p", "-P", "sim:" + Chip, "-e"});
    QVERIFY(run.status != 0);
    // Either wording is accepted, since the failure may surface as no chip found or as a bad
    // signature.
    QVERIFY2(run.err.contains("no chip", Qt::CaseInsensitive) || run.err.contains("signature"), qPrintable(run.err));
    // The whole flash must be unchanged, not just its start.
    QCOMPARE(runner.chipFlash(Chip), held);
}

QTEST_GUILESS_MAIN(TestWiring)
#include "test_wiring.moc"
