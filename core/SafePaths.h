#pragma once

#include <QString>

// The rule that a name from the service or from another file never leaves
// the folder it is meant for, and the test of where a path lies.
namespace SafePaths {

// A name that stays directly inside the folder it is joined to: not empty,
// not "." or "..", no separator and no NUL.
bool isPlainFileName(const QString& name);

// Whether `path` lies inside `folder` (below it, not the folder itself), both
// taken as absolute and clean paths. Links are not resolved: pass canonical
// paths to judge where a link leads.
bool isInside(const QString& path, const QString& folder);

} // namespace SafePaths
