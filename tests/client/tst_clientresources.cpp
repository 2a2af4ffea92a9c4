// The client's built-in resources: the error pages, their choice by locale, the icon.
#include "ErrorPage.h"
#include "TEnvironment.h"
#include "TestIsolation.h"

#include <QFile>
#include <QIcon>
#include <QImageReader>

class TestClientResources : public QObject
{
    Q_OBJECT

private slots:
    void errorPageFollowsTheLocale_data();
    void errorPageFollowsTheLocale();
    void errorPagesSayWhatTheViewerReads_data();
    void errorPagesSayWhatTheViewerReads();
    void iconHoldsEveryImage();
    void environmentLookup();
};

void TestClientResources::errorPageFollowsTheLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("resource");

    // de_CH shares de_DE's page, so the language part of the locale decides.
    QTest::newRow("de_DE") << "de_DE"
                           << ":/resources/error_de.html";
    QTest::newRow("de_CH") << "de_CH"
                           << ":/resources/error_de.html";
    QTest::newRow("es_MX") << "es_MX"
                           << ":/resources/error_es.html";
    QTest::newRow("fr_CA") << "fr_CA"
                           << ":/resources/error_fr.html";
    // A language with no page of its own, like pt, falls back to the English page, as do C and the
    // empty locale.
    QTest::newRow("pt_BR") << "pt_BR"
                           << ":/resources/error.html";
    QTest::newRow("en_US") << "en_US"
                           << ":/resources/error.html";
    QTest::newRow("C") << "C"
                       << ":/resources/error.html";
    QTest::newRow("empty") << ""
                           << ":/resources/error.html";
}

void TestClientResources::errorPageFollowsTheLocale()
{
    QFETCH(QString, locale);
    QFETCH(QString, resource);
    // resourceFor only maps a locale name to a resource path; the next test reads the files
    // themselves.
    QCOMPARE(ErrorPage::resourceFor(locale), resource);
}

void TestClientResources::errorPagesSayWhatTheViewerReads_data()
{
    QTest::addColumn<QString>("resource");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("link");

    QTest::newRow("English") << ":/resources/error.html"
                             << "Telora Error"
                             << "There was a problem connecting to Telora."
                             << "Try again";
    QTest::newRow("German") << ":/resources/error_de.html"
                            << "Telora Fehler"
                            << "Beim Verbinden mit Telora ist ein Fehler aufgetreten."
                            << "Versuche es noch einmal.";
    QTest::newRow("Spanish") << ":/resources/error_es.html"
                             << "Telora error"
                             << "Ha habido un problema conectando con Telora."
                             << "Vuélvelo a intentar";
    QTest::newRow("French") << ":/resources/error_fr.html"
                            << "Telora erreur"
                            << "Il y a eu un problème de connexion à Telora."
                            << "Essayez de nouveau";
}

void TestClientResources::errorPagesSayWhatTheViewerReads()
{
    QFETCH(QString, resource);
    QFETCH(QString, title);
    QFETCH(QString, heading);
    QFETCH(QString, link);

    // Paths starting with ':' name files in Qt's resource system.
    QFile file(resource);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Decoded as UTF-8, so the accented texts in the Spanish and French rows must match exactly.
    const QString page = QString::fromUtf8(bytes);
    // The title must be the whole content of the title element.
    QVERIFY(page.contains(QStringLiteral("<title>") + title + QStringLiteral("</title>")));
    QVERIFY(page.contains(heading));
    // The link text must end its anchor element, with a '>' right before it and '</a>' right
    // after.
    QVERIFY(page.contains(QLatin1Char('>') + link + QStringLiteral("</a>")));
    // Every page, in every language, must carry the same goHome handler.
    QVERIFY(page.contains(QStringLiteral("teloraWindow.goHome(); return false;")));
    // Lines end in CR LF throughout.
    QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));
}

void TestClientResources::iconHoldsEveryImage()
{
    QFile file(QStringLiteral(":/resources/App.ico"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray header = file.read(6);
    // The first four bytes must equal the icon file header; bytes 4 and 5, read little-endian,
    // give an image count of 17.
    QCOMPARE(header.left(4), QByteArray("\0\0\1\0", 4));
    QCOMPARE(quint8(header[4]) | (quint8(header[5]) << 8), 17);

    const QIcon icon(QStringLiteral(":/resources/App.ico"));
    QVERIFY(!icon.isNull());
    // QIcon must find both the largest and the smallest size among the images.
    QVERIFY(icon.availableSizes().contains(QSize(256, 256)));
    QVERIFY(icon.availableSizes().contains(QSize(16, 16)));
}

void TestClientResources::environmentLookup()
{
    // Both variables are set before load, which takes its snapshot of the environment at that
    // point.
    qputenv("WATCH_SERVER", "watch.test:8080");
    qputenv("TELORA_TEST_WITH_EQUALS", "a=b=c");
    TEnvironment::instance()->load();
    QCOMPARE(TEnvironment::instance()->value(QStringLiteral("WATCH_SERVER")),
             QStringLiteral("watch.test:8080"));
    // Names are looked up case-sensitively: the lowercase name finds nothing.
    QVERIFY(TEnvironment::instance()->value(QStringLiteral("watch_server")).isNull());
    // A missing name gives a null string, not just an empty one.
    QVERIFY(TEnvironment::instance()->value(QStringLiteral("TELORA_NOT_SET")).isNull());
    // A value keeps its own "=" signs.
    QCOMPARE(TEnvironment::instance()->value(QStringLiteral("TELORA_TEST_WITH_EQUALS")),
             QStringLiteral("a=b=c"));
    // Built once: later changes are not seen until the next load.
    qputenv("WATCH_SERVER", "changed.test");
    QCOMPARE(TEnvironment::instance()->value(QStringLiteral("WATCH_SERVER")),
             QStringLiteral("watch.test:8080"));
}

TELORA_TEST_MAIN(TestClientResources)
#include "tst_clientresources.moc"
