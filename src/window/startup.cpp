#include "window/startup.h"

#include <QApplication>
#include <QFont>

void applyProgramFont()
{
    const QString designFont = QStringLiteral("MS Sans Serif");
    QFont::insertSubstitutions(designFont, {QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                                            QStringLiteral("Helvetica"), QStringLiteral("DejaVu Sans")});
    QFont font(designFont);
    font.setPixelSize(11);
    QApplication::setFont(font);
}
