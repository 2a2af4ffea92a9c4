/*
 * Reads the whole command line before any application object exists and reaches one of three
 * results: a refusal message, a help or version request, or a rebuilt argument list holding only
 * the toolkit's options plus an optional service address. The constructor decodes argv, and read()
 * walks it left to right, using takeValue() for option values and refuse() to record the first
 * error. answer() then prints the refusal or the requested text and gives the exit code. The
 * toolkit's argc and argv point into m_toolkitArguments, so they stay valid only while this object
 * lives.
 */
#include "CommandLine.h"

#include "Version.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QUrl>

#include <cstdio>
#include <cstring>

namespace {

// Exit code returned by printRefusal() for every refused command line.
constexpr int usageError = 2;

struct ToolkitOption
{
    const char *name;
    const char *canonical; // how the toolkit is given it; the name itself when null
    // When true, the value given after '=' or as the next argument is passed on to the toolkit as
    // an argument of its own.
    bool takesValue;
};

// What the toolkit's application objects and its X11 platform take out of the command line,
// either with one dash or with two. The X11 short forms become the names every platform knows.
const ToolkitOption toolkitOptions[] = {
    {"platform", nullptr, true},
    {"platformpluginpath", nullptr, true},
    {"platformtheme", nullptr, true},
    {"plugin", nullptr, true},
    {"qwindowgeometry", nullptr, true},
    {"geometry", "qwindowgeometry", true},
    {"qwindowtitle", nullptr, true},
    {"title", "qwindowtitle", true},
    {"qwindowicon", nullptr, true},
    {"icon", "qwindowicon", true},
    {"session", nullptr, true},
    {"display", nullptr, true},
    {"name", nullptr, true},
    {"visual", nullptr, true},
    {"style", nullptr, true},
    {"stylesheet", nullptr, true},
    {"qmljsdebugger", nullptr, true},
    {"reverse", nullptr, false},
    {"testability", nullptr, false},
    {"nograb", nullptr, false},
    {"dograb", nullptr, false},
    {"widgetcount", nullptr, false},
};

// Compares the exact spelling, with case. A null result makes read() refuse the option as unknown.
const ToolkitOption *toolkitOption(const QString &name)
{
    for (const ToolkitOption &option : toolkitOptions) {
        if (name == QLatin1String(option.name))
            return &option;
    }
    return nullptr;
}

void printTo(FILE *stream, const QString &text)
{
    fputs(qPrintable(text), stream);
    fflush(stream);
}

// The parser that writes the help; it needs an application object for the program's name.
void describeOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QStringLiteral("The desktop client of the Telora live-TV service."));
    parser.addHelpOption();
    parser.addVersionOption();
    // --service is declared here only so that the help text lists it; read() parses it by hand.
    // The help and version options use the same names that read() recognises.
    parser.addOption(QCommandLineOption(
        QStringLiteral("service"),
        QStringLiteral("Use the service at HOST:PORT (the port is optional), in place of the "
                       "environment variable WATCH_SERVER and the setting of that name."),
        QStringLiteral("HOST:PORT")));
}

} // namespace

bool CommandLine::isServiceAddress(const QString &value)
{
    const QUrl url(QStringLiteral("http://") + value, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty() &&
           url.path().isEmpty() && !url.hasQuery() && !url.hasFragment() &&
           !value.endsWith(QLatin1Char(':')) && url.port() != 0;
}

CommandLine::CommandLine(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // Falls back to a fixed name when argc is 0.
    m_program = arguments.value(0, QStringLiteral("Telora"));
    // The toolkit sees argv[0] as raw bytes, not round-tripped through QString.
    m_toolkitArguments.push_back(argc > 0 ? QByteArray(argv[0]) : QByteArrayLiteral("Telora"));
    read(arguments);
    // The pointers are taken only after read() has added every argument, so no later push_back can
    // move the byte arrays they point into.
    for (QByteArray &argument : m_toolkitArguments)
        m_toolkitArgv.push_back(argument.data());
    // The count excludes the terminating null that is pushed next, matching C's argc and argv.
    m_toolkitArgc = int(m_toolkitArgv.size());
    m_toolkitArgv.push_back(nullptr);
}

void CommandLine::read(const QStringList &arguments)
{
    // After "--", every further argument is refused, because the program takes no plain arguments.
    // A trailing "--" alone is accepted.
    bool onlyArguments = false;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (!onlyArguments && argument == QLatin1String("--")) {
            onlyArguments = true;
            continue;
        }
        if (onlyArguments || !argument.startsWith(QLatin1Char('-')) || argument.size() == 1)
            return refuse(QStringLiteral("Unexpected argument '%1'.").arg(argument));

        // For example, "--title=Foo" gives name "title", inline value "Foo" and written "--title".
        // "-geometry" gives name "geometry". Toolkit names work with one or two dashes, but "--h"
        // is refused as unknown.
        const bool twoDashes = argument.startsWith(QLatin1String("--"));
        const QString body = argument.mid(twoDashes ? 2 : 1);
        const int equals = body.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? body : body.left(equals);
        const std::optional<QString> inlineValue =
            equals < 0 ? std::nullopt : std::optional<QString>(body.mid(equals + 1));
        const QString written = (twoDashes ? QStringLiteral("--") : QStringLiteral("-")) + name;

        Information information = Information::None;
        if (twoDashes ? name == QLatin1String("help") : name == QLatin1String("h"))
            information = Information::Help;
        else if (twoDashes && name == QLatin1String("help-all"))
            information = Information::HelpAll;
        else if (twoDashes ? name == QLatin1String("version") : name == QLatin1String("v"))
            information = Information::Version;
        // Precedence example: "-h -v" ends with Version, and "-v -h" keeps Version. --help-all
        // always wins.
        if (information != Information::None) {
            if (inlineValue)
                return refuse(QStringLiteral("Unexpected value after '%1'.").arg(written));
            // As the toolkit's parser answers them: the full help, then the version, then help.
            if (m_information == Information::None || information == Information::HelpAll ||
                (information == Information::Version && m_information == Information::Help))
                m_information = information;
            continue;
        }

        // Only the two-dash form is accepted; "-service" goes on to the toolkit lookup and is
        // refused. A repeated --service keeps the last value.
        if (twoDashes && name == QLatin1String("service")) {
            const std::optional<QString> value = takeValue(arguments, i, written, inlineValue);
            if (!value)
                return;
            if (!isServiceAddress(*value))
                return refuse(
                    QStringLiteral("'%1' is no service address; --service takes HOST:PORT.")
                        .arg(*value));
            m_service = *value;
            continue;
        }

        const ToolkitOption *option = toolkitOption(name);
        if (!option)
            return refuse(QStringLiteral("Unknown option '%1'.").arg(name));
        // The option is always passed on with one dash and its canonical name. For example,
        // "--geometry=10x10" becomes "-qwindowgeometry" followed by "10x10".
        m_toolkitArguments.push_back(QByteArray("-") +
                                     (option->canonical ? option->canonical : option->name));
        if (!option->takesValue) {
            if (inlineValue)
                return refuse(QStringLiteral("Unexpected value after '%1'.").arg(written));
            continue;
        }
        const std::optional<QString> value = takeValue(arguments, i, written, inlineValue);
        if (!value)
            return;
        // An inline value also becomes a separate argument, encoded in the local 8-bit encoding.
        m_toolkitArguments.push_back(value->toLocal8Bit());
    }
}

// Advances `index` past the consumed argument, so read()'s loop skips it. An inline value is
// returned without touching `index`.
std::optional<QString> CommandLine::takeValue(const QStringList &arguments, int &index,
                                              const QString &written,
                                              const std::optional<QString> &inline_)
{
    if (inline_)
        return inline_;
    if (index + 1 >= arguments.size()) {
        refuse(QStringLiteral("Missing value after '%1'.").arg(written));
        return std::nullopt;
    }
    return arguments.at(++index);
}

// Keeps only the first message. read() returns right after each call, so the rest of the line is
// never examined.
void CommandLine::refuse(const QString &message)
{
    if (m_refusal.isNull())
        m_refusal = message;
}

// A refusal takes precedence over information. "--help --bogus" prints only the refusal, because
// read() stopped at "--bogus".
std::optional<int> CommandLine::answer()
{
    if (!m_refusal.isNull())
        return printRefusal();
    if (m_information != Information::None)
        return showInformation();
    return std::nullopt;
}

int CommandLine::showInformation() const
{
    // The version needs no application object at all.
    if (m_information == Information::Version) {
        printTo(stdout, QStringLiteral("Telora %1\n").arg(QStringLiteral(TELORA_VERSION)));
        return 0;
    }
    QByteArray program = m_program.toLocal8Bit();
    if (m_information == Information::Help) {
        // The plain help needs only a core application object, which supplies the program name for
        // the usage line, and no display.
        int argc = 1;
        char *argv[] = {program.data(), nullptr};
        QCoreApplication application(argc, argv);
        QCommandLineParser parser;
        describeOptions(parser);
        printTo(stdout, parser.helpText());
        return 0;
    }
    // The toolkit's options are listed by its GUI application object, which here needs no
    // display of its own; its remarks about the session (a missing runtime folder) are no help.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    // The "minimal" platform lets the GUI application object be built without a display.
    QByteArray platformOption("-platform"), platform("minimal");
    int argc = 3;
    char *argv[] = {program.data(), platformOption.data(), platform.data(), nullptr};
    QApplication application(argc, argv);
    QCommandLineParser parser;
    describeOptions(parser);
    parser.process(QStringList{m_program, QStringLiteral("--help-all")}); // prints, exits with 0
    return 0;
}

// The refusal goes to standard error with a pointer to --help, and ends with exit code 2.
int CommandLine::printRefusal() const
{
    printTo(
        stderr,
        QStringLiteral("Telora: %1\nTry 'Telora --help' for more information.\n").arg(m_refusal));
    return usageError;
}
