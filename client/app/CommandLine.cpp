#include "CommandLine.h"

#include "Version.h"

#include <QCoreApplication>
#include <QUrl>

#include <cstdio>

namespace {

constexpr int usageError = 2;

// --help-all also lists the toolkit's options, which only its GUI application object knows.
const char *const informationOptions[] = {"-h", "--help", "-v", "--version"};

// A host name or address with an optional port, as WATCH_SERVER takes it ("host",
// "host:8080", "[::1]:8080"); nothing else may come with it.
bool isServiceAddress(const QString &value)
{
    const QUrl url(QStringLiteral("http://") + value, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty() &&
           url.path().isEmpty() && !url.hasQuery() && !url.hasFragment() &&
           !value.endsWith(QLatin1Char(':'));
}

void printTo(FILE *stream, const QString &text)
{
    fputs(qPrintable(text), stream);
    fflush(stream);
}

} // namespace

CommandLine::CommandLine()
    : m_service(QStringLiteral("service"),
                QStringLiteral("Use the service at HOST:PORT (the port is optional), in place of "
                               "the environment variable WATCH_SERVER and the setting of that "
                               "name."),
                QStringLiteral("HOST:PORT"))
{
    m_parser.setApplicationDescription(
        QStringLiteral("The desktop client of the Telora live-TV service."));
    m_parser.addHelpOption();
    m_parser.addVersionOption();
    m_parser.addOption(m_service);
}

bool CommandLine::asksForInformation(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--") == 0)
            return false;
        for (const char *option : informationOptions) {
            if (qstrcmp(argv[i], option) == 0)
                return true;
        }
    }
    return false;
}

int CommandLine::showInformation(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Telora"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TELORA_VERSION));
    CommandLine commandLine;
    // Toolkit options are not known here; --help and --version answer all the same.
    commandLine.m_parser.parse(QCoreApplication::arguments());
    return commandLine.answerInformation().value_or(0);
}

std::optional<int> CommandLine::apply(const QStringList &arguments)
{
    if (!m_parser.parse(arguments))
        return fail(m_parser.errorText());
    if (const std::optional<int> answered = answerInformation())
        return answered;
    if (!m_parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("Unexpected argument '%1'.")
                        .arg(m_parser.positionalArguments().constFirst()));
    if (m_parser.isSet(m_service)) {
        const QString service = m_parser.value(m_service);
        if (!isServiceAddress(service))
            return fail(QStringLiteral("'%1' is no service address; --service takes HOST:PORT.")
                            .arg(service));
        // Read by the service lookup exactly as if the environment had given it.
        qputenv("WATCH_SERVER", service.toUtf8());
    }
    return std::nullopt;
}

std::optional<int> CommandLine::answerInformation()
{
    if (m_parser.isSet(QStringLiteral("help-all")))
        m_parser.process(QStringList{QCoreApplication::arguments().value(0),
                                     QStringLiteral("--help-all")}); // prints and exits with 0
    if (m_parser.isSet(QStringLiteral("version"))) {
        printTo(stdout, QStringLiteral("Telora %1\n").arg(QStringLiteral(TELORA_VERSION)));
        return 0;
    }
    if (m_parser.isSet(QStringLiteral("help"))) {
        printTo(stdout, m_parser.helpText());
        return 0;
    }
    return std::nullopt;
}

std::optional<int> CommandLine::fail(const QString &message) const
{
    printTo(stderr,
            QStringLiteral("Telora: %1\nTry 'Telora --help' for more information.\n").arg(message));
    return usageError;
}
