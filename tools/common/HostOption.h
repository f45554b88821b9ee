#pragma once

#include <QString>

// Whether `authority` is a host name or address with an optional port, and
// nothing else: the "--host" of the command-line front ends goes into every
// URL they build, where a user, a path or a query must not slip in.
bool isHostAndPort(const QString& authority);
