#pragma once

#include <QString>

#include <string>

// The engine's report page of an imported video, kept as a file in the
// uploader's private temporary folder for as long as the session runs: the
// import sheet shows it from there when it is too large to hand to a web view
// as text, and the main window shows it again for the catalogued video.

// The page's path for the imported copy `finalFilePath`, in the folder
// "qa-reports" of `tempDirectory`; null when there is no such folder.
QString videoQAReportPagePath(const QString& tempDirectory, const QString& finalFilePath);

// Writes `html` to `path` whole or not at all, readable by this user only,
// making its folder; false, with `error` set, when it cannot.
bool writeVideoQAReportPage(const QString& path, const std::string& html, QString* error);
