#pragma once

#include <QCommandLineParser>
#include <QStringList>

#include <optional>

// The program's own options, beside the toolkit's (-display, -style, ...), which the
// application object takes out first:
//   -h, --help            what follows, then exit 0 (--help-all: with the toolkit's options)
//   -v, --version         "Telora 4.0.5", then exit 0
//   --service HOST:PORT   the service host, as the environment variable WATCH_SERVER gives it
//                         (and in its place when both are given)
// Anything else (an unknown option, a missing or unusable value, an argument) is named on
// standard error and ends the program with exit code 2.
class CommandLine
{
public:
    CommandLine();

    // --help or --version, which are answered without a display and without the application
    // object the window needs.
    static bool asksForInformation(int argc, char **argv);
    // Prints the help or the version with a small application object of its own; the exit code.
    static int showInformation(int argc, char **argv);

    // Reads the arguments the toolkit left; the exit code when the program must end here.
    std::optional<int> apply(const QStringList &arguments);

private:
    // Prints the help or the version when asked for; the exit code then.
    std::optional<int> answerInformation();
    std::optional<int> fail(const QString &message) const;

    QCommandLineParser m_parser;
    QCommandLineOption m_service;
};
