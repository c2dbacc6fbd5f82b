#include "support/files.h"

#include <QFile>
#include <QtEndian>
#include <QtTest>

#include <cstddef>
#include <elf.h>

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QString writeFileIn(const QTemporaryDir &directory, const QString &name, const QByteArray &bytes)
{
    const QString path = directory.filePath(name);
    writeFile(path, bytes);
    return path;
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

QByteArray intelHexRecords(quint32 byteAddress, const QByteArray &bytes)
{
    QByteArray records;
    if (byteAddress >= 0x10000) {
        const quint16 upper = quint16(byteAddress >> 16);
        records += intelHexRecord(0, QByteArray(1, char(upper >> 8)) + char(upper), 4);
    }
    for (qsizetype offset = 0; offset < bytes.size(); offset += 16)
        records += intelHexRecord(quint16(byteAddress + quint32(offset)), bytes.mid(offset, 16));
    return records;
}

QByteArray withoutSectionHeaders(QByteArray elf, bool noteSegment)
{
    const auto get = [&elf](size_t at, auto value) { return qFromLittleEndian<decltype(value)>(elf.constData() + at); };
    const auto put = [](QByteArray &bytes, size_t at, auto value) { qToLittleEndian(value, bytes.data() + at); };
    if (noteSegment) {
        const quint32 sections = get(offsetof(Elf32_Ehdr, e_shoff), quint32());
        Elf32_Phdr note{};
        note.p_type = PT_NOTE;
        note.p_align = 4;
        for (quint16 i = 0; i < get(offsetof(Elf32_Ehdr, e_shnum), quint16()); ++i) {
            const size_t header = sections + size_t(i) * get(offsetof(Elf32_Ehdr, e_shentsize), quint16());
            if (get(header + offsetof(Elf32_Shdr, sh_type), quint32()) == SHT_NOTE) {
                note.p_offset = get(header + offsetof(Elf32_Shdr, sh_offset), quint32());
                note.p_filesz = note.p_memsz = get(header + offsetof(Elf32_Shdr, sh_size), quint32());
            }
        }
        const quint16 segments = get(offsetof(Elf32_Ehdr, e_phnum), quint16());
        const QByteArray table = elf.mid(get(offsetof(Elf32_Ehdr, e_phoff), quint32()), segments * sizeof(Elf32_Phdr));
        elf.append(QByteArray((4 - elf.size() % 4) % 4, '\0'));
        put(elf, offsetof(Elf32_Ehdr, e_phoff), quint32(elf.size()));
        put(elf, offsetof(Elf32_Ehdr, e_phnum), quint16(segments + 1));
        // The host is little-endian, as the file is.
        elf += table + QByteArray(reinterpret_cast<const char *>(&note), sizeof note);
    }
    put(elf, offsetof(Elf32_Ehdr, e_shoff), quint32(0));
    put(elf, offsetof(Elf32_Ehdr, e_shnum), quint16(0));
    put(elf, offsetof(Elf32_Ehdr, e_shstrndx), quint16(0));
    return elf;
}
