// The plug-in host with a fake NPAPI library: discovery, instances in embed elements, their
// windows, the page's calls into the plug-in and back, and when instances end. The fake answers
// under the real plug-in's names (FakeNpPlugin.cpp): setCname describes its arguments,
// setVolume echoes, stop fails, start evaluates in the page, getPluginVersion probes the browser
// functions, and "version" reads "fake".
#include "PluginFactory.h"
#include "PluginInstance.h"
#include "PluginLibraries.h"
#include "TestIsolation.h"

#include <QFile>
#include <QTemporaryDir>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>

#include <dlfcn.h>

#include <memory>

namespace {

// This is the one MIME type the fake library declares. Every embed these tests build uses it, and
// findsOnlyPluginLibraries checks that the factory reports exactly this type.
const char fakeType[] = "application/x-fake-plugin";

// Builds a page whose only plug-in element is an embed with id "plugin", 200 by 100, at the
// top-left corner because the body has no margin. Extra attributes follow height, so
// embedPage("cname='x'") ends in "height='100' cname='x'></div>".
QString embedPage(const QString &attributes = QString())
{
    return QStringLiteral("<html><body style='margin:0'>"
                          "<div id='area'><embed id='plugin' type='%1' width='200' height='100' "
                          "%2></div></body></html>")
        .arg(QLatin1String(fakeType), attributes);
}

} // namespace

// Each test builds a fresh view through showPage, drives it with js, and checks what the fake
// library saw through records. The records are fetched by symbol from the library once it is
// loaded; init empties them and cleanup deletes the view.
class TestPluginHost : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void findsOnlyPluginLibraries();
    void attributesReachThePluginInDocumentOrder();
    void pluginWindowFollowsTheElement();
    void argumentsArriveAsABrowserPassesThem_data();
    void argumentsArriveAsABrowserPassesThem();
    void resultsReturnToThePage_data();
    void resultsReturnToThePage();
    void failuresAndPropertiesReachThePage();
    void pagesCannotReachThePluginWidget();
    void pluginEvaluatesInThePage();
    void methodsExistWhenThePageLoads();
    void elementsAreKnownByIdentity();
    void scriptsOfAStartingPluginRunOnceTheWidgetExists();
    void browserFunctionsNotOfferedAnswerWithAnError();
    void framesTheFilterRefusesGetNoInstance();
    void lookupAsksNoOtherFrameAndNoOtherElement();
    void scriptsThatRemoveFramesDuringTheLookupAreHarmless();
    void instanceEndsWith_data();
    void instanceEndsWith();

private:
    QStringList records() const;
    void clearRecords() const;
    bool waitForRecord(const QString &prefix) const;
    QWebView *showPage(const QString &html, FrameFilter accepts = FrameFilter());
    QVariant js(const QString &script) const;
    PluginInstance *instance() const;

    // Declared before m_libraries, so it is destroyed after it and the scanned files outlive the
    // library list.
    QTemporaryDir m_dir;
    std::unique_ptr<PluginLibraries> m_libraries;
    // A QPointer becomes null when the view is deleted elsewhere. The window-close row of
    // instanceEndsWith deletes the view itself, so cleanup's delete then does nothing and
    // instance() returns nullptr.
    QPointer<QWebView> m_view;
};

void TestPluginHost::initTestCase()
{
    // Plug-ins must be enabled globally before any page is shown, or the engine asks no factory
    // for embed elements.
    QWebSettings::globalSettings()->setAttribute(QWebSettings::PluginsEnabled, true);
    // Copies are made into a fresh directory so the scan sees exactly these three files. records()
    // and clearRecords() later find the fake by this copied path.
    QVERIFY(QFile::copy(QStringLiteral(FAKE_PLUGIN_PATH), m_dir.filePath("fakeplugin.so")));
    QVERIFY(QFile::copy(QStringLiteral(NOT_A_PLUGIN_PATH), m_dir.filePath("notaplugin.so")));
    // This file has the library suffix but text content, so the scan must pass it by without
    // failing.
    QFile garbage(m_dir.filePath("garbage.so"));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write("not a library\n");
    garbage.close();
    // The directory is scanned once for the whole test case, and every test's factory shares this
    // list.
    m_libraries = std::make_unique<PluginLibraries>(m_dir.path());
}

void TestPluginHost::init()
{
    // The records live inside the fake library, which stays loaded between tests, so each test
    // starts from an empty list. Before the library is first loaded there is nothing to clear.
    clearRecords();
}

void TestPluginHost::cleanup()
{
    delete m_view;
}

QStringList TestPluginHost::records() const
{
    // RTLD_NOLOAD returns a handle only when the library is already loaded, so reading records
    // never loads the fake; before that the result is an empty list. dlopen adds a reference, and
    // the dlclose below drops it again.
    void *library = dlopen(QFile::encodeName(m_dir.filePath("fakeplugin.so")).constData(),
                           RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return {};
    using Records = const char *(*)();
    const auto read = reinterpret_cast<Records>(dlsym(library, "fakeplugin_records"));
    // The fake returns its records as one newline-separated UTF-8 string. Empty lines are dropped,
    // so "new x\nwindow 5\n" gives two entries.
    const QStringList lines =
        QString::fromUtf8(read()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    dlclose(library);
    return lines;
}

void TestPluginHost::clearRecords() const
{
    void *library = dlopen(QFile::encodeName(m_dir.filePath("fakeplugin.so")).constData(),
                           RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return;
    using Clear = void (*)();
    reinterpret_cast<Clear>(dlsym(library, "fakeplugin_clear"))();
    dlclose(library);
}

bool TestPluginHost::waitForRecord(const QString &prefix) const
{
    // Matches by prefix because some records carry values known only at run time, such as the
    // window id.
    const auto seen = [this, &prefix] {
        for (const QString &line : records()) {
            if (line.startsWith(prefix))
                return true;
        }
        return false;
    };
    // qWaitFor keeps processing events while it polls, for up to ten seconds, and returns false if
    // no line ever matches.
    return QTest::qWaitFor(seen, 10000);
}

QWebView *TestPluginHost::showPage(const QString &html, FrameFilter accepts)
{
    m_view = new QWebView;
    // The factory is set before setHtml so that the page's embed elements are built through it
    // with this test's frame filter.
    m_view->page()->setPluginFactory(
        new PluginFactory(m_view->page(), *m_libraries, std::move(accepts)));
    m_view->resize(400, 300);
    m_view->setHtml(html, QUrl(QStringLiteral("http://127.0.0.1/")));
    m_view->show();
    return m_view;
}

QVariant TestPluginHost::js(const QString &script) const
{
    return m_view->page()->mainFrame()->evaluateJavaScript(script);
}

// The plug-in's widget is found as any child of the view that is a PluginInstance; with one embed
// on the page, that is its instance. Returns nullptr before the instance exists or once the view
// is gone.
PluginInstance *TestPluginHost::instance() const
{
    if (!m_view)
        return nullptr;
    for (QWidget *child : m_view->findChildren<QWidget *>()) {
        if (auto *found = dynamic_cast<PluginInstance *>(child))
            return found;
    }
    return nullptr;
}

void TestPluginHost::findsOnlyPluginLibraries()
{
    // Of the three files in the directory, only the fake plug-in counts as a library.
    QCOMPARE(int(m_libraries->libraries().size()), 1);
    QCOMPARE(m_libraries->libraries().front()->path(), m_dir.filePath("fakeplugin.so"));
    QWebPage page;
    PluginFactory factory(&page, *m_libraries);
    const QList<QWebPluginFactory::Plugin> plugins = factory.plugins();
    QCOMPARE(plugins.size(), 1);
    QCOMPARE(plugins.first().mimeTypes.size(), 1);
    QCOMPARE(plugins.first().mimeTypes.first().name, QString::fromLatin1(fakeType));
    QCOMPARE(plugins.first().mimeTypes.first().fileExtensions, QStringList{"fake"});
    // libraryFor answers null for a type that no library declares.
    QVERIFY(!m_libraries->libraryFor(QStringLiteral("application/x-other")));
}

void TestPluginHost::attributesReachThePluginInDocumentOrder()
{
    showPage(embedPage(QStringLiteral("zeta='1' alpha='two words' cname='x'")));
    QVERIFY(waitForRecord("new "));
    // The attributes reach the plug-in after the host's mode value and the element's id, type,
    // width and height. The page's own attributes keep its order (zeta before alpha) rather than
    // being sorted, and spaces inside a value pass unchanged.
    const QString line = records().filter(QStringLiteral("new ")).first();
    QCOMPARE(line, QStringLiteral("new application/x-fake-plugin mode=1 id=plugin "
                                  "type=application/x-fake-plugin width=200 height=100 zeta=1 "
                                  "alpha=two words cname=x"));
}

void TestPluginHost::pluginWindowFollowsTheElement()
{
    showPage(embedPage());
    QVERIFY(waitForRecord("window "));
    // The window record can arrive before the widget shows up among the view's children, so this
    // retries until it does.
    QTRY_VERIFY(instance());
    // The window is identified by the widget's native id, which the fake writes first in each
    // window line.
    const QString id = QString::number(instance()->winId());
    // The first window has the element's 200x100 size at 0,0, because the page has no margin.
    QVERIFY(waitForRecord(QStringLiteral("window %1 200x100 type=1 at 0,0").arg(id)));
    js(QStringLiteral("var e = document.getElementById('plugin');"
                      "e.setAttribute('width', '250'); e.setAttribute('height', '120');"));
    // Changing only the attributes must resize the window. On failure, the message lists every
    // record.
    QVERIFY2(waitForRecord(QStringLiteral("window %1 250x120 type=1").arg(id)),
             qPrintable(records().join(QLatin1Char(','))));
    // Moving the element alone sends the window again, at its new place.
    js(QStringLiteral("document.body.style.paddingLeft = '30px';"));
    QVERIFY(waitForRecord(QStringLiteral("window %1 250x120 type=1 at 30,").arg(id)));
}

void TestPluginHost::argumentsArriveAsABrowserPassesThem_data()
{
    // Each row gives the argument list put inside setCname(...) and the description the fake
    // returns. That description has one item per argument, joined by '|', with a type letter and
    // the value: "true, false" gives "b:1|b:0". An empty expected value also matches an undefined
    // result.
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("described");
    QTest::newRow("integer") << "42"
                             << "d:42";
    QTest::newRow("fraction") << "-2.5"
                              << "d:-2.5";
    // The engine hands no NaN to a slot: such a call does not reach the plug-in.
    QTest::newRow("nan") << "NaN"
                         << "";
    QTest::newRow("infinity") << "-Infinity"
                              << "d:-inf";
    QTest::newRow("string") << "'h\\u00e9llo \"q\"'"
                            << "s:h\u00e9llo \"q\"";
    // A character outside the basic plane, written as a surrogate pair, as well as '#', '&' and a
    // control character, must all arrive unchanged.
    QTest::newRow("non-ASCII text and characters that end a URL query")
        << QString::fromUtf8("'\\u00fc\\u4e2d\\u6587\\ud83d\\ude00 #&\\x01'")
        << QString::fromUtf8("s:\u00fc\u4e2d\u6587\U0001F600 #&\x01");
    QTest::newRow("empty string") << "''"
                                  << "s:";
    QTest::newRow("booleans") << "true, false"
                              << "b:1|b:0";
    // The engine gives a slot null and undefined alike.
    QTest::newRow("null") << "null"
                          << "u";
    QTest::newRow("undefined") << "undefined"
                               << "u";
    QTest::newRow("mixed") << "null, 1, 'a', undefined"
                           << "u|d:1|s:a|u";
    // An object argument also arrives as undefined ("u").
    QTest::newRow("object") << "{a: 1}"
                            << "u";
    QTest::newRow("none") << ""
                          << "";
}

void TestPluginHost::argumentsArriveAsABrowserPassesThem()
{
    QFETCH(QString, arguments);
    QFETCH(QString, described);
    showPage(embedPage());
    QVERIFY(waitForRecord("new "));
    // Methods appear on the element only once the instance is up, so the test waits until setCname
    // is a function before calling it.
    QTRY_COMPARE(js("typeof document.getElementById('plugin').setCname").toString(),
                 QStringLiteral("function"));
    QCOMPARE(js(QStringLiteral("document.getElementById('plugin').setCname(%1)").arg(arguments))
                 .toString(),
             described);
}

void TestPluginHost::resultsReturnToThePage_data()
{
    // setVolume echoes its argument, so each row shows how a value returned by the plug-in reaches
    // the page. seen is the JSON of [typeof r, r], with non-finite numbers turned into strings
    // first because JSON.stringify would write them as null; -Infinity gives
    // ["number","-Infinity"].
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("seen");
    QTest::newRow("number") << "2.25"
                            << "[\"number\",2.25]";
    QTest::newRow("string") << "'s\u00fc\\n'"
                            << "[\"string\",\"s\u00fc\\n\"]";
    QTest::newRow("true") << "true"
                          << "[\"boolean\",true]";
    // An undefined result inside an array is written by JSON.stringify as null.
    QTest::newRow("null (arrives as undefined)") << "null"
                                                 << "[\"undefined\",null]";
    QTest::newRow("undefined") << "undefined"
                               << "[\"undefined\",null]";
    QTest::newRow("infinity") << "-Infinity"
                              << "[\"number\",\"-Infinity\"]";
}

void TestPluginHost::resultsReturnToThePage()
{
    QFETCH(QString, value);
    QFETCH(QString, seen);
    showPage(embedPage());
    QVERIFY(waitForRecord("new "));
    QTRY_COMPARE(js("typeof document.getElementById('plugin').setVolume").toString(),
                 QStringLiteral("function"));
    QCOMPARE(js(QStringLiteral("var r = document.getElementById('plugin').setVolume(%1);"
                               "JSON.stringify([typeof r, typeof r === 'number' && !isFinite(r) "
                               "? String(r) : r])")
                    .arg(value))
                 .toString(),
             seen);
}

void TestPluginHost::failuresAndPropertiesReachThePage()
{
    showPage(embedPage());
    QVERIFY(waitForRecord("new "));
    QTRY_COMPARE(js("typeof document.getElementById('plugin').stop").toString(),
                 QStringLiteral("function"));
    // A failed call returns undefined: the engine has no way for a slot to throw.
    QCOMPARE(js("try { typeof document.getElementById('plugin').stop() }"
                " catch (e) { 'threw ' + e.message }")
                 .toString(),
             QStringLiteral("undefined"));
    // The version property reads the plug-in's value "fake".
    QCOMPARE(js("document.getElementById('plugin').version").toString(), QStringLiteral("fake"));
    // Only the plug-in's names are defined on the element; one the plug-in does not answer
    // for gives undefined.
    QCOMPARE(js("typeof document.getElementById('plugin').deallocate").toString(),
             QStringLiteral("undefined"));
    QCOMPARE(js("typeof document.getElementById('plugin').hidePlayer()").toString(),
             QStringLiteral("undefined"));
    QCOMPARE(js("typeof document.getElementById('plugin').version").toString(),
             QStringLiteral("string"));
}

// The engine shows the plug-in's widget to the page on the element; what the widget inherits
// must not be reachable from there.
void TestPluginHost::pagesCannotReachThePluginWidget()
{
    showPage(embedPage());
    QVERIFY(waitForRecord("window "));
    QTRY_VERIFY(instance());
    // The QPointer guards the widget. If the page's calls deleted it, the pointer would be null
    // and the check below would fail instead of touching freed memory.
    QPointer<PluginInstance> started = instance();
    // Each inherited widget slot is called only if it is exposed as a function. The geometry write
    // is wrapped in try so that an exception does not end the script early.
    js("var e = document.getElementById('plugin');"
       "['deleteLater', 'close', 'hide', 'lower'].forEach(function (name) {"
       "  if (typeof e[name] === 'function') e[name]();"
       "});"
       "try { e.geometry = {x: 0, y: 0, width: 1, height: 1}; } catch (x) {}");
    // deleteLater only queues a deletion. Delivering the deferred-delete events here makes any
    // such request take effect before the checks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(100);
    QVERIFY(started);
    QVERIFY(started->isVisible());
    QCOMPARE(started->size(), QSize(200, 100));
    // The absence of a destroy record shows that the plug-in's instance was not torn down.
    QVERIFY(!records().contains(QStringLiteral("destroy")));
    QCOMPARE(js("document.getElementById('plugin').version").toString(), QStringLiteral("fake"));
    // Nor is the object behind the element's functions left on the page's window.
    QCOMPARE(js("var left = 0;"
                "for (var n = 1; n < 100; ++n) if (('__teloraPluginHost' + n) in window) ++left;"
                "left")
                 .toInt(),
             0);
}

void TestPluginHost::pluginEvaluatesInThePage()
{
    showPage(embedPage());
    QVERIFY(waitForRecord("new "));
    QTRY_COMPARE(js("typeof document.getElementById('plugin').start").toString(),
                 QStringLiteral("function"));
    // Global code: its variables land on the page's window.
    QCOMPARE(js("document.getElementById('plugin').start('var fromPlugin = 20; fromPlugin + 1')")
                 .toDouble(),
             21.0);
    QCOMPARE(js("window.fromPlugin").toDouble(), 20.0);
    // The value of the last expression is the result, so a string stays a string.
    QCOMPARE(js("document.getElementById('plugin').start('\"text\"')").toString(),
             QStringLiteral("text"));
    // A script that throws gives undefined instead of an exception.
    QCOMPARE(js("typeof document.getElementById('plugin').start('throw 1')").toString(),
             QStringLiteral("undefined"));
}

// Pages call the plug-in from their load handler, as they could in the browsers they were
// written for.
void TestPluginHost::methodsExistWhenThePageLoads()
{
    showPage(QStringLiteral("<html><body><script>"
                            "window.onload = function () {"
                            "  var e = document.getElementById('plugin');"
                            "  window.seen = [typeof e.setCname, e.version, e.setCname('x', 2)];"
                            "};</script>"
                            "<embed id='plugin' type='%1' width='200' height='100'></body></html>")
                 .arg(QLatin1String(fakeType)));
    // Waits until the load handler has stored its array. setCname was already a function, version
    // read "fake", and setCname('x', 2) described both arguments.
    QTRY_COMPARE(js("JSON.stringify(window.seen)").toString(),
                 QStringLiteral("[\"function\",\"fake\",\"s:x|d:2\"]"));
}

// Pages change attributes right after inserting an element, also in frames of their own and
// many at a time: each element still reaches its own instance, and the instance its frame.
void TestPluginHost::elementsAreKnownByIdentity()
{
    showPage(QStringLiteral("<html><body><iframe id='inner'></iframe></body></html>"));
    // Waits until the iframe has a body to append to.
    QTRY_VERIFY(js("!!document.getElementById('inner').contentDocument.body").toBool());
    // All thirty embeds go into one frame in one script. Each one's attributes change right after
    // insertion, while its instance may still be starting.
    js(QStringLiteral("var inner = document.getElementById('inner').contentDocument;"
                      "window.made = [];"
                      "for (var i = 0; i < 30; ++i) {"
                      "  var e = inner.createElement('embed');"
                      "  e.setAttribute('type', '%1');"
                      "  e.setAttribute('width', '20'); e.setAttribute('height', '10');"
                      "  inner.body.appendChild(e);"
                      "  e.setAttribute('cname', 'ch' + i); e.setAttribute('width', '21');"
                      "  window.made.push(e);"
                      "}")
           .arg(QLatin1String(fakeType)));
    // All thirty elements must get the plug-in's methods.
    QTRY_COMPARE(js("window.made.filter(function (e) { return typeof e.start === 'function'; })"
                    ".length")
                     .toInt(),
                 30);
    // Each start call returns its own index i as the last expression. The joined results equal
    // "0,1,...,29" only if every element reached the instance made for it.
    QCOMPARE(js("window.made.map(function (e, i) {"
                "  return e.start('window.reached = (window.reached || 0) + 1; ' + i);"
                "}).join(',') === Array.apply(null, Array(30)).map(function (x, i) {"
                "  return i; }).join(',')")
                 .toBool(),
             true);
    // Each ran in the frame of its element, not in the page's.
    QCOMPARE(js("document.getElementById('inner').contentWindow.reached").toInt(), 30);
    // No script ran in the main page.
    QCOMPARE(js("typeof window.reached").toString(), QStringLiteral("undefined"));
}

void TestPluginHost::scriptsOfAStartingPluginRunOnceTheWidgetExists()
{
    // The onnew script runs while the instance starts. It must run only after the element has the
    // plug-in's methods, so that it sees setCname as a function.
    showPage(embedPage(QStringLiteral("onnew='window.fromStart = typeof "
                                      "document.getElementById(\"plugin\").setCname'")));
    QVERIFY(waitForRecord("onnew evaluated"));
    QTRY_COMPARE(js("window.fromStart").toString(), QStringLiteral("function"));
}

void TestPluginHost::browserFunctionsNotOfferedAnswerWithAnError()
{
    showPage(embedPage());
    QVERIFY(waitForRecord("new "));
    QTRY_COMPARE(js("typeof document.getElementById('plugin').getPluginVersion").toString(),
                 QStringLiteral("function"));
    // The expected line is the fake's probe report, compared whole, so any change in which browser
    // functions answer, or how they answer, shows up here.
    QCOMPARE(js("document.getElementById('plugin').getPluginVersion()").toString(),
             QStringLiteral("geturl=1 uagent=null intid=null invoke=0 toolkit=1 timer=0"));
}

// Frames are told apart here by name: the filter is the embedder's policy (in the client, the
// origin of the frame's document).
namespace {

// The filter for framesTheFilterRefusesGetNoInstance refuses only the frame named "foreign" and
// accepts the main frame and every other frame.
bool notNamedForeign(QWebFrame *frame)
{
    return frame->frameName() != QLatin1String("foreign");
}

// Adds an embed of the fake plug-in to the body of the iframe named `frame`.
QString addEmbedTo(const QString &frame, const QString &attributes = QString())
{
    // The script returns typeof e.start right after the append, so "function" means the element
    // got an instance at once and "undefined" means it did not. %3 is raw script that runs before
    // the append, such as "e.id = 'p';".
    return QStringLiteral("(function () { var d = document.getElementsByName('%1')[0]"
                          ".contentDocument; var e = d.createElement('embed');"
                          " e.setAttribute('type', '%2'); e.setAttribute('width', '50');"
                          " e.setAttribute('height', '20'); %3 d.body.appendChild(e);"
                          " return typeof e.start; })()")
        .arg(frame, QLatin1String(fakeType), attributes);
}

} // namespace

void TestPluginHost::framesTheFilterRefusesGetNoInstance()
{
    showPage(QStringLiteral("<html><body><iframe name='foreign'></iframe>"
                            "<iframe name='inner'></iframe></body></html>"),
             notNamedForeign);
    QTRY_VERIFY(js("!!document.getElementsByName('inner')[0].contentDocument.body").toBool());
    // In the refused frame the element gets no methods. Even after a 200 ms wait, no instance has
    // been created and no widget made.
    QCOMPARE(js(addEmbedTo(QStringLiteral("foreign"))).toString(), QStringLiteral("undefined"));
    QTest::qWait(200);
    QVERIFY(!records().join(QLatin1Char('\n')).contains(QLatin1String("new ")));
    QVERIFY(!instance());

    // The same script in an accepted frame does yield an instance.
    QCOMPARE(js(addEmbedTo(QStringLiteral("inner"))).toString(), QStringLiteral("function"));
    QVERIFY(waitForRecord("new "));
}

// A page of another origin that frames a page with the plug-in cannot draw its callbacks: it
// makes elements that claim any instance's identity, but the host neither asks its frame nor
// elements that the engine did not make the instance for.
void TestPluginHost::lookupAsksNoOtherFrameAndNoOtherElement()
{
    // Twenty objects in the top page claim instance numbers 1 to 20 through getters that count
    // their reads in window.touched. The filter accepts only child frames, so the top page itself
    // hosts no instance.
    showPage(QStringLiteral(
                 "<html><body><script>"
                 "window.touched = 0;"
                 "for (var i = 1; i <= 20; ++i) {"
                 "  var o = document.createElement('object');"
                 "  Object.defineProperty(o, '__teloraPluginInstance', {"
                 "    get: (function (n) { return function () { ++window.touched; return n; };"
                 "    })(i) });"
                 "  document.body.appendChild(o);"
                 "}"
                 "function mark() { window.reachedTop = true; }"
                 "</script><iframe name='inner'></iframe></body></html>"),
             [](QWebFrame *frame) { return frame->parentFrame() != nullptr; });
    QTRY_VERIFY(js("!!document.getElementsByName('inner')[0].contentDocument.body").toBool());
    // A decoy in the same frame as the real embed claims instance 1 and also counts its reads.
    js(QStringLiteral("var inner = document.getElementsByName('inner')[0].contentDocument;"
                      "var decoy = inner.createElement('object');"
                      "Object.defineProperty(decoy, '__teloraPluginInstance', {"
                      "  get: function () { ++window.touched; return 1; } });"
                      "inner.body.appendChild(decoy);"));
    QCOMPARE(js(addEmbedTo(QStringLiteral("inner"), QStringLiteral("e.id = 'p';"))).toString(),
             QStringLiteral("function"));
    // The call must still evaluate in the inner frame and return 7.
    QCOMPARE(js("document.getElementsByName('inner')[0].contentDocument.getElementById('p')"
                ".start('window.reachedInner = true; 7')")
                 .toInt(),
             7);
    QCOMPARE(js("document.getElementsByName('inner')[0].contentWindow.reachedInner").toBool(),
             true);
    QCOMPARE(js("typeof window.reachedInner").toString(), QStringLiteral("undefined"));
    // Zero reads means the host never read the property from any element but its own.
    QCOMPARE(js("window.touched").toInt(), 0);
}

// A getter that the host's lookup could run removes a frame while the host walks the frames;
// the instance still finds its own, and nothing reads a frame that is gone.
void TestPluginHost::scriptsThatRemoveFramesDuringTheLookupAreHarmless()
{
    showPage(QStringLiteral("<html><body><iframe name='a'></iframe><iframe name='b'></iframe>"
                            "<iframe name='c'></iframe></body></html>"));
    QTRY_VERIFY(js("!!document.getElementsByName('c')[0].contentDocument.body").toBool());
    // Reading this getter removes iframe b and then returns -1.
    js(QStringLiteral("var a = document.getElementsByName('a')[0].contentDocument;"
                      "var o = a.createElement('object');"
                      "Object.defineProperty(o, '__teloraPluginInstance', { get: function () {"
                      "  var b = document.getElementsByName('b')[0];"
                      "  if (b) b.parentNode.removeChild(b);"
                      "  return -1; } });"
                      "a.body.appendChild(o);"));
    // The embed goes into frame c, which comes after b, so a walk over the frames that had run a's
    // getter would next meet a frame that has been removed.
    QCOMPARE(js(addEmbedTo(QStringLiteral("c"), QStringLiteral("e.id = 'p';"))).toString(),
             QStringLiteral("function"));
    QCOMPARE(js("document.getElementsByName('c')[0].contentDocument.getElementById('p')"
                ".start('window.reachedC = 1; 5')")
                 .toInt(),
             5);
    QCOMPARE(js("document.getElementsByName('c')[0].contentWindow.reachedC").toInt(), 1);
    // The page still runs scripts after all this.
    QCOMPARE(js("1 + 1").toInt(), 2);
}

void TestPluginHost::instanceEndsWith_data()
{
    // Each row names a way for the instance to lose its element. In every row the fake must record
    // destroy, deallocate and shutdown in that order, and the widget must be deleted.
    QTest::addColumn<QString>("ending");
    QTest::newRow("navigation") << "navigation";
    QTest::newRow("element removal") << "removal";
    QTest::newRow("window close") << "close";
    // The page removes the element while the plug-in waits for a script it asked for.
    QTest::newRow("removal inside a plug-in call") << "removal inside a call";
}

void TestPluginHost::instanceEndsWith()
{
    QFETCH(QString, ending);
    showPage(embedPage());
    QVERIFY(waitForRecord("window "));
    QTRY_VERIFY(instance());
    QPointer<PluginInstance> started = instance();
    if (ending == QLatin1String("navigation")) {
        // Loading another page replaces the document that holds the embed.
        m_view->setHtml(QStringLiteral("<p>elsewhere</p>"),
                        QUrl(QStringLiteral("http://127.0.0.1/b")));
    } else if (ending == QLatin1String("removal inside a call")) {
        QTRY_COMPARE(js("typeof document.getElementById('plugin').start").toString(),
                     QStringLiteral("function"));
        // The script removes the element while start is still evaluating it, and it still returns
        // 'removed' to the page, so the instance ends in the middle of the plug-in's own call.
        QCOMPARE(js("document.getElementById('plugin').start("
                    "\"var e = document.getElementById('plugin');"
                    " e.parentNode.removeChild(e); 'removed'\")")
                     .toString(),
                 QStringLiteral("removed"));
    } else if (ending == QLatin1String("removal")) {
        js("var e = document.getElementById('plugin'); e.parentNode.removeChild(e);");
    } else {
        // After the delete, m_view is null, so the page check at the end is skipped for this row.
        m_view->close();
        delete m_view;
    }
    QVERIFY(waitForRecord("destroy"));
    QVERIFY(waitForRecord("deallocate"));
    QVERIFY(waitForRecord("shutdown"));
    // The widget may be deleted later through the event loop, so this retries.
    QTRY_VERIFY(!started);
    const QStringList lines = records();
    // waitForRecord has already found each line, so both indexes are real positions and the
    // comparisons check only their order.
    QVERIFY(lines.indexOf("destroy") < lines.indexOf("deallocate"));
    QVERIFY(lines.indexOf("deallocate") < lines.indexOf("shutdown"));
    // m_view is null only in the window-close row.
    if (m_view) {
        // The page itself lives on and works.
        QCOMPARE(js("1 + 1").toInt(), 2);
    }
}

TELORA_TEST_MAIN(TestPluginHost)
#include "tst_pluginhost.moc"
