#pragma once

#include <QUrl>

class Asset;
class Defaults;

// The service's quality report page for a video asset, reached with its
// technical properties and the results of the quality checks that ran on it
// in the query. `level` is 1 when the advanced checks ran, else 0;
// `showProcessing` false asks for the finished report.
//
// The scheme follows "useHttps" and the host is "tarnHost", which may carry a
// port ("127.0.0.1:8080"; an IPv6 address goes in brackets). When "tarnHost"
// is not such a host, the answer is an empty, invalid URL, which loads
// nothing, and a line is logged.
//
// Every text value is percent-encoded except letters, digits, "-", ".", "_",
// "~", ":" and "/", so what a file's tags put into the probe's values cannot
// add or end a parameter; the probe's usual values pass unchanged.
QUrl getVideoQARequestURLWithQALevel(const Asset& asset, int level, bool showProcessing, const Defaults& defaults);
