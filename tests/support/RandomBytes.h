#pragma once

#include <QByteArray>
#include <QRandomGenerator>

// `size` bytes that are the same for the same seed, so that a failing test
// can be run again on the same data.
inline QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray data(size, Qt::Uninitialized);
    for (char& byte : data)
        byte = char(generator.bounded(256));
    return data;
}
