// Menus and dialog texts follow the system locale, as a fresh process sees it in LANG.
#include "DownloadItem.h"
#include "DownloadManagerDialog.h"
#include "MainWindow.h"
#include "TestIsolation.h"
#include "Translations.h"

#include <QAction>
#include <QMenu>
#include <QProcess>
#include <cstdio>

namespace {

// In the child: build the window as the client does and print the texts a viewer sees.
int printTexts(int argc, char **argv)
{
    // A fresh QApplication in a child process, since the system locale is taken from LANG when the
    // process starts; one child per row keeps languages from mixing.
    QApplication app(argc, argv);
    // Created before the window and the dialog and kept to the end of the function, so both are
    // built while it exists.
    Translations translations;
    MainWindow window;
    QStringList lines;
    // Each menu prints as "name=title", for example "menuView=Afficher" under French.
    for (const char *name : {"menuTelora", "menuView", "menuHelp"})
        lines << QStringLiteral("%1=%2").arg(
            QLatin1String(name), window.findChild<QMenu *>(QLatin1String(name))->title());
    // Each action prints as "name=text|shortcut"; an action without a shortcut ends in "|", as
    // "actionExit=Quitter|" shows.
    for (const char *name : {"actionExit", "actionLights_Out", "action_100_percent"}) {
        const QAction *action = window.findChild<QAction *>(QLatin1String(name));
        lines << QStringLiteral("%1=%2|%3")
                     .arg(QLatin1String(name), action->text(), action->shortcut().toString());
    }
    DownloadManagerDialog dialog;
    lines << QStringLiteral("dialog=") + dialog.windowTitle();
    // A failed download's line, put together as the dialog does from the item's reason.
    lines << QStringLiteral("failed=") +
                 DownloadManagerDialog::tr("%1: %2", "a download's failure and its reason")
                     .arg(DownloadManagerDialog::tr("Download Failed"),
                          DownloadItem::tr("The server answered %1 %2.").arg(404).arg("Not Found"));
    // One line per text, each ending in a newline, which is what the parent splits the output on.
    std::fputs(qPrintable(lines.join(QLatin1Char('\n')) + QLatin1Char('\n')), stdout);
    return 0;
}

} // namespace

class TestTranslations : public QObject
{
    Q_OBJECT

private slots:
    void textsFollowTheLocale_data();
    void textsFollowTheLocale();
};

void TestTranslations::textsFollowTheLocale_data()
{
    QTest::addColumn<QString>("lang");
    // Only the listed lines are checked, so a row may name as few as one text.
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("French") << "fr_FR.UTF-8"
                            << QStringList{"menuView=Afficher",
                                           "actionExit=Quitter|",
                                           "actionLights_Out=Éteindre les lumières|Ctrl+L",
                                           "action_100_percent=100%|Ctrl+1",
                                           "dialog=Téléchargements",
                                           "failed=Erreur de téléchargement : Le serveur a "
                                           "répondu 404 Not Found."};
    // Regional variants expect the same texts as their language, here "Afficher" for fr_CA as for
    // fr_FR.
    QTest::newRow("French of Canada") << "fr_CA.UTF-8" << QStringList{"menuView=Afficher"};
    QTest::newRow("German") << "de_DE.UTF-8"
                            << QStringList{"menuTelora=Telora",
                                           "menuView=Ansicht",
                                           "menuHelp=Hilfe",
                                           "actionExit=Verlassen|",
                                           "dialog=Downloads",
                                           "failed=Download fehlgeschlagen: Der Server "
                                           "antwortete 404 Not Found."};
    QTest::newRow("German of Switzerland") << "de_CH.UTF-8" << QStringList{"menuView=Ansicht"};
    QTest::newRow("Spanish") << "es_ES.UTF-8"
                             << QStringList{"menuView=Ver", "actionExit=Salir|",
                                            "dialog=Descargas"};
    // With no Italian catalogue the English source texts are expected, including the joined
    // failure line.
    QTest::newRow("Italian has no catalogue")
        << "it_IT.UTF-8"
        << QStringList{"menuView=View", "actionExit=Exit|", "dialog=Downloads",
                       "failed=Download Failed: The server answered 404 Not Found."};
}

void TestTranslations::textsFollowTheLocale()
{
    QFETCH(QString, lang);
    QFETCH(QStringList, expected);

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL and LC_MESSAGES are removed because either would take precedence over LANG for
    // message texts.
    environment.insert(QStringLiteral("LANG"), lang);
    environment.remove(QStringLiteral("LC_ALL"));
    environment.remove(QStringLiteral("LC_MESSAGES"));
    // Makes the child, which runs this same test binary, print its texts instead of running the
    // tests.
    environment.insert(QStringLiteral("TELORA_PRINT_TEXTS"), QStringLiteral("1"));
    environment.insert(QStringLiteral("WATCH_SERVER"), QStringLiteral("127.0.0.1:9"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    // Up to 30 seconds; a child that hangs or crashes fails the row here or at the exit code
    // check.
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitCode(), 0);
    const QStringList lines =
        QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'));
    // Each expected line must appear exactly as printed; the failure message lists the child's
    // whole output on one line.
    for (const QString &line : expected)
        QVERIFY2(lines.contains(line),
                 qPrintable(line + QStringLiteral(" not in: ") + lines.join(QLatin1Char(' '))));
}

int main(int argc, char **argv)
{
    // Created before the branch, so the child printing texts is isolated in the same way as the
    // test itself.
    TestIsolation isolation;
    if (qEnvironmentVariableIsSet("TELORA_PRINT_TEXTS"))
        return printTexts(argc, argv);
    QApplication app(argc, argv);
    TestTranslations test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_translations.moc"
