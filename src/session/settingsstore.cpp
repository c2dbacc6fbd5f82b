#include "session/settingsstore.h"

#include "core/errors.h"
#include "core/integertext.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QLocale>
#include <QTime>

#include <algorithm>
#include <climits>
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

#ifdef PATH_MAX
constexpr qsizetype pathLimit = PATH_MAX;
#else
constexpr qsizetype pathLimit = 260;  // MAX_PATH
#endif

QString withName(const char *text, const QString &name)
{
    return QCoreApplication::translate("SettingsStore", text).arg(name);
}

PlatformError notFetched(const QString &name)
{
    return PlatformError(withName(QT_TRANSLATE_NOOP("SettingsStore", "Could not get the data of '%1'"), name));
}

PlatformError wrongType(const QString &name)
{
    return PlatformError(withName(QT_TRANSLATE_NOOP("SettingsStore", "Invalid data type of '%1'"), name));
}

// Whether the text is a whole decimal number of any size, with blanks
// around it and a sign as QString::toLongLong takes them.
bool isDecimalInteger(QStringView text)
{
    text = text.trimmed();
    if (text.startsWith(u'+') || text.startsWith(u'-'))
        text = text.sliced(1);
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// A whole number as the store holds it: an integer of the registry, or the
// decimal text that a settings file holds for every number. Numbers beyond
// 64 bits come back as the nearest 64-bit one, which is beyond 32 bits all
// the same.
std::optional<qint64> wholeNumber(const QVariant &value)
{
    bool ok = false;
    qint64 number = 0;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        number = value.toLongLong(&ok);
        break;
    case QMetaType::ULongLong:
        number = qint64(qMin(value.toULongLong(&ok), quint64(std::numeric_limits<qint64>::max())));
        break;
    case QMetaType::QString: {
        const QString text = value.toString();
        if (!isDecimalInteger(text))
            return std::nullopt;
        number = text.toLongLong(&ok, 10);
        if (!ok) {
            const bool negative = text.trimmed().startsWith(u'-');
            number = negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
            ok = true;
        }
        break;
    }
    default:
        break;
    }
    if (!ok)
        return std::nullopt;
    return number;
}

QString withoutBlanksAround(QString text)
{
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (!text.isEmpty() && blank(text.back()))
        text.chop(1);
    qsizetype first = 0;
    while (first < text.size() && blank(text[first]))
        ++first;
    return text.sliced(first);
}

// The text after "=" on the settings file's line for the name in its
// general section (the last such line counts, as for QSettings), with the
// blanks around it dropped; none when the file or the line is not there.
std::optional<QString> lineValue(const QString &fileName, const QString &name)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<QString> value;
    bool general = true;  // lines before any section header belong to it
    for (const QByteArray &bytes : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(bytes).trimmed();
        if (line.startsWith(u'[')) {
            general = line.compare(QStringLiteral("[General]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (general && equals > 0 && line.first(equals).trimmed() == name)
            value = withoutBlanksAround(line.sliced(equals + 1));
    }
    return value;
}

}  // namespace

SettingsStore::SettingsStore()
    : settings_(QSettings::NativeFormat, storeScope(), QStringLiteral("Zandrel"), QStringLiteral("Ferrowick"))
{
}

bool SettingsStore::isEmpty() const
{
    return settings_.status() == QSettings::NoError && settings_.allKeys().isEmpty();
}

bool SettingsStore::contains(const QString &name) const
{
    return settings_.contains(name);
}

void SettingsStore::require(const QString &name) const
{
    if (!contains(name))
        throw notFetched(name);
}

qint32 SettingsStore::readInteger(const QString &name) const
{
    const QVariant value = settings_.value(name);
    if (!value.isValid())
        throw notFetched(name);
    const std::optional<qint64> number = wholeNumber(value);
    if (!number)
        throw wrongType(name);
    if (*number < std::numeric_limits<qint32>::min() || *number > std::numeric_limits<qint32>::max())
        throw notFetched(name);
    return qint32(*number);
}

qint32 SettingsStore::readInteger(const QString &name, qint32 lowest, qint32 highest) const
{
    const qint32 number = readInteger(name);
    if (number < lowest || number > highest)
        throw PlatformError(outOfRangeText(name, lowest, highest));
    return number;
}

QString SettingsStore::readString(const QString &name) const
{
    const QVariant value = settings_.value(name);
    if (!value.isValid())
        return QString();
    QString text;
    if (value.typeId() == QMetaType::QString)
        text = value.toString();
    else if (value.typeId() == QMetaType::QStringList)
        text = joinedAsWritten(name, value.toStringList());
    else
        throw wrongType(name);
    return text.left(text.indexOf(QChar(0)));  // without a zero: all of it
}

QString SettingsStore::readPath(const QString &name) const
{
    const QString path = readString(name);
    if (QFile::encodeName(path).size() >= pathLimit)
        throw notFetched(name);
    return path;
}

// A settings file splits a text at every comma outside quotes and drops the
// blanks around each piece, so "/tmp/a, b.rom" written by hand comes back as
// a list. The file's line gives the text back when its pieces are the
// list's; otherwise (quotes, escapes) the pieces are joined as the file
// writes lists, with ", ".
QString SettingsStore::joinedAsWritten(const QString &name, const QStringList &pieces) const
{
    if (const std::optional<QString> line = lineValue(settings_.fileName(), name)) {
        QStringList linePieces = line->split(u',');
        for (QString &piece : linePieces)
            piece = withoutBlanksAround(piece);
        if (linePieces == pieces)
            return *line;
    }
    return pieces.join(QStringLiteral(", "));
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
        throw PlatformError(withName(QT_TRANSLATE_NOOP("SettingsStore", "Could not set the data of '%1'"), name));
}

QString lastUsedText()
{
    const QLocale locale = QLocale::system();
    const QString date = locale.toString(QDate::currentDate(), QLocale::ShortFormat);
    return date + QStringLiteral("  ") + locale.toString(QTime::currentTime(), QLocale::LongFormat);
}
