#include "support/language.h"

#include "window/startup.h"

WindowLanguage::WindowLanguage(const QLocale &locale)
{
    installTranslations(locale);
}

WindowLanguage::~WindowLanguage()
{
    installTranslations(QLocale::c());
}
