// The plug-in and the media controls read one embed element alike: the real plug-in in the
// host's page, with the player double and the demo service's session server, beside the
// tracker that the media controls show. The channel the plug-in joins is the channel the
// controls name, and the callbacks it makes are the ones the controls follow, also for the
// attribute lists that the two once read differently.
#include "DemoServer.h"
#include "PlaybackTracker.h"
#include "PluginActivity.h"
#include "PluginFactory.h"
#include "PluginInstance.h"
#include "PluginLibraries.h"
#include "PluginTestMain.h"
#include "SessionServerControl.h"

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>

#include <memory>

class TestEmbedAttributes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void pluginAndControlsAgreeOnWhatPlays_data();
    void pluginAndControlsAgreeOnWhatPlays();

private:
    QString embedPage(const QStringList &names, const QStringList &values) const;
    QString playingScript() const;

    DemoServer m_server;
    SessionServerControl m_session{m_server};
    QTemporaryDir m_dir;
    std::unique_ptr<PluginLibraries> m_libraries;
    QPointer<QWebView> m_view;
    QStringList m_scripts;
};

void TestEmbedAttributes::initTestCase()
{
    QVERIFY(m_server.isRunning());
    QWebSettings::globalSettings()->setAttribute(QWebSettings::PluginsEnabled, true);
    QVERIFY(QFile::copy(QStringLiteral(NPTELORAPLUGIN_PATH),
                        m_dir.filePath(QStringLiteral("npteloraplugin.so"))));
    m_libraries = std::make_unique<PluginLibraries>(m_dir.path());
    QVERIFY(m_libraries->libraryFor(QStringLiteral("application/x-telora-player")));
    QVERIFY(connect(PluginActivity::instance(), &PluginActivity::scriptEvaluated, this,
                    [this](PluginInstance *, const QString &script) { m_scripts.append(script); }));
}

void TestEmbedAttributes::init()
{
    m_session.reset();
    m_scripts.clear();
}

void TestEmbedAttributes::cleanup()
{
    delete m_view;
    m_session.settle();
}

// XHTML, so that attribute names keep their case as written.
QString TestEmbedAttributes::embedPage(const QStringList &names, const QStringList &values) const
{
    QString attributes;
    for (int i = 0; i < names.size(); ++i)
        attributes += QStringLiteral(" %1=\"%2\"").arg(names.at(i), values.at(i));
    return QStringLiteral(
               "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body>"
               "<embed id=\"p\" type=\"application/x-telora-player\" width=\"320\""
               " height=\"240\" tserverhostandport=\"%1\" tid=\"demo-ticket\" uuid=\"u1\"%2/>"
               "</body></html>")
        .arg(m_server.hostAndPort(), attributes);
}

// The plug-in's didStartVideo callback, whatever object it calls.
QString TestEmbedAttributes::playingScript() const
{
    for (const QString &script : m_scripts) {
        if (script.endsWith(QLatin1String(".didStartVideo();")))
            return script;
    }
    return QString();
}

void TestEmbedAttributes::pluginAndControlsAgreeOnWhatPlays_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("callbackName");
    QTest::newRow("plain") << QStringList{"cname", "callbackname"} << QStringList{"ch1", "cb"}
                           << "ch1"
                           << "cb";
    QTest::newRow("a longer name counts as cname")
        << QStringList{"cnameXYZ"} << QStringList{"ch2"} << "ch2"
        << "telora";
    QTest::newRow("the last cname wins")
        << QStringList{"cname", "cnames"} << QStringList{"first", "last"} << "last"
        << "telora";
    QTest::newRow("names in capitals are other names")
        << QStringList{"CNAME", "cname", "CallbackName"} << QStringList{"upper", "lower", "cb"}
        << "lower"
        << "telora";
    QTest::newRow("a longer name counts as callbackname")
        << QStringList{"cname", "callbacknameX"} << QStringList{"ch1", "myObj"} << "ch1"
        << "myObj";
    QTest::newRow("the last callbackname wins")
        << QStringList{"callbackname", "cname", "callbacknames"}
        << QStringList{"first", "ch1", "last"} << "ch1"
        << "last";
    QTest::newRow("an empty callbackname is a name")
        << QStringList{"cname", "callbackname"} << QStringList{"ch1", ""} << "ch1"
        << "";
}

void TestEmbedAttributes::pluginAndControlsAgreeOnWhatPlays()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, values);
    QFETCH(QString, channel);
    QFETCH(QString, callbackName);
    PlaybackTracker tracker;
    m_view = new QWebView;
    m_view->page()->setPluginFactory(new PluginFactory(m_view->page(), *m_libraries));
    m_view->resize(400, 300);
    m_view->setContent(embedPage(names, values).toUtf8(), QStringLiteral("application/xhtml+xml"),
                       QUrl(QStringLiteral("http://127.0.0.1/")));
    m_view->show();

    // The plug-in joins the channel it plays; the controls name that one.
    QTRY_COMPARE(m_session.requestLines(QStringLiteral("join")).size(), 1);
    QVERIFY2(m_session.requestLines(QStringLiteral("join"))
                 .first()
                 .contains(QStringLiteral("&channel=%1 ").arg(channel)),
             qPrintable(m_session.requestLines(QStringLiteral("join")).first()));
    QTRY_VERIFY(tracker.hasInstance());
    QCOMPARE(tracker.channel(), channel);

    // Its first picture reaches the page through the object it reads, and the controls follow
    // that callback.
    QTRY_COMPARE(m_view->page()->mainFrame()->evaluateJavaScript(
                     QStringLiteral("typeof document.getElementById('p').showPlayer")),
                 QVariant(QStringLiteral("function")));
    m_view->page()->mainFrame()->evaluateJavaScript(
        QStringLiteral("document.getElementById('p').showPlayer()"));
    QTRY_VERIFY_WITH_TIMEOUT(!playingScript().isEmpty(), 10000);
    QCOMPARE(playingScript(), callbackName + QStringLiteral(".didStartVideo();"));
    QCOMPARE(tracker.status(), PlaybackTracker::Status::Playing);
}

TELORA_PLUGIN_TEST_MAIN(TestEmbedAttributes)
#include "tst_embedattributes.moc"
