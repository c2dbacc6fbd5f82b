#pragma once

#include <QLocale>

// The window's texts in a locale's language, installed as the program
// installs them, while this object lives; English again after it. Windows
// made meanwhile take the texts of that language.
class WindowLanguage {
public:
    explicit WindowLanguage(const QLocale &locale);
    ~WindowLanguage();
    WindowLanguage(const WindowLanguage &) = delete;
    WindowLanguage &operator=(const WindowLanguage &) = delete;
};

// The locale whose texts the program was specified with.
inline QLocale germanLocale()
{
    return QLocale(QLocale::German, QLocale::Germany);
}
