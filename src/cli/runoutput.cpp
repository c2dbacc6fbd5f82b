/*
 * Raises run failures with their exit status and prints lines, flushing each one so it shows at
 * once.
 */
#include "cli/runoutput.h"

#include "core/stoprequest.h"

void fileFailure(const QString &path, const QString &text)
{
    throw Failure{UsageFileOrPort, path + QStringLiteral(": ") + text};
}

void stopIfAsked()
{
    // A stop ends with status 128 plus its reason, so reason 2 gives 130.
    if (StopRequest::requested())
        throw Failure{128 + StopRequest::reason(), QStringLiteral("stopped")};
}

void println(std::FILE *out, const QString &text)
{
    std::fprintf(out, "%s\n", qPrintable(text));
    std::fflush(out);
}

QString bytesText(qint64 count)
{
    return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? QStringLiteral("byte") : QStringLiteral("bytes"));
}
