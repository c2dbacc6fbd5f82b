#include "window/startup.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

void applyProgramFont()
{
    const QString designFont = QStringLiteral("MS Sans Serif");
    QFont::insertSubstitutions(designFont, {QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                                            QStringLiteral("Helvetica"), QStringLiteral("DejaVu Sans")});
    QFont font(designFont);
    font.setPixelSize(11);
    QApplication::setFont(font);
}

void installTranslations(const QLocale &locale)
{
    // The compiled texts are resources of this library, which a static
    // library has to register itself.
    Q_INIT_RESOURCE(translations);
    static QTranslator programTexts;
    static QTranslator qtTexts;
    QCoreApplication::removeTranslator(&programTexts);
    QCoreApplication::removeTranslator(&qtTexts);
    for (const QString &language : locale.uiLanguages()) {
        const QLocale wanted(language);
        // The source texts are English: an English locale ends the search.
        if (wanted.language() == QLocale::English || wanted.language() == QLocale::C)
            return;
        if (!programTexts.load(QStringLiteral("ferrowick_") + wanted.name(), QStringLiteral(":/translations")))
            continue;
        if (qtTexts.load(QStringLiteral("qtbase_") + wanted.name(), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(&qtTexts);
        QCoreApplication::installTranslator(&programTexts);
        return;
    }
}
