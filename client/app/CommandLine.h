#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The program's own options, beside the toolkit's (-display, -style, ...):
//   -h, --help            what follows, then exit 0 (--help-all: with the toolkit's options)
//   -v, --version         "Telora 4.0.5", then exit 0
//   --service HOST:PORT   the service host, as the environment variable WATCH_SERVER gives it
//                         (and in its place when both are given)
// Anything else (an unknown option, a missing or unusable value, an argument) is named on
// standard error and ends the program with exit code 2.
//
// The whole command line is read before any application object exists, so that help, version
// and refusals need no display. An option's value is whatever argument follows it, even one
// that starts with a dash. The application object then gets the program's name and the
// toolkit's options alone, each with its value, so that the toolkit cannot read them any other
// way.
class CommandLine
{
public:
    CommandLine(int argc, char **argv);

    // The exit code when the program ends here: --help, --help-all or --version answered, or
    // a refusal printed.
    std::optional<int> answer();

    // For the application object; they live as long as this object.
    int &toolkitArgc() { return m_toolkitArgc; }
    char **toolkitArgv() { return m_toolkitArgv.data(); }

    // A host name or address with an optional port other than 0, as WATCH_SERVER takes it
    // ("host", "host:8080", "[::1]:8080"); nothing else may come with it.
    static bool isServiceAddress(const QString &value);

    // The value of --service, null when not given.
    QString service() const { return m_service; }

private:
    enum class Information { None, Help, HelpAll, Version };

    void read(const QStringList &arguments);
    // Takes the value of the option at `index` (given after '=' or as the next argument).
    std::optional<QString> takeValue(const QStringList &arguments, int &index,
                                     const QString &written, const std::optional<QString> &inline_);
    void refuse(const QString &message);
    int showInformation() const;
    int printRefusal() const;

    QString m_program;
    Information m_information = Information::None;
    QString m_service;
    QString m_refusal;
    std::vector<QByteArray> m_toolkitArguments;
    std::vector<char *> m_toolkitArgv;
    int m_toolkitArgc = 0;
};
