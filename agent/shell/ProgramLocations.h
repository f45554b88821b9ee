#pragma once

#include "core/ApplicationBundle.h"

#include <QString>

// Where the agent finds its resources and the programs it carries: beside
// itself once installed (share/tarn/TarnApp, bin/TarnUpload, bin/tarndecrypt,
// libexec/tarn/tarn-web-window), else in the build tree that made it.
namespace ProgramLocations {

// TARN_RESOURCES_DIR when set, the installed resources when they hold an
// information file, else the build tree's. `argv0` stands in for the program
// path before the application object exists.
ApplicationBundle resourcesBundle(const char* argv0 = nullptr);
QString uploaderProgram();
QString decryptTool();
QString webWindowProgram();

} // namespace ProgramLocations
