#pragma once

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <cstdio>

// Media files made by Debian's ffmpeg from its lavfi sources, kept in the
// build tree beside the test program so that later runs find them made.

inline QDir generatedMediaFolder()
{
    return QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/generated-media"));
}

// `name` in that folder, made by ffmpeg with `arguments` (inputs and
// codecs; the output format follows the name) unless it is there already.
// Null when ffmpeg fails. Each file is written under a name of this process
// first, so that test programs running side by side never see half a file.
inline QString generatedMedia(const QString& name, const QStringList& arguments)
{
    const QDir folder = generatedMediaFolder();
    const QString path = folder.filePath(name);
    if (QFileInfo(path).size() > 0)
        return path;
    folder.mkpath(QStringLiteral("."));
    const QString partial
        = folder.filePath(QStringLiteral("partial-%1-%2").arg(QCoreApplication::applicationPid()).arg(name));
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{"-nostdin", "-hide_banner", "-loglevel", "error", "-y"} + arguments
                     + QStringList{partial});
    const bool made
        = ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
    // Another program may have made it meanwhile; either copy will do. The
    // system's rename replaces it in one step: QFile::rename would refuse,
    // then rewrite the file in place while another program copies it.
    if (!made || std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(path).constData()) != 0)
        QFile::remove(partial);
    return QFileInfo(path).size() > 0 ? path : QString();
}

// A copy at `path` of the generated file that `arguments` make (the format
// follows the path's suffix); false when ffmpeg fails.
inline bool makeMedia(const QString& path, const QStringList& arguments)
{
    const QString key
        = QString::fromLatin1(QCryptographicHash::hash(arguments.join('|').toUtf8(), QCryptographicHash::Md5).toHex());
    const QString made = generatedMedia(key + QLatin1Char('.') + QFileInfo(path).suffix(), arguments);
    QFile::remove(path);
    return !made.isEmpty() && QFile::copy(made, path);
}

inline QStringList lavfiInput(const QString& source)
{
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source};
}
