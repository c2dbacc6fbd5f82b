#include "support/programrun.h"

#include <QFile>

void ProgramRunner::start(QProcess &program, const QStringList &arguments, Display display) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (display == Display::Unset)
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    else
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                           display == Display::None ? QStringLiteral("xcb") : QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.path());
    environment.insert(QStringLiteral("FERROWICK_SIM_DIR"), chips_.path());
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(FERROWICK_PROGRAM), arguments);
}

ProgramRunner::Run ProgramRunner::finished(QProcess &program)
{
    Run run;
    if (!program.waitForFinished(20000) || program.exitStatus() != QProcess::NormalExit)
        return run;
    run.status = program.exitCode();
    run.out = QString::fromLocal8Bit(program.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(program.readAllStandardError());
    return run;
}

ProgramRunner::Run ProgramRunner::run(const QStringList &arguments) const
{
    QProcess program;
    start(program, arguments);
    return finished(program);
}

QString ProgramRunner::settingsFile() const
{
    return home_.filePath(QStringLiteral("Zandrel/Ferrowick.conf"));
}

QString ProgramRunner::chipFile(const QString &chip, const char *suffix) const
{
    return chips_.filePath(chip.toLower() + QLatin1String(suffix));
}

QByteArray ProgramRunner::chipBytes(const QString &chip, const char *suffix) const
{
    QFile file(chipFile(chip, suffix));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void ProgramRunner::setChipBytes(const QString &chip, const char *suffix, const QByteArray &bytes) const
{
    QFile file(chipFile(chip, suffix));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

QString ProgramRunner::chipText(const QString &chip, const char *suffix) const
{
    QFile file(chipFile(chip, suffix));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed() : QString();
}
