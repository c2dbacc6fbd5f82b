#include "app/commandline.h"

#include "core/state.h"

#include <QCommandLineParser>

namespace {

struct Parser {
    QCommandLineParser parser;
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Show the program's version.")};
    QCommandLineOption port{QStringLiteral("port"),
                            QStringLiteral("Use this port for this run (Com1 to Com8, a device path such as "
                                           "/dev/ttyUSB0, or sim:CHIP); the stored port stays."),
                            QStringLiteral("NAME")};

    Parser()
    {
        parser.setApplicationDescription(
            QStringLiteral("Programs AVR AT90S microcontrollers in-system through a serial-port adapter."));
        parser.addOptions({help, version, port});
    }
};

} // namespace

QString CommandLine::helpText()
{
    // Without an application object the parser cannot know the program's name.
    return Parser().parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("ferrowick"));
}

QString CommandLine::versionText()
{
    return SharedState::ProgramTitle + u'\n';
}

CommandLine parseCommandLine(const QStringList &arguments)
{
    Parser options;
    CommandLine line;
    if (!options.parser.parse(arguments)) {
        line.error = options.parser.errorText();
        return line;
    }
    if (!options.parser.positionalArguments().isEmpty()) {
        line.error = QStringLiteral("Unexpected argument '%1'.").arg(options.parser.positionalArguments().first());
        return line;
    }
    line.help = options.parser.isSet(options.help);
    line.version = options.parser.isSet(options.version);
    if (options.parser.isSet(options.port)) {
        line.port = options.parser.value(options.port).trimmed();
        if (line.port->isEmpty())
            line.error = QStringLiteral("The port name is empty.");
    }
    return line;
}
