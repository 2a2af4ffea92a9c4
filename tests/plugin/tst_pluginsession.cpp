// The session as the page and the stream-session server see it: embed parameters, the
// requests byte for byte, every error number and its cause, refreshes, and teardown. Runs
// against the demo service's session server, with the player double.

#include "DemoServer.h"
#include "FakeBrowser.h"
#include "PlayerDoubleControl.h"
#include "PluginSuite.h"
#include "PluginTestMain.h"
#include "SessionServerControl.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWidget>
#include <QtTest>

#include <memory>
#include <vector>

using Attributes = QVector<TestInstance::Attribute>;
// Registers both types with Qt's meta-type system so that QTest::addColumn and QFETCH can carry
// attribute lists and scripted server replies as data-driven test columns.
Q_DECLARE_METATYPE(Attributes)
Q_DECLARE_METATYPE(SessionServerControl::Reply)

namespace {

// What the process holds: its threads and open descriptors.
int threadCount()
{
    // Each entry under /proc/self/task is one thread of this process, so the count of its
    // subdirectories, without "." and "..", is the thread count. This works only on Linux.
    return QDir(QStringLiteral("/proc/self/task"))
        .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
        .size();
}

int descriptorCount()
{
    // Each descriptor shows up as a symlink under /proc/self/fd. Links for sockets and pipes point
    // at no real file, so Files alone would miss them; System takes them in. The listing opens a
    // descriptor of its own, but it does so on every call, so comparisons between calls stay fair.
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size();
}

// Builds a reply with only its body set and every other field at the control's defaults. Callers
// then switch on the one fault that a test row is about.
SessionServerControl::Reply faultyReply(const QByteArray &body)
{
    SessionServerControl::Reply reply;
    reply.body = body;
    return reply;
}

// The process's peak resident size in KiB ("VmHWM"), and its reset to the present size.
qint64 peakResidentKib()
{
    // Returns -1 when the status file cannot be read or has no VmHWM line. For a line "VmHWM:\t
    // 12345 kB", mid(6) gives "\t  12345 kB", trimming gives "12345 kB", and the first
    // space-separated field gives 12345.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

bool resetPeakResident()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    // Writing "5" to clear_refs resets the peak resident size to the present one. The function is
    // true only if the file opened and that one byte was written, so a case that measures growth
    // fails at once instead of reading a stale peak.
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

QStringList sorted(QStringList list)
{
    // The list is taken by value and returned sorted, so lists of session ids can be compared as
    // sets whatever order the server saw them in.
    list.sort();
    return list;
}

} // namespace

// One object serves every case in this file. The browser double, the demo server, its session
// control and the page window live for the whole run. init() opens each case with
// PluginSuite::startCase, and cleanup() closes it by letting the session control settle.
class PluginSessionTest : public QObject
{
    Q_OBJECT

private:
    // The singleton browser double records every script the plugin asks the page to run. The tests
    // read it to see the callbacks in the order they came.
    FakeBrowser &browser = FakeBrowser::instance();
    DemoServer server;
    // Built from server, so server has to stay declared above it: members are initialized in
    // declaration order, and a reordering would hand the control an unconstructed server.
    SessionServerControl session{server};
    // The widget given to instances as their window whenever a case needs the player shown.
    QWidget page;

    Attributes baseAttributes() const
    {
        // The attributes every instance gets: the session server's host and port, a ticket and a
        // uuid. makeInstance appends its extra attributes after these, so a row that repeats one
        // of the names comes later in the list.
        return {{"tserverhostandport", server.hostAndPort().toLatin1()},
                {"tid", "demo-ticket"},
                {"uuid", "u1"}};
    }

    std::unique_ptr<TestInstance> makeInstance(const Attributes &extra = {{"cname", "ch1"}})
    {
        // Base attributes come first and extras after. This order lets the "later attribute
        // overrides" rows and the long uuid row replace the base values.
        auto instance = std::make_unique<TestInstance>(baseAttributes() + extra);
        // A failed NPP_New only logs a warning and still returns the instance, so the case goes on
        // and fails at its own later checks.
        if (instance->newResult() != NPERR_NO_ERROR)
            qWarning("NPP_New failed");
        return instance;
    }

    QString joinLine(const QString &channel, const QString &ticket = "demo-ticket",
                     const QString &uuid = "u1") const
    {
        // The join request line expected at the server. Its arguments fill %1 uuid, %2 ticket and
        // %3 channel, and the values appear as given, not percent-encoded. Rows that test encoding
        // pass the already encoded channel.
        return QStringLiteral("GET /join?uuid=%1&ticket_id=%2&channel=%3 HTTP/1.1")
            .arg(uuid, ticket, channel);
    }

    QList<int> reportedErrors() const
    {
        QList<int> errors;
        // Only callbacks on the default object name are collected. Instances given another
        // callbackname, such as the landmark one, therefore never add to this list.
        for (const QString &script : browser.scriptsStartingWith("telora.didPlayerError(")) {
            // Skips the prefix and drops the trailing ");". For "telora.didPlayerError(1402);" the
            // text left is "1402", which becomes 1402. Duplicates stay, so two identical reports
            // give a list of two.
            errors.append(script.mid(int(qstrlen("telora.didPlayerError("))).chopped(2).toInt());
        }
        return errors;
    }

    // Counts whole scripts that match exactly, not prefixes.
    int countScripts(const QString &script) const { return browser.scripts.count(script); }

    // Joins with a scripted reply and shows the player until its first frame.
    bool startPlaying(TestInstance &instance)
    {
        // The window has to be set before showPlayer. The caller must also have scripted a join
        // reply before making the instance. The wait lasts up to 10 s for the first didStartVideo,
        // and the result is false on timeout, so callers wrap it in QVERIFY.
        instance.setWindow(&page, 320, 240);
        instance.invoke("showPlayer");
        return QTest::qWaitFor([&] { return countScripts("telora.didStartVideo();") > 0; }, 10000);
    }

    void scriptJoin(int refreshInterval, const QJsonValue &sessionId = QStringLiteral("s1"),
                    int delayMs = 0)
    {
        // The join reply: authorized, a local UDP stream and the given refresh interval.
        QJsonObject body{{"authorized", "YES"},
                         {"stream_url", "udp://@127.0.0.1:5004"},
                         {"refresh_interval", refreshInterval}};
        // An undefined id leaves the key out entirely. The "missing" row of
        // sessionRequestsByteForByte uses this to test a reply with no session id.
        if (!sessionId.isUndefined())
            body.insert("channel_session_id", sessionId);
        SessionServerControl::Reply reply;
        reply.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        // A delay holds the reply back, so tests can put other calls or a second join in front of
        // it.
        reply.delayMs = delayMs;
        session.script("join", reply);
    }

private slots:
    void initTestCase()
    {
        // Checked once per run: without a live demo server or a shown page, every case would fail
        // for unrelated reasons.
        QVERIFY(server.isRunning());
        QVERIFY(PluginSuite::showBrowserWindow(page, QSize(400, 300)));
    }

    void init()
    {
        // Readies the session control for the new case. The timeout variable is then cleared so
        // that a short timeout set by failedRefreshes or unansweredJoinTimesOut does not carry
        // into the next case.
        PluginSuite::startCase(session);
        qunsetenv("TELORA_TSERVER_TIMEOUT_MS");
    }

    // The quits of the case's instances, sent as they went, arrive before the next case.
    void cleanup() { session.settle(); }

    void embedParameters_data()
    {
        // Rows show how attribute names are matched. A name counts when it starts with the known
        // name ("cnameXYZ", "tidx", "callbacknameX"). "callback" alone is too short to count. Case
        // matters, and a later match overrides an earlier one.
        QTest::addColumn<Attributes>("attributes");
        QTest::addColumn<QString>("join");
        QTest::addColumn<QString>("init");
        // The init callback expected on the default object name when no callbackname attribute
        // takes effect.
        const QString telora = "telora.didInitPlugin('Telora Multicast Plugin');";
        QTest::newRow("cname") << Attributes{{"cname", "ch1"}} << joinLine("ch1") << telora;
        QTest::newRow("longer name counts as cname")
            << Attributes{{"cnameXYZ", "ch2"}} << joinLine("ch2") << telora;
        QTest::newRow("second cname wins")
            << Attributes{{"cname", "a"}, {"cname", "b"}} << joinLine("b") << telora;
        QTest::newRow("ampersand passes unchanged")
            << Attributes{{"cname", "a&b=c"}} << joinLine("a&b=c") << telora;
        QTest::newRow("later tid overrides, prefix match")
            << Attributes{{"tidx", "T9"}, {"cname", "1"}} << joinLine("1", "T9") << telora;
        QTest::newRow("names are case-sensitive")
            << Attributes{{"UUID", "zz"}, {"Cname", "no"}, {"cname", "1"}} << joinLine("1")
            << telora;
        QTest::newRow("callback is too short to count")
            << Attributes{{"callback", "x"}, {"cname", "1"}} << joinLine("1") << telora;
        QTest::newRow("callbackname")
            << Attributes{{"callbacknameX", "myObj"}, {"cname", "1"}} << joinLine("1")
            << "myObj.didInitPlugin('Telora Multicast Plugin');";
        // With no cname attribute the instance sends no join at first. The test body supplies the
        // channel "later" through setCname and start.
        QTest::newRow("no cname: no join until setCname and start")
            << Attributes{} << joinLine("later") << telora;
    }

    void embedParameters()
    {
        QFETCH(Attributes, attributes);
        QFETCH(QString, join);
        QFETCH(QString, init);
        // The join's reply comes late, so that its callbacks do not join didInitPlugin's.
        SessionServerControl::Reply late;
        // One second is long enough that the init callback is checked on its own, before any
        // callback from the join's reply.
        late.delayMs = 1000;
        session.script("join", late);
        auto instance = makeInstance(attributes);
        // An exact comparison: the init script must be the only script so far.
        QTRY_COMPARE(browser.scripts, QStringList{init});
        // Only the row without a cname needs the page to supply the channel and ask for the join.
        if (join.contains("channel=later")) {
            const QByteArray name = "later";
            QVERIFY(instance->invoke("setCname", {stringVariant(name)}));
            QVERIFY(instance->invoke("start"));
        }
        QTRY_COMPARE(session.requestLines(), QStringList{join});
        // The Host header must carry the same host and port as the tserverhostandport attribute.
        QCOMPARE(session.hostHeaders(), QStringList{server.hostAndPort()});
    }

    void setCnameConvertsItsArgument_data()
    {
        // Rows show how setCname turns each argument kind into channel text. Strings are used as
        // given and integers in decimal. Doubles use six significant digits, so 1234567.0 becomes
        // "1.23457e+06". Null and bool give an empty channel.
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<double>("number");
        QTest::addColumn<QString>("channel");
        QTest::newRow("string") << QByteArray("string") << QByteArray("news") << 0.0 << "news";
        QTest::newRow("int") << QByteArray("int") << QByteArray() << 42.0 << "42";
        QTest::newRow("double") << QByteArray("double") << QByteArray() << 2.5 << "2.5";
        QTest::newRow("double, six digits")
            << QByteArray("double") << QByteArray() << 1234567.0 << "1.23457e+06";
        QTest::newRow("null is an empty channel")
            << QByteArray("null") << QByteArray() << 0.0 << "";
        QTest::newRow("bool is an empty channel")
            << QByteArray("bool") << QByteArray() << 0.0 << "";
    }

    void setCnameConvertsItsArgument()
    {
        QFETCH(QByteArray, kind);
        QFETCH(QByteArray, text);
        QFETCH(double, number);
        QFETCH(QString, channel);
        // Without a cname attribute no join goes out until start, so the only join seen is the one
        // built from the converted argument.
        auto instance = makeInstance({});
        // Any kind not named here, such as "null", falls through to a null variant.
        NPVariant argument = kind == "string"   ? stringVariant(text)
                             : kind == "int"    ? intVariant(int(number))
                             : kind == "double" ? doubleVariant(number)
                             : kind == "bool"   ? boolVariant(true)
                                                : nullVariant();
        QVERIFY(instance->invoke("setCname", {argument}));
        QVERIFY(instance->invoke("setCname")); // no argument: nothing changes
        // start sends the join with whatever channel setCname left.
        QVERIFY(instance->invoke("start"));
        QTRY_COMPARE(session.requestLines(), QStringList{joinLine(channel)});
    }

    void joinReplies_data()
    {
        // The close column picks the connection fault. With 1 the server closes without answering,
        // and the client's retries find it closed too. With 2 the body is cut midway.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("close"); // 1: without answer (retried), 2: in mid-body
        QTest::addColumn<QList<int>>("errors");
        const QByteArray stream = ",\"stream_url\":\"udp://@127.0.0.1:5004\"}";
        const QList<int> none;
        // The rows map replies to outcomes. "YES", "yes", "TRUE" and JSON true open the stream
        // whatever the HTTP status. Anything else that parses, fails to parse or is not an object
        // is refused with 1402. Connection faults give 1401. A stream_url that is not lower-case
        // udp gives 1409, and a missing or non-string one reports 1409 twice.
        QTest::newRow("YES") << "{\"authorized\":\"YES\"" + stream << 200 << 0 << none;
        QTest::newRow("yes") << "{\"authorized\":\"yes\"" + stream << 200 << 0 << none;
        QTest::newRow("TRUE") << "{\"authorized\":\"TRUE\"" + stream << 200 << 0 << none;
        QTest::newRow("true") << "{\"authorized\":true" + stream << 200 << 0 << none;
        QTest::newRow("status ignored") << "{\"authorized\":true" + stream << 500 << 0 << none;
        QTest::newRow("NO") << "{\"authorized\":\"NO\"" + stream << 200 << 0 << QList<int>{1402};
        QTest::newRow("number 1") << "{\"authorized\":1" + stream << 200 << 0 << QList<int>{1402};
        QTest::newRow("false") << "{\"authorized\":false" + stream << 200 << 0 << QList<int>{1402};
        QTest::newRow("missing") << "{\"x\":1" + stream << 200 << 0 << QList<int>{1402};
        QTest::newRow("script, not JSON")
            << QByteArray("{authorized: 'YES', stream_url: 'udp://@127.0.0.1:5004'}") << 200 << 0
            << QList<int>{1402};
        QTest::newRow("array") << QByteArray("[{\"authorized\":\"YES\"}]") << 200 << 0
                               << QList<int>{1402};
        QTest::newRow("empty body") << QByteArray("") << 200 << 0 << QList<int>{1402};
        QTest::newRow("404 page") << QByteArray("<html>Not found</html>") << 404 << 0
                                  << QList<int>{1402};
        QTest::newRow("500 page") << QByteArray("<html>oops</html>") << 500 << 0
                                  << QList<int>{1402};
        QTest::newRow("closed without answer") << QByteArray() << 200 << 1 << QList<int>{1401};
        QTest::newRow("closed in mid-body")
            << "{\"authorized\":\"YES\"" + stream << 200 << 2 << QList<int>{1401};
        QTest::newRow("other scheme")
            << QByteArray("{\"authorized\":\"YES\",\"stream_url\":\"http://x/\"}") << 200 << 0
            << QList<int>{1409};
        QTest::newRow("scheme in other case")
            << QByteArray("{\"authorized\":\"YES\",\"stream_url\":\"UDP://@1.2.3.4:5\"}") << 200
            << 0 << QList<int>{1409};
        QTest::newRow("no stream_url")
            << QByteArray("{\"authorized\":\"YES\"}") << 200 << 0 << QList<int>{1409, 1409};
        QTest::newRow("numeric stream_url")
            << QByteArray("{\"authorized\":\"YES\",\"stream_url\":5004}") << 200 << 0
            << QList<int>{1409, 1409};
    }

    void joinReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(int, close);
        QFETCH(QList<int>, errors);
        SessionServerControl::Reply reply;
        // A null body becomes an empty one, so every row scripts a defined body, even the "closed
        // without answer" row where it is never sent.
        reply.body = body.isNull() ? QByteArray("") : body;
        reply.status = status;
        reply.close = close == 1;
        reply.truncate = close == 2;
        reply.times = close == 1 ? 10 : 1; // every retry of the client finds it closed
        session.script("join", reply);
        auto instance = makeInstance();
        // An empty error list means the row expects the stream to open.
        const bool opens = errors.isEmpty();
        if (opens) {
            QTRY_COMPARE(countScripts("telora.didStartBuffering();"), 1);
            QVERIFY(PlayerDoubleControl::calls().contains("playerOpen udp://@127.0.0.1:5004"));
        } else {
            QTRY_VERIFY(!reportedErrors().isEmpty());
            QCOMPARE(countScripts("telora.didStartBuffering();"), 0);
            // Joins all player calls into one string, so no call whose text contains playerOpen
            // can pass unseen.
            QVERIFY(!PlayerDoubleControl::calls().join(';').contains("playerOpen"));
        }
        // Compares the whole list, so the rows that expect 1409 twice also prove it is reported no
        // more often than that.
        QCOMPARE(reportedErrors(), errors);
    }

    void hostileJoinReplies_data()
    {
        // Each row scripts one reply with the faults below. The expected list is empty when the
        // stream should open, 1401 for a transport failure and 1402 for a refusal.
        QTest::addColumn<SessionServerControl::Reply>("reply");
        QTest::addColumn<QList<int>>("errors");
        const QByteArray playable =
            "{\"authorized\":\"YES\",\"stream_url\":\"udp://@127.0.0.1:5004\"}";
        const QList<int> none;
        const QList<int> failed{1401};
        const QList<int> refused{1402};

        // Bodies beyond 64 KiB, however they are framed, fail without being kept whole.
        auto endless = faultyReply("{\"authorized\":\"YES\"");
        endless.endless = true;
        endless.trickleMs = 1;
        endless.framing = "chunked";
        QTest::newRow("endless chunked body") << endless << failed;
        endless.framing = "close";
        QTest::newRow("endless body ended by the connection") << endless << failed;
        auto large = faultyReply(playable);
        // Padding on top of the playable text. Per the row names, 65536 bytes of padding puts the
        // body just over the 64 KiB bound, while 60000 bytes keeps it under and the stream plays.
        large.pad = 64 * 1024;
        QTest::newRow("body just over 64 KiB") << large << failed;
        large.pad = 50 * 1000 * 1000;
        QTest::newRow("50 MB body") << large << failed;
        large.pad = 60 * 1000;
        QTest::newRow("body under 64 KiB") << large << none;
        // The body is 200000 bytes, over the size bound, so it fails as a transport failure before
        // any parsing. The 30000-deep row is 60000 bytes, under the bound, and is refused instead.
        QTest::newRow("100000-deep JSON")
            << faultyReply(QByteArray(100000, '[') + QByteArray(100000, ']')) << failed;

        // A reply cut by a connection reset is a failure, however it was framed.
        for (const QByteArray framing : {"length", "chunked", "close"}) {
            // The same playable body cut by a reset, under each of the three framings.
            auto cut = faultyReply(playable);
            cut.cutByReset = true;
            cut.framing = framing;
            cut.times = 10; // the network layer may send again
            QTest::newRow("cut by a reset, framed by " + framing) << cut << failed;
        }

        // Held: what a sound reply looks like however it travels, and odd bodies.
        auto trickled = faultyReply(playable);
        // A 150 ms trickle, once length-framed and once chunked, checks that slow but sound
        // replies are still read whole.
        trickled.trickleMs = 150;
        QTest::newRow("trickled") << trickled << none;
        trickled.framing = "chunked";
        QTest::newRow("trickled chunks") << trickled << none;
        auto unframed = faultyReply(playable);
        unframed.framing = "close";
        QTest::newRow("ended by the connection") << unframed << none;
        // A body with invalid UTF-8 in an unused field is refused outright, not played.
        QTest::newRow("invalid UTF-8")
            << faultyReply("{\"authorized\":\"YES\",\"stream_url\":\"udp://@127.0.0.1:5004\","
                           "\"x\":\"\xff\xfe\xc3\"}")
            << refused;
        QTest::newRow("deep JSON under 64 KiB")
            << faultyReply(QByteArray(30000, '[') + QByteArray(30000, ']')) << refused;
        // The last authorized key, "NO", is the one used, so the reply is refused.
        QTest::newRow("duplicate keys, the last one counts")
            << faultyReply("{\"authorized\":\"YES\",\"stream_url\":\"udp://@127.0.0.1:5004\","
                           "\"authorized\":\"NO\"}")
            << refused;

        // Compressed replies are never asked for and are refused whatever they hold.
        for (const QByteArray framing : {"length", "chunked"}) {
            // Per the heading comment, a gzip-encoded reply fails as a transport failure whatever
            // it holds, under both framings.
            auto gzip = faultyReply(playable);
            gzip.encoding = "gzip";
            gzip.framing = framing;
            QTest::newRow("gzip, framed by " + framing) << gzip << failed;
        }
        // An unknown coding fails the same way as gzip.
        auto unknownCoding = faultyReply(playable);
        unknownCoding.encoding = "br";
        QTest::newRow("a coding the client does not know") << unknownCoding << failed;
        // "identity" means no compression, so this reply is read as plain and plays.
        auto identity = faultyReply(playable);
        identity.encoding = "identity";
        QTest::newRow("identity is no compression") << identity << none;

        // The head, status line to empty line, has a bound of 16 KiB.
        auto head = faultyReply(playable);
        // headBytes sizes the head from the status line to the empty line. Exactly 16 KiB plays,
        // and one byte more fails.
        head.headBytes = 16 * 1024;
        QTest::newRow("head of 16 KiB") << head << none;
        head.headBytes = 16 * 1024 + 1;
        QTest::newRow("head one byte over 16 KiB") << head << failed;
        auto endlessHeader = faultyReply(playable);
        // A header line that never ends, trickled at 1 ms, must hit the head bound and fail.
        endlessHeader.endlessHeader = true;
        endlessHeader.trickleMs = 1;
        QTest::newRow("a header line that never ends") << endlessHeader << failed;

        // The redirect's own body is a refusal, so the expected 1402 shows the client read this
        // 301 reply as it stood. The request count in the test confirms that no second join went
        // to the Location.
        auto redirect = faultyReply("{\"authorized\":\"NO\"}");
        redirect.status = 301;
        redirect.location = "http://localhost:" + QByteArray::number(server.port()) +
                            "/join?uuid=u1&ticket_id=demo-ticket&channel=ch1";
        QTest::newRow("301 to another host is not followed") << redirect << refused;
    }

    void hostileJoinReplies()
    {
        // Each row scripts one join reply and makes an instance with the default channel ch1.
        QFETCH(SessionServerControl::Reply, reply);
        QFETCH(QList<int>, errors);
        session.script("join", reply);
        auto instance = makeInstance();
        if (errors.isEmpty()) {
            QTRY_COMPARE(countScripts("telora.didStartBuffering();"), 1);
            QVERIFY(PlayerDoubleControl::calls().contains("playerOpen udp://@127.0.0.1:5004"));
        } else {
            QTRY_VERIFY(!reportedErrors().isEmpty());
            // A failed join must never have started buffering.
            QCOMPARE(countScripts("telora.didStartBuffering();"), 0);
        }
        // An exact comparison, so each row reports its error exactly once.
        QCOMPARE(reportedErrors(), errors);
        // Nothing was followed or sent again (the network layer may send a request again when
        // the connection ends early: a reset, or a reply framed by the connection's end that it
        // saw closing before it had read anything).
        if (!reply.cutByReset && reply.framing != "close")
            QCOMPARE(session.requestLines("join").size(), 1);
        // The client stopped reading once the body or the head passed its bound.
        if (reply.endless || reply.endlessHeader)
            QTRY_VERIFY2(session.bytesSent("join") < 2 * 1024 * 1024,
                         qPrintable(QString::number(session.bytesSent("join"))));
    }

    void hostileRefreshReplies_data()
    {
        // Each row scripts only refresh replies. The join itself is always a sound one with a 300
        // ms interval.
        QTest::addColumn<QVector<SessionServerControl::Reply>>("replies");
        const QByteArray sound = "{\"authorized\":\"YES\",\"refresh_interval\":300}";
        auto endless = faultyReply("{\"authorized\":\"YES\"");
        endless.endless = true;
        endless.trickleMs = 1;
        endless.framing = "chunked";
        // Three endless replies: one for each failed refresh up to the third, the one that stops
        // playback.
        endless.times = 3;
        QTest::newRow("endless chunked bodies") << QVector<SessionServerControl::Reply>{endless};
        auto large = faultyReply(sound);
        // About 100000 bytes of padding puts each reply over the 64 KiB bound, and times 3 covers
        // three refreshes.
        large.pad = 100 * 1000;
        large.times = 3;
        QTest::newRow("bodies over 64 KiB") << QVector<SessionServerControl::Reply>{large};
        for (const QByteArray framing : {"length", "chunked", "close"}) {
            // Every other reply cut by a reset; the network layer may send a cut request
            // again, and the resent one takes the next scripted reply.
            auto cut = faultyReply(sound);
            cut.cutByReset = true;
            cut.framing = framing;
            QVector<SessionServerControl::Reply> replies;
            // Eight pairs of a cut reply and a sound one, enough for resends to consume sound
            // replies and still leave three failed refreshes.
            for (int i = 0; i < 8; ++i)
                replies << cut << faultyReply(sound);
            QTest::newRow("every other reply cut by a reset, framed by " + framing) << replies;
        }
    }

    // A refresh whose reply is cut, endless or too large is a failed refresh: the third one
    // stops playback with 1408, never with the refusal 1406.
    void hostileRefreshReplies()
    {
        QFETCH(QVector<SessionServerControl::Reply>, replies);
        // With a 300 ms interval, three failing refreshes come within about a second, besides the
        // time the endless bodies take.
        scriptJoin(300);
        for (const SessionServerControl::Reply &reply : replies)
            session.script("refresh", reply);
        auto instance = makeInstance();
        QVERIFY(startPlaying(*instance));
        // The 20 s limit leaves room for endless replies to be read up to their bound three times.
        QTRY_VERIFY_WITH_TIMEOUT(!reportedErrors().isEmpty(), 20000);
        QCOMPARE(reportedErrors(), QList<int>{1408});
        QTRY_COMPARE(countScripts("telora.didStopVideo();"), 1);
        // Stopping playback also quits the session, exactly once.
        QTRY_COMPARE(session.requestLines("quit").size(), 1);
    }

    // Refresh replies that do not come in time do not pile up: one refresh is pending at a
    // time, one network access manager serves the instance, and a refresh skipped meanwhile
    // is no failure.
    void refreshesDoNotPileUp()
    {
        // Refreshes fall due every 100 ms but each reply takes 1200 ms. If refreshes piled up,
        // about a dozen would be in flight at once; the check on maxInFlight needs exactly one.
        scriptJoin(100);
        // Gives the start request a sound answer, so the case measures only refresh traffic.
        session.scriptJson("start", {{"ok", true}});
        SessionServerControl::Reply slow = faultyReply("{\"authorized\":\"YES\"}");
        slow.delayMs = 1200;
        slow.times = 20;
        session.script("refresh", slow);
        auto instance = makeInstance();
        QVERIFY(startPlaying(*instance));
        QTRY_COMPARE(session.requestLines("start").size(), 1);
        // The baselines are taken only after the start request has arrived, so the join and start
        // connections are already in the counts.
        const int threads = threadCount();
        const int descriptors = descriptorCount();
        QTRY_VERIFY_WITH_TIMEOUT(session.requestLines("refresh").size() >= 3, 20000);
        QCOMPARE(session.maxInFlight("refresh"), 1);
        // The bounds of 2 threads and 4 descriptors leave slack for a connection or worker that is
        // kept open, but not for one per pending refresh.
        QVERIFY2(threadCount() <= threads + 2,
                 qPrintable(QStringLiteral("%1 -> %2").arg(threads).arg(threadCount())));
        QVERIFY2(descriptorCount() <= descriptors + 4,
                 qPrintable(QStringLiteral("%1 -> %2").arg(descriptors).arg(descriptorCount())));
        QVERIFY(reportedErrors().isEmpty());
        QCOMPARE(countScripts("telora.didStopVideo();"), 0);
    }

    void sessionQueryEncoding_data()
    {
        QTest::addColumn<QByteArray>("channel"); // UTF-8
        QTest::addColumn<bool>("fromPage");      // setCname, else the attribute
        QTest::addColumn<QString>("encoded");
        // Each row is added twice: once through the cname attribute and once through setCname.
        // Both paths must encode the channel the same way.
        const struct
        {
            const char *name;
            QByteArray channel;
            QString encoded;
        } rows[] = {
            {"hash", "a#b", "a%23b"},
            {"non-ASCII text", "\xc3\xbc\xe4\xb8\xad\xe6\x96\x87\xf0\x9f\x98\x80",
             "%C3%BC%E4%B8%AD%E6%96%87%F0%9F%98%80"},
            {"control characters", "t\tn\nr\rx\x7f", "t%09n%0Ar%0Dx%7F"},
            {"printable ASCII unchanged", "a&b=c?d/e+f;g:h@i!$'()*,~", "a&b=c?d/e+f;g:h@i!$'()*,~"},
            {"space", "a b", "a%20b"},
        };
        for (const auto &row : rows) {
            QTest::addRow("%s, attribute", row.name) << row.channel << false << row.encoded;
            QTest::addRow("%s, setCname", row.name) << row.channel << true << row.encoded;
        }
    }

    // Channel names reach the server whole, in UTF-8, however the page gave them; every
    // request of the session carries its session id.
    void sessionQueryEncoding()
    {
        QFETCH(QByteArray, channel);
        QFETCH(bool, fromPage);
        QFETCH(QString, encoded);
        // The reply gives the session id "s1" and a 200 ms interval, so at least one refresh
        // follows quickly.
        scriptJoin(200, "s1");
        // On the attribute path the channel comes from cname. On the setCname path no cname is
        // given, so the join waits for start.
        auto instance = makeInstance(fromPage ? Attributes{} : Attributes{{"cname", channel}});
        if (fromPage) {
            QVERIFY(instance->invoke("setCname", {stringVariant(channel)}));
            QVERIFY(instance->invoke("start"));
        }
        QTRY_COMPARE(session.requestLines("join"), QStringList{joinLine(encoded)});
        QVERIFY(startPlaying(*instance));
        // Waits for one refresh so its request line is among those checked below.
        QTRY_VERIFY(!session.requestLines("refresh").isEmpty());
        QVERIFY(instance->invoke("stop"));
        QTRY_COMPARE(session.requestLines("quit").size(), 1);
        // Every later request repeats the join's query and adds the session id as the last
        // parameter.
        const QString tail = QStringLiteral("?uuid=u1&ticket_id=demo-ticket&channel=") + encoded +
                             QStringLiteral("&channel_session_id=s1 HTTP/1.1");
        // Checks start, refresh and quit lines alike, whatever number of refreshes came.
        for (const char *route : {"start", "refresh", "quit"}) {
            for (const QString &line : session.requestLines(route))
                QCOMPARE(line, QStringLiteral("GET /") + route + tail);
        }
    }

    void overlongValuesAreNotSent_data()
    {
        // The bound is on the UTF-8 byte length of a value. 4096 bytes of "c" are sent and 4097
        // are not. 1365 three-byte characters make 4095 bytes and are sent; 1366 make 4098 and are
        // not. A 5000-byte uuid fails the same way.
        QTest::addColumn<Attributes>("attributes");
        QTest::addColumn<QByteArray>("channel"); // given through setCname
        QTest::addColumn<bool>("sent");
        const QByteArray han = "\xe4\xb8\xad"; // three bytes in UTF-8
        QTest::newRow("4096 bytes") << Attributes{} << QByteArray(4096, 'c') << true;
        QTest::newRow("4097 bytes") << Attributes{} << QByteArray(4097, 'c') << false;
        QTest::newRow("4095 bytes of three-byte characters")
            << Attributes{} << han.repeated(1365) << true;
        QTest::newRow("4098 bytes of three-byte characters")
            << Attributes{} << han.repeated(1366) << false;
        QTest::newRow("16 MB") << Attributes{} << QByteArray(16 * 1024 * 1024, 'c') << false;
        QTest::newRow("long uuid attribute")
            << Attributes{{"uuid", QByteArray(5000, 'u')}} << QByteArray("ch1") << false;
    }

    // A value too long for a request URL fails the join as a transport failure, unsent.
    void overlongValuesAreNotSent()
    {
        QFETCH(Attributes, attributes);
        QFETCH(QByteArray, channel);
        QFETCH(bool, sent);
        // No row gives a cname attribute, so nothing is sent until setCname and start. The uuid
        // row overrides the base uuid through its later attribute.
        auto instance = makeInstance(attributes);
        QVERIFY(instance->invoke("setCname", {stringVariant(channel)}));
        QVERIFY(instance->invoke("start"));
        if (sent) {
            QTRY_COMPARE(session.requestLines("join").size(), 1);
            // The first 63 bytes make 63 ASCII characters or 21 whole three-byte characters, so
            // decoding never splits a character. Only the encoded start of the channel is looked
            // for in the request line.
            const QByteArray start = QUrl::toPercentEncoding(QString::fromUtf8(channel.left(63)));
            QVERIFY(session.requestLines("join").first().contains("channel=" + start));
            QTRY_COMPARE(countScripts("telora.didStartBuffering();"), 1);
        } else {
            // Only the transport failure 1401 is reported, and no other error.
            QTRY_COMPARE(reportedErrors(), QList<int>{1401});
            // A later join is a landmark: the refused one never reached the server.
            auto other = makeInstance({{"cname", "landmark"}, {"callbackname", "landmark"}});
            // An exact comparison on all join lines: the landmark's join is the only one, so the
            // overlong one was never sent. The landmark uses its own callback name, so its
            // callbacks stay out of reportedErrors.
            QTRY_COMPARE(session.requestLines("join"), QStringList{joinLine("landmark")});
        }
    }

    // A session id too long for a URL plays, but its requests fail unsent: the third refresh
    // stops playback.
    void overlongSessionIdFailsItsRequests()
    {
        // A 5000-character session id. The join itself is sent and plays, since the id only enters
        // later requests.
        scriptJoin(200, QString(5000, QLatin1Char('s')));
        auto instance = makeInstance();
        QVERIFY(startPlaying(*instance));
        QTRY_COMPARE(reportedErrors(), QList<int>{1408});
        QTRY_COMPARE(countScripts("telora.didStopVideo();"), 1);
        // Only the join reached the server. Start, every refresh and the quit failed before being
        // sent.
        QCOMPARE(session.requestLines(), QStringList{joinLine("ch1")});
    }

    void sessionRequestsByteForByte_data()
    {
        // How the join reply's session id is written into later requests: strings as given,
        // numbers as text (42, 2.5), a missing key as "undefined" and null as "null".
        QTest::addColumn<QJsonValue>("sessionId");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << QJsonValue("abc") << "abc";
        QTest::newRow("number") << QJsonValue(42) << "42";
        QTest::newRow("fraction") << QJsonValue(2.5) << "2.5";
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << "undefined";
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << "null";
    }

    void sessionRequestsByteForByte()
    {
        QFETCH(QJsonValue, sessionId);
        QFETCH(QString, expected);
        // A 60 s interval keeps refreshes out of the case, so exactly three requests are expected:
        // join, start and quit.
        scriptJoin(60000, sessionId);
        auto instance = makeInstance({{"cname", "a&b"}});
        QVERIFY(startPlaying(*instance));
        // The channel "a&b" appears unencoded, as in embedParameters, so the whole line can be
        // compared byte for byte.
        const QString query =
            QStringLiteral("?uuid=u1&ticket_id=demo-ticket&channel=a&b&channel_session_id=") +
            expected + QStringLiteral(" HTTP/1.1");
        QTRY_COMPARE(session.requestLines("start"), QStringList{"GET /start" + query});
        QVERIFY(instance->invoke("stop"));
        QTRY_COMPARE(session.requestLines("quit"), QStringList{"GET /quit" + query});
        // Join, start and quit: no other request, in particular no refresh.
        QCOMPARE(session.requestLines().size(), 3);
        QCOMPARE(countScripts("telora.didStopVideo();"), 1);
        QVERIFY(PlayerDoubleControl::calls().contains("playerClose"));
    }

    void refusedJoinEmptiesTheSessionId()
    {
        // A sound first join with session id s1 and a 300 ms interval.
        scriptJoin(300, "s1");
        auto instance = makeInstance();
        QVERIFY(startPlaying(*instance));
        // Queues the reply for the next join only. The first join has already used its own.
        session.scriptJson("join", {{"authorized", "NO"}});
        // start while playing sends a second join, which this reply refuses.
        QVERIFY(instance->invoke("start"));
        QTRY_COMPARE(reportedErrors(), QList<int>{1402});
        // The open stream plays on; its refreshes carry the emptied session id.
        QTRY_VERIFY(session.requestLines("refresh").size() >= 1 &&
                    session.requestLines("refresh").last().endsWith(
                        "&channel=ch1&channel_session_id= HTTP/1.1"));
        // The refusal does not stop the open stream.
        QCOMPARE(countScripts("telora.didStopVideo();"), 0);
    }

    void failedRefreshes_data()
    {
        // Each character scripts one refresh reply in order: c is cut mid-reply, t comes after the
        // timeout, y is authorized. "cycc" stops at the fourth refresh, the third failure, which
        // shows a success between failures does not reset the count.
        QTest::addColumn<QString>("outcomes"); // c: closed mid-reply, t: time-out, y: authorized
        QTest::addColumn<int>("stoppingRefresh");
        QTest::newRow("three failures") << "ccc" << 3;
        QTest::newRow("a success does not reset the count") << "cycc" << 4;
        QTest::newRow("timeouts count too") << "tcc" << 3;
    }

    void failedRefreshes()
    {
        QFETCH(QString, outcomes);
        QFETCH(int, stoppingRefresh);
        // Only rows with a timeout shorten it to 400 ms, below the 1500 ms delay of their t
        // replies.
        if (outcomes.contains('t'))
            qputenv("TELORA_TSERVER_TIMEOUT_MS", "400");
        scriptJoin(200);
        for (const QChar outcome : outcomes) {
            SessionServerControl::Reply reply;
            // A cut reply carries a complete body, so the failure comes from the truncation alone.
            reply.truncate = outcome == 'c';
            reply.body = "{\"authorized\":\"YES\"}";
            reply.delayMs = outcome == 't' ? 1500 : 0;
            // The authorized reply keeps the 200 ms interval, so the following refreshes stay on
            // schedule.
            if (outcome == 'y')
                reply.body = "{\"authorized\":\"YES\",\"refresh_interval\":200}";
            session.script("refresh", reply);
        }
        auto instance = makeInstance();
        QVERIFY(startPlaying(*instance));
        QTRY_COMPARE(reportedErrors(), QList<int>{1408});
        // No refresh goes out after the one that stopped playback.
        QCOMPARE(session.requestLines("refresh").size(), stoppingRefresh);
        QCOMPARE(countScripts("telora.didStopVideo();"), 1);
        QTRY_COMPARE(session.requestLines("quit").size(), 1);
        QVERIFY(PlayerDoubleControl::calls().contains("playerClose"));
    }

    void refusedRefreshStopsPlayback()
    {
        scriptJoin(200);
        // The first refresh is authorized; the second refuses with "no", which stops playback with
        // 1406 after exactly two refreshes.
        session.scriptJson("refresh", {{"authorized", "yes"}});
        session.scriptJson("refresh", {{"authorized", "no"}});
        auto instance = makeInstance();
        QVERIFY(startPlaying(*instance));
        QTRY_COMPARE(reportedErrors(), QList<int>{1406});
        QTRY_COMPARE(session.requestLines("quit").size(), 1);
        QCOMPARE(session.requestLines("refresh").size(), 2);
        QCOMPARE(countScripts("telora.didStopVideo();"), 1);
    }

    void refreshIntervalFromTheReply_data()
    {
        // A reply interval equal to the join's 600 ms leaves the timer running. A changed one, 700
        // ms, restarts it.
        QTest::addColumn<int>("replyInterval");
        QTest::addColumn<bool>("restarted");
        QTest::newRow("same interval keeps the timer's phase") << 600 << false;
        QTest::newRow("changed interval restarts the timer") << 700 << true;
    }

    // A worked timing. The first refresh leaves at t0 and its reply comes at t0+450 ms. If the
    // timer keeps running at 600 ms, the next refresh leaves at t0+600, a gap of about 0.6 s,
    // under 0.9. If it restarts with 700 ms at t0+450, the next leaves at t0+1150, a gap of about
    // 1.15 s, over 1.0.
    void refreshIntervalFromTheReply()
    {
        QFETCH(int, replyInterval);
        QFETCH(bool, restarted);
        // The first refresh reply comes 450 ms late: a timer restarted on it fires 450 ms
        // later than one that kept running.
        scriptJoin(600);
        SessionServerControl::Reply reply;
        reply.body =
            QJsonDocument(QJsonObject{{"authorized", "YES"}, {"refresh_interval", replyInterval}})
                .toJson(QJsonDocument::Compact);
        reply.delayMs = 450;
        session.script("refresh", reply);
        auto instance = makeInstance();
        QVERIFY(startPlaying(*instance));
        QTRY_VERIFY_WITH_TIMEOUT(session.arrivalTimes("refresh").size() >= 2, 10000);
        const QVector<double> times = session.arrivalTimes("refresh");
        // The gap is read in the same units as the 0.9 and 1.0 bounds, between the first two
        // refresh arrivals.
        const double gap = times[1] - times[0];
        if (restarted)
            QVERIFY2(gap > 1.0, qPrintable(QString::number(gap)));
        else
            QVERIFY2(gap < 0.9, qPrintable(QString::number(gap)));
    }

    void repliesHandledInTheOrderTheyArrive()
    {
        // The first join's reply carries session id "first" and is held back 900 ms.
        scriptJoin(300, "first", 900);
        // The second join's reply comes at once, with session id "second" and a different stream
        // on port 6000.
        SessionServerControl::Reply second;
        second.body = "{\"authorized\":\"YES\",\"channel_session_id\":\"second\","
                      "\"stream_url\":\"udp://@127.0.0.1:6000\",\"refresh_interval\":300}";
        session.script("join", second);
        session.scriptJson("refresh", {{"authorized", "YES"}, {"refresh_interval", 300}}, 50);
        auto instance = makeInstance();
        instance->setWindow(&page, 320, 240);
        QVERIFY(instance->invoke("showPlayer"));
        // Waits until the first join has reached the server, so the start below sends a second
        // join while the first is still unanswered.
        QTRY_COMPARE(session.requestLines("join").size(), 1);
        QVERIFY(instance->invoke("start"));

        // The second join's reply arrives first: its stream opens, and start carries its id.
        QTRY_VERIFY(session.requestLines("start").size() == 1);
        // The trailing space anchors the id at the end of the query, before " HTTP/1.1".
        QVERIFY(session.requestLines("start").first().contains("channel_session_id=second "));
        // The first reply arrives later: the open stream stays, its session id takes over.
        QTRY_VERIFY2_WITH_TIMEOUT(
            session.requestLines("refresh").join('\n').contains("channel_session_id=first "),
            qPrintable(session.requestLines().join('\n')), 10000);
        const QStringList calls = PlayerDoubleControl::calls();
        // Exactly one playerOpen: the late first reply changes the session id but does not reopen
        // the stream.
        QCOMPARE(calls.filter("playerOpen").size(), 1);
        QVERIFY(calls.contains("playerOpen udp://@127.0.0.1:6000"));
        QVERIFY(reportedErrors().isEmpty());
    }

    void stopDuringJoinDoesNotCancelIt()
    {
        // The join reply is delayed 400 ms, so the stop below arrives while the join is pending.
        scriptJoin(60000, "s1", 400);
        auto instance = makeInstance();
        QVERIFY(instance->invoke("stop"));
        // Nothing was playing, so no stop callback is reported.
        QCOMPARE(countScripts("telora.didStopVideo();"), 0);
        // The pending join still completes and opens the stream.
        QTRY_COMPARE(countScripts("telora.didStartBuffering();"), 1);
        QVERIFY(PlayerDoubleControl::calls().contains("playerOpen udp://@127.0.0.1:5004"));
    }

    void destroyingAPlayingInstanceQuitsItsSession()
    {
        scriptJoin(200);
        auto instance = makeInstance();
        QVERIFY(startPlaying(*instance));
        // Destroying the instance must add no callbacks to the page.
        const int scriptsBefore = browser.scripts.size();
        QCOMPARE(instance->destroy(), NPError(NPERR_NO_ERROR));
        QVERIFY(PlayerDoubleControl::calls().contains("playerClose"));
        // Teardown closes the player without running any page script.
        QCOMPARE(browser.scripts.size(), scriptsBefore);

        // Its session ends on the server; nothing else of it comes (no more refreshes).
        const int refreshes = session.requestLines("refresh").size();
        // The quit carries the session id s1 from the join, and comes only after the destroy.
        QTRY_COMPARE(session.requestLines("quit"),
                     QStringList{"GET /quit?uuid=u1&ticket_id=demo-ticket&channel=ch1"
                                 "&channel_session_id=s1 HTTP/1.1"});
        QTest::qWait(400); // two refresh periods of the destroyed instance
        QCOMPARE(session.requestLines("quit").size(), 1);
        QCOMPARE(session.requestLines("refresh").size(), refreshes);
        QCOMPARE(browser.scriptsStartingWith("telora.").size(), scriptsBefore);
    }

    // The instance is stopped, destroyed and deleted right away. The quit that the stop started
    // must still reach the server.
    void quitGoesOutWhileTheInstanceIsTornDown()
    {
        scriptJoin(60000);
        auto instance = makeInstance();
        QVERIFY(startPlaying(*instance));
        QVERIFY(instance->invoke("stop"));
        QCOMPARE(instance->destroy(), NPError(NPERR_NO_ERROR));
        instance.reset();
        QTRY_COMPARE(session.requestLines("quit").size(), 1);
    }

    void unansweredJoinTimesOut()
    {
        // A 300 ms timeout against a reply held back 3000 ms: the join fails as a transport
        // failure.
        qputenv("TELORA_TSERVER_TIMEOUT_MS", "300");
        scriptJoin(60000, "s1", 3000);
        auto instance = makeInstance();
        QTRY_COMPARE(reportedErrors(), QList<int>{1401});
        QCOMPARE(countScripts("telora.didStartBuffering();"), 0);
    }

    void compressionBombKeepsMemoryFlat_data()
    {
        QTest::addColumn<QByteArray>("framing");
        QTest::newRow("framed by length") << QByteArray("length");
        QTest::newRow("chunked") << QByteArray("chunked");
    }

    // 100 MB of spaces in about 100 KiB of gzip: refused as compressed, never inflated.
    void compressionBombKeepsMemoryFlat()
    {
        QFETCH(QByteArray, framing);
        // The playable JSON, gzip-encoded with 100 MB of padding, under each framing.
        auto bomb =
            faultyReply("{\"authorized\":\"YES\",\"stream_url\":\"udp://@127.0.0.1:5004\"}");
        bomb.encoding = "gzip";
        bomb.pad = 100 * 1000 * 1000;
        bomb.framing = framing;
        session.script("join", bomb);
        // The peak is reset first, so the growth below covers only this join. If growth were near
        // the inflated size, it would go far past the 16 MiB bound.
        QVERIFY(resetPeakResident());
        const qint64 before = peakResidentKib();
        auto instance = makeInstance();
        QTRY_COMPARE_WITH_TIMEOUT(reportedErrors(), QList<int>{1401}, 20000);
        // The bound of 16 MiB is a small fraction of the 100 MB that inflating the reply would
        // take.
        const qint64 growth = peakResidentKib() - before;
        QVERIFY2(growth < 16 * 1024, qPrintable(QStringLiteral("%1 KiB").arg(growth)));
    }

    // Every request of a session asks for no compression.
    void requestsAskForNoCompression()
    {
        scriptJoin(200);
        auto instance = makeInstance();
        QVERIFY(startPlaying(*instance));
        QTRY_VERIFY(!session.requestLines("refresh").isEmpty());
        QVERIFY(instance->invoke("stop"));
        QTRY_COMPARE(session.requestLines("quit").size(), 1);
        // One Accept-Encoding value is recorded per request, so the count must match the number of
        // request lines.
        const QStringList encodings = session.acceptEncodings();
        QCOMPARE(encodings.size(), session.requestLines().size());
        // Filtering for an exact "identity" and comparing with the whole list requires every
        // request to ask for it and nothing else.
        QCOMPARE(encodings.filter(QRegularExpression(QStringLiteral("^identity$"))), encodings);
    }

    void everySessionIsQuit_data()
    {
        // Each scenario drives the instances its own way. The checks after the branches are the
        // same for all of them.
        QTest::addColumn<QString>("scenario");
        for (const char *scenario :
             {"200 starts", "20 starts at once", "play, pause and stop storm",
              "destroyed during its join", "embeds removed after 5 ms", "destroyed while playing",
              "stopped, then destroyed", "start while playing"})
            QTest::newRow(scenario) << QString::fromLatin1(scenario);
    }

    // Whatever the page does, every session the server hands out (default join replies: a new
    // id each) is quit exactly once, at the latest when its instance goes, as when the page
    // navigates away.
    void everySessionIsQuit()
    {
        QFETCH(QString, scenario);
        std::vector<std::unique_ptr<TestInstance>> instances;
        if (scenario == "200 starts") {
            // Each while the previous session is open.
            instances.push_back(makeInstance());
            // Before each start the previous join must have opened its session, so each start ends
            // an open session. The first join plus 200 starts makes 201 sessions.
            for (int i = 1; i <= 200; ++i) {
                QTRY_COMPARE(session.sessions().opened.size(), i);
                QVERIFY(instances.back()->invoke("start"));
            }
            QTRY_COMPARE(session.sessions().opened.size(), 201);
        } else if (scenario == "20 starts at once") {
            // Twenty starts in a row without waiting, plus the first join, make 21 sessions.
            instances.push_back(makeInstance());
            for (int i = 0; i < 20; ++i)
                QVERIFY(instances.back()->invoke("start"));
            QTRY_COMPARE_WITH_TIMEOUT(session.sessions().opened.size(), 21, 30000);
        } else if (scenario == "play, pause and stop storm") {
            // What the desktop's media keys do: Play is start and showPlayer, Pause is
            // hidePlayer, Stop is stop; some land while a join is under way.
            instances.push_back(makeInstance());
            TestInstance &instance = *instances.back();
            instance.setWindow(&page, 320, 240);
            // Forty rounds with waits of 0, 10, 20 and 30 ms in turn, and an extra 20 ms every
            // third round. Forty starts plus the first join make 41 sessions.
            for (int i = 0; i < 40; ++i) {
                QVERIFY(instance.invoke("start"));
                QVERIFY(instance.invoke("showPlayer"));
                QTest::qWait(i % 4 * 10);
                QVERIFY(instance.invoke("hidePlayer"));
                if (i % 3 == 0)
                    QTest::qWait(20);
                QVERIFY(instance.invoke("stop"));
            }
            QTRY_COMPARE_WITH_TIMEOUT(session.sessions().opened.size(), 41, 30000);
        } else if (scenario == "destroyed during its join") {
            // The join reply is held 300 ms and the instance is destroyed at once, so its session
            // is handed out only after its instance is gone.
            SessionServerControl::Reply late;
            late.delayMs = 300;
            session.script("join", late);
            instances.push_back(makeInstance());
            QCOMPARE(instances.back()->destroy(), NPError(NPERR_NO_ERROR));
        } else if (scenario == "embeds removed after 5 ms") {
            // Twenty instances, each destroyed 5 ms after it is made. Every one of their joins
            // must still open a session, and every session must be quit.
            for (int i = 0; i < 20; ++i) {
                instances.push_back(makeInstance());
                QTest::qWait(5);
                QCOMPARE(instances.back()->destroy(), NPError(NPERR_NO_ERROR));
            }
            QTRY_COMPARE(session.sessions().opened.size(), 20);
        } else if (scenario == "destroyed while playing") {
            instances.push_back(makeInstance());
            QVERIFY(startPlaying(*instances.back()));
        } else if (scenario == "stopped, then destroyed") {
            instances.push_back(makeInstance());
            QVERIFY(startPlaying(*instances.back()));
            QVERIFY(instances.back()->invoke("stop"));
            // The stop alone quits the session, before any destroy.
            QTRY_COMPARE(session.sessions().quits, 1);
        } else if (scenario == "start while playing") {
            instances.push_back(makeInstance());
            QVERIFY(startPlaying(*instances.back()));
            QVERIFY(instances.back()->invoke("start"));
            // The start while playing opens a second session.
            QTRY_COMPARE(session.sessions().opened.size(), 2);
            // The first session ends as the second begins; the stream plays on.
            QTRY_COMPARE(session.sessions().quit, session.sessions().opened.mid(0, 1));
            QCOMPARE(countScripts("telora.didStopVideo();"), 0);
        }
        // Destroying every instance at once, as when the page goes away.
        instances.clear();

        // Waits until the quit ids equal the opened ids as sets. The non-empty check keeps an
        // empty pair from passing early.
        QTRY_VERIFY_WITH_TIMEOUT(!session.sessions().opened.isEmpty() &&
                                     sorted(session.sessions().quit) ==
                                         sorted(session.sessions().opened),
                                 20000);
        // None of them is quit again later.
        session.settle();
        // Taken after settling, so a late duplicate quit is counted as well.
        const SessionServerControl::Sessions sessions = session.sessions();
        QCOMPARE(sorted(sessions.quit), sorted(sessions.opened));
        // The quits counter equals the number of sessions, so no session was quit twice.
        QCOMPARE(sessions.quits, sessions.opened.size());
    }

    void hostWithoutPortUsesPort80()
    {
        QTcpServer listener;
        // Needs the privilege to bind port 80 on the loopback address, and the case is skipped
        // without it.
        if (!listener.listen(QHostAddress::LocalHost, 80))
            QSKIP("port 80 is not available to this process");
        // No uuid attribute is given, so the join carries an empty uuid. The host has no port, so
        // the client must go to port 80.
        auto instance = std::make_unique<TestInstance>(
            Attributes{{"tserverhostandport", "127.0.0.1"}, {"tid", "t"}, {"cname", "c"}});
        // Accepts the single connection of the join.
        QVERIFY(listener.waitForNewConnection(10000));
        QTcpSocket *socket = listener.nextPendingConnection();
        listener.close(); // the client's retry finds the port closed
        QTRY_VERIFY(socket->canReadLine());
        QCOMPARE(socket->readLine(),
                 QByteArray("GET /join?uuid=&ticket_id=t&channel=c HTTP/1.1\r\n"));
        // Waits until more of the head, past the request line, can be read.
        QTRY_VERIFY(socket->bytesAvailable() > 0 || socket->canReadLine());
        const QByteArray headers = socket->readAll();
        // With the default port the Host header carries the host alone, without ":80".
        QVERIFY(headers.contains("Host: 127.0.0.1\r\n"));
        // Aborting without answering, while the port is closed for any retry, fails the join as a
        // transport failure.
        socket->abort();
        QTRY_COMPARE(reportedErrors(), QList<int>{1401});
    }
};

// Provides main for this test object.
TELORA_PLUGIN_TEST_MAIN(PluginSessionTest)
#include "tst_pluginsession.moc"
