#pragma once

#include <QString>

class Console;
struct TransferHistoryEntry;

// A transfer history on standard output, as tarn-receive --history and
// tarn-upload --history print it: one line an entry, oldest first.
namespace HistoryPrinter {

// "<ended> <outcome> <name> from <sender> -> <where filed>" for a download,
// "<ended> <outcome> <name> to <receiver> <- <sent from>" for an upload; a
// failure or cancellation adds ": <why>"; then ", <bytes> bytes, <s> s".
// Names and messages come from the service and from files: their control
// characters are written as visible escapes, so none ends the line or
// steers the terminal. Ends in a line break.
QString textLine(const TransferHistoryEntry& entry);
// The entry's fields as the history file keeps them, one JSON object on one
// line.
QString jsonLine(const TransferHistoryEntry& entry);
// Reads the history at `path` and prints every entry; a damaged file is set
// aside, and the error stream says where it went.
void print(const QString& path, bool json, Console& console);

} // namespace HistoryPrinter
