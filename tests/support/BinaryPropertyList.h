#pragma once

#include <QByteArray>
#include <QString>
#include <QtEndian>

// Binary property lists built object by object, for texts that no writer of
// ours would make (a null character inside a text or a key).
namespace BinaryPropertyList {

// A binary property list of one dictionary with one entry, built object by
// object: the dictionary, its key and its value.
inline QByteArray binaryDictionary(const QByteArray& keyObject, const QByteArray& valueObject)
{
    QByteArray bytes("bplist00");
    QByteArray offsets;
    const auto append = [&](const QByteArray& object) {
        offsets.append(char(bytes.size()));
        bytes.append(object);
    };
    append(QByteArray("\xd1\x01\x02", 3));
    append(keyObject);
    append(valueObject);
    const qint64 tableOffset = bytes.size();
    bytes.append(offsets);
    const auto be64 = [](quint64 value) {
        QByteArray word(8, '\0');
        qToBigEndian(value, word.data());
        return word;
    };
    bytes.append(QByteArray(6, '\0'));
    bytes.append(char(1)); // offset size
    bytes.append(char(1)); // reference size
    bytes.append(be64(3));
    bytes.append(be64(0));
    bytes.append(be64(quint64(tableOffset)));
    return bytes;
}

inline QByteArray asciiString(const QByteArray& text)
{
    return char(0x50 | text.size()) + text;
}

inline QByteArray unicodeString(const QString& text)
{
    QByteArray object(1, char(0x60 | text.size()));
    for (const QChar character : text) {
        object.append(char(character.unicode() >> 8));
        object.append(char(character.unicode() & 0xff));
    }
    return object;
}

} // namespace BinaryPropertyList
