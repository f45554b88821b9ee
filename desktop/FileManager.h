#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// Shows a file where it lies, as the desktop's file manager does: one on the
// session bus that can point at the file (org.freedesktop.FileManager1) is
// asked to, else the file's folder is opened with `openUrl`
// (QDesktopServices::openUrl when not given). False when neither could be
// asked; the cause is logged.
bool showInFileManager(const QString& path, const std::function<bool(const QUrl&)>& openUrl = {});
