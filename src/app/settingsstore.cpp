#include "app/settingsstore.h"

#include "core/errors.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <limits>
#include <optional>

namespace {

QSettings::Scope storeScope()
{
#ifdef Q_OS_WIN
    return QSettings::SystemScope;
#else
    return QSettings::UserScope;
#endif
}

QString withName(const char *text, const QString &name)
{
    return QString::fromUtf8(text).arg(name);
}

// A whole 32-bit number as the store holds it: an integer of the registry,
// or the decimal text that a settings file holds for every number.
std::optional<qint32> wholeNumber(const QVariant &value)
{
    bool ok = false;
    qlonglong number = 0;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        number = value.toLongLong(&ok);
        break;
    case QMetaType::QString:
        number = value.toString().toLongLong(&ok, 10);
        break;
    default:
        break;
    }
    if (!ok || number < std::numeric_limits<qint32>::min() || number > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(number);
}

} // namespace

SettingsStore::SettingsStore()
    : settings_(QSettings::NativeFormat, storeScope(), QStringLiteral("Zandrel"), QStringLiteral("Ferrowick"))
{
}

qint32 SettingsStore::readInteger(const QString &name) const
{
    const QVariant value = settings_.value(name);
    if (!value.isValid())
        throw PlatformError(withName("Konnte Daten für '%1' nicht holen", name));
    const std::optional<qint32> number = wholeNumber(value);
    if (!number)
        throw PlatformError(withName("Ungültiger Datentyp für '%1'", name));
    return *number;
}

QString SettingsStore::readString(const QString &name) const
{
    const QVariant value = settings_.value(name);
    if (!value.isValid())
        return QString();
    if (value.typeId() != QMetaType::QString)
        throw PlatformError(withName("Ungültiger Datentyp für '%1'", name));
    const QString text = value.toString();
    return text.left(text.indexOf(QChar(0)));  // without a zero: all of it
}

void SettingsStore::writeInteger(const QString &name, qint32 value)
{
    write(name, value);
}

void SettingsStore::writeString(const QString &name, const QString &text)
{
    write(name, text);
}

void SettingsStore::write(const QString &name, const QVariant &value)
{
    settings_.setValue(name, value);
    settings_.sync();
    // The status keeps its first error, which can be a malformed file read
    // before this write; an unwritable store is still seen by isWritable.
    if (!settings_.isWritable() || settings_.status() == QSettings::AccessError)
        throw PlatformError(withName("Konnte Daten für '%1' nicht setzen", name));
}

QString lastUsedText()
{
    const QLocale locale = QLocale::system();
    const QString date = locale.toString(QDate::currentDate(), QLocale::ShortFormat);
    return date + QStringLiteral("  ") + locale.toString(QTime::currentTime(), QLocale::LongFormat);
}
