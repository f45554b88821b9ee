#pragma once

#include "common/CommonOptions.h"

#include <QCommandLineParser>
#include <QList>

// The command line of a Qt front end: --host HOST[:PORT], --https, --json and
// -h/--help beside the front end's own options, and the usage errors every
// front end words alike. The checks are separate calls, so that a front end
// keeps the order in which it reports several errors. Each check returns
// false with `error` set to the message a usage error prints.
class CommonOptionParser {
public:
    static const QCommandLineOption hostOption;

    // The common options and `own`. A word after a single dash is a long
    // option: "-help" is --help, not -h -e -l -p.
    explicit CommonOptionParser(const QList<QCommandLineOption>& own);

    // What Qt's parser refuses: an unknown option, a value missing at the
    // end of the arguments.
    bool parse(const QStringList& arguments, QString* error);
    // The common options' values; help is set when -h or --help was given,
    // whatever else was (nothing else needs checking then).
    CommonOptions values() const;
    // The front end's own options and arguments.
    const QCommandLineParser& parser() const { return m_parser; }

    // "--NAME is given more than once": one of the values would go unused.
    bool checkGivenOnce(const QCommandLineOption& option, QString* error) const;
    // "--NAME needs a value" when it was given an empty one.
    bool checkHasValue(const QCommandLineOption& option, QString* error) const;
    // "--host takes HOST or HOST:PORT, not "…"" when --host was given
    // anything else (isHostAndPort): the host goes into every URL.
    bool checkHost(QString* error) const;

private:
    QCommandLineParser m_parser;
};
