/*
 * Shows platform errors in the error box with a full stop added: "failed" becomes "failed.", while
 * "x)" stays as it is.
 */
#include "core/errors.h"

#include "core/messages.h"

QString errorBoxText(const QString &text)
{
    if (!text.isEmpty() && text.back().unicode() > u'.')
        return text + u'.';
    return text;
}

void showPlatformError(const PlatformError &error)
{
    messages().error(errorBoxText(error.text()));
}
