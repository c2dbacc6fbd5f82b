#include "support/files.h"

#include <QFile>
#include <QtTest>

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

QByteArray intelHexRecord(quint16 offset, const QByteArray &data, quint8 type)
{
    QByteArray record;
    record.append(char(data.size())).append(char(offset >> 8)).append(char(offset)).append(char(type)).append(data);
    quint8 sum = 0;
    for (const char byte : record)
        sum = quint8(sum + quint8(byte));
    record.append(char(quint8(-sum)));
    return ':' + record.toHex().toUpper() + "\r\n";
}
