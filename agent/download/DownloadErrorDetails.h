#pragma once

#include "download/TARNDownloadError.h"

#include <QString>

#include <vector>

class ApplicationBundle;

// The details page of a download run's errors: the "error_details.html"
// page template (kainjow mustache) filled with one row per error, its file's
// name, its kind, what the window said of it and the error itself
// ("domain code: description"). Every value goes in through an escaping tag,
// so that names and texts from the service are shown, never read as markup.
// Pure functions, callable from any thread.
namespace DownloadErrorDetails {

// The page for `errors` from the template text `pageTemplate`, titled
// `title`; empty, logged, when the template cannot be read.
QString render(const QString& pageTemplate, const std::vector<TARNDownloadError>& errors, const QString& title);

// The same from the template in `bundle`'s resources, titled with the
// localised "ErrorDetailsTitle"; empty, logged, when the template is missing.
QString render(const ApplicationBundle& bundle, const std::vector<TARNDownloadError>& errors);

} // namespace DownloadErrorDetails
