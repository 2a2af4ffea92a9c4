// The player binding and the video view with the player double: opening, buffering rounds,
// show and hide, volume, frame sizes, pictures drawn when the library announces them and not
// otherwise, what the view draws, double clicks, and the sound that reaches the sink.

#include "DemoServer.h"
#include "FakeBrowser.h"
#include "PlayerDoubleControl.h"
#include "PluginSuite.h"
#include "PluginTestMain.h"
#include "SessionServerControl.h"

#include <QFile>
#include <QGLWidget>
#include <QScreen>
#include <QWidget>
#include <QtEndian>
#include <QtTest>

#include <memory>

class PlayerBindingTest : public QObject
{
    Q_OBJECT

private:
    FakeBrowser &browser = FakeBrowser::instance();
    DemoServer server;
    SessionServerControl session{server};
    QWidget page;
    QTemporaryDir statsDirectory;

    // Pictures the plug-in's views have drawn so far (the benchmarks' counters, written when a
    // view goes away).
    long picturesDrawn() const
    {
        QFile file(statsDirectory.filePath("stats"));
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        const QRegularExpression shown("frames_shown (\\d+)");
        return shown.match(QString::fromLatin1(file.readAll())).captured(1).toLong();
    }

    std::unique_ptr<TestInstance> makeInstance(bool withChannel = true)
    {
        QVector<TestInstance::Attribute> attributes = {
            {"tserverhostandport", server.hostAndPort().toLatin1()},
            {"tid", "demo-ticket"},
            {"uuid", "u1"}};
        if (withChannel)
            attributes.append(TestInstance::Attribute("cname", "ch1"));
        return std::make_unique<TestInstance>(attributes);
    }

    int countScripts(const QString &script) const { return browser.scripts.count(script); }

    // The video view of the instance under test: the one visible view.
    QWidget *movieView() const
    {
        // A view not yet placed by its instance keeps the default size of a new widget: the
        // largest visible view is the one under test.
        const auto rank = [](const QWidget *widget) {
            return (widget->isVisible() ? 1LL << 40 : 0) + widget->width() * widget->height();
        };
        QWidget *found = nullptr;
        for (QWidget *widget : QApplication::allWidgets()) {
            if (widget->inherits("QtMovieView") && (!found || rank(widget) > rank(found)))
                found = widget;
        }
        return found;
    }

    static bool near(QColor a, QColor b)
    {
        return qAbs(a.red() - b.red()) < 8 && qAbs(a.green() - b.green()) < 8 &&
               qAbs(a.blue() - b.blue()) < 8;
    }

    bool waitForOpen()
    {
        return QTest::qWaitFor([&] { return countScripts("telora.didStartBuffering();") > 0; },
                               10000);
    }

    // What the view shows. The OpenGL ways are read from the context, not the screen, so that
    // windows of other processes in the same X server cannot cover them; pictures put in as
    // shared X images (the choice with software OpenGL unless a test forces another) exist
    // only on the screen, so the window is raised and read from the server, and a check
    // that a covering window spoilt passes on a later look.
    QImage viewPixels()
    {
        auto *view = static_cast<QGLWidget *>(movieView());
        if (!view)
            return QImage();
        const QByteArray path = qgetenv("TELORA_VIDEO_PATH");
        if (path == "shader" || path == "scaler") {
            view->updateGL();
            return view->grabFrameBuffer();
        }
        view->window()->raise();
        QCoreApplication::processEvents();
        return view->screen()->grabWindow(view->winId()).toImage();
    }

private slots:
    void initTestCase()
    {
        // Read by the plug-in when its first view is made.
        qputenv("TELORA_PLUGIN_STATS", statsDirectory.filePath("stats").toLocal8Bit());
        QVERIFY(server.isRunning());
        QVERIFY(PluginSuite::showBrowserWindow(page, QSize(900, 700)));
    }

    void init() { PluginSuite::startCase(session); }

    void failedOpenReports1410AndMayBeRetried()
    {
        qputenv("PLAYERDOUBLE_FAIL_OPEN", "1");
        auto instance = makeInstance();
        QTRY_COMPARE(browser.scriptsStartingWith("telora.didPlayerError("),
                     QStringList{"telora.didPlayerError(1410);"});
        QCOMPARE(countScripts("telora.didStartBuffering();"), 0);
        qunsetenv("PLAYERDOUBLE_FAIL_OPEN");
        QVERIFY(instance->invoke("start"));
        QVERIFY(waitForOpen());
    }

    void openSequenceAndVolume()
    {
        auto instance = makeInstance();
        QVERIFY(instance->invoke("setVolume", {intVariant(30)}));
        QVERIFY(instance->invoke("showPlayer")); // shown before the stream opens
        QVERIFY(waitForOpen());
        QCOMPARE(PlayerDoubleControl::calls(),
                 (QStringList{"playerOpen udp://@127.0.0.1:5004", "playerSetCallbacks",
                              "playerAudioVolume 30", "playerStartBuffering", "playerStart"}));
        QVERIFY(instance->invoke("setVolume", {doubleVariant(70.2)}));
        QCOMPARE(PlayerDoubleControl::calls().last(), QString("playerAudioVolume 70"));
        QCOMPARE(instance->volume(), 70);
        QVERIFY(instance->invoke("stop"));
        QCOMPARE(PlayerDoubleControl::calls().mid(6), (QStringList{"playerStop", "playerClose"}));
        QTRY_COMPARE(countScripts("telora.didStopVideo();"), 1);
    }

    void bufferingRounds()
    {
        auto instance = makeInstance();
        QVERIFY(waitForOpen());
        // Status events come from a thread of the library, one at a time.
        PlayerDoubleControl::emitStatus(0, 0);     // no round running: ignored
        PlayerDoubleControl::emitStatus(1, 37.8f); // percent truncated
        PlayerDoubleControl::emitStatus(1, 99.9f);
        PlayerDoubleControl::emitStatus(0, 0);
        PlayerDoubleControl::emitStatus(0, 0);
        PlayerDoubleControl::emitStatus(7, 1); // unknown code
        PlayerDoubleControl::emitStatus(1, 5);
        PlayerDoubleControl::emitStatus(0, 0);
        // The second round (a lost signal) is announced like the first.
        const QStringList expected = {
            "telora.didStartBuffering();",   "telora.didBuffer(37);",       "telora.didBuffer(99);",
            "telora.didFinishBuffering(1);", "telora.didStartBuffering();", "telora.didBuffer(5);",
            "telora.didFinishBuffering(2);"};
        QTRY_COMPARE(browser.scriptsStartingWith("telora.didFinishBuffering(").size(), 2);
        QStringList inOrder;
        for (const QString &script : browser.scripts) {
            if (script.contains("Buffer"))
                inOrder.append(script);
        }
        QCOMPARE(inOrder, expected);
    }

    void streamAddressSchemes_data()
    {
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<bool>("opens");
        QTest::newRow("UDP") << QByteArray("udp://@127.0.0.1:5004") << true;
        QTest::newRow("RTP") << QByteArray("rtp://@239.1.1.1:5004") << true;
        QTest::newRow("RTP in other case") << QByteArray("RTP://@239.1.1.1:5004") << false;
        QTest::newRow("RTP without @") << QByteArray("rtp://239.1.1.1:5004") << false;
        QTest::newRow("RTSP") << QByteArray("rtsp://@239.1.1.1:5004") << false;
        QTest::newRow("web") << QByteArray("http://127.0.0.1/live.ts") << false;
    }

    // MPEG-TS to a multicast group comes in bare UDP datagrams or in RTP packets; every other
    // address is refused before the player sees it.
    void streamAddressSchemes()
    {
        QFETCH(QByteArray, url);
        QFETCH(bool, opens);
        SessionServerControl::Reply reply;
        reply.body = "{\"authorized\":\"YES\",\"stream_url\":\"" + url + "\"}";
        session.script("join", reply);
        auto instance = makeInstance();
        if (opens) {
            QVERIFY(waitForOpen());
            QCOMPARE(PlayerDoubleControl::calls().first(),
                     "playerOpen " + QString::fromLatin1(url));
        } else {
            QTRY_COMPARE(browser.scriptsStartingWith("telora.didPlayerError("),
                         QStringList{"telora.didPlayerError(1409);"});
            QVERIFY(PlayerDoubleControl::calls().isEmpty());
        }
    }

    void streamThatFailsReports1410AndCloses_data()
    {
        QTest::addColumn<bool>("whileBuffering");
        QTest::newRow("while buffering") << true;
        QTest::newRow("while playing") << false;
    }

    // A stream that libVLC cannot open (or that breaks off) is an open failure: the page hears
    // 1410, the player is closed, and the page may start again.
    void streamThatFailsReports1410AndCloses()
    {
        QFETCH(bool, whileBuffering);
        const int streamFailed = 2; // PLAYER_STATUS_STREAM_FAILED
        if (whileBuffering)
            qputenv("PLAYERDOUBLE_BUFFERING", "1:20,2");
        auto instance = makeInstance();
        QVERIFY(instance->setWindow(&page, 320, 240) == NPERR_NO_ERROR);
        QVERIFY(instance->invoke("showPlayer"));
        QVERIFY(waitForOpen());
        if (!whileBuffering) {
            QTRY_COMPARE(countScripts("telora.didStartVideo();"), 1);
            PlayerDoubleControl::emitStatus(streamFailed, 0);
        }
        QTRY_COMPARE(browser.scriptsStartingWith("telora.didPlayerError("),
                     QStringList{"telora.didPlayerError(1410);"});
        QCOMPARE(PlayerDoubleControl::calls().mid(5), (QStringList{"playerStop", "playerClose"}));
        QCOMPARE(countScripts("telora.didStopVideo();"), 1);
        QVERIFY(browser.scripts.indexOf("telora.didPlayerError(1410);") <
                browser.scripts.indexOf("telora.didStopVideo();"));

        // A picture may have come before the failure while buffering on a busy machine.
        const int startsBefore = countScripts("telora.didStartVideo();");
        qunsetenv("PLAYERDOUBLE_BUFFERING");
        QVERIFY(instance->invoke("showPlayer"));
        QVERIFY(instance->invoke("start"));
        QTRY_COMPARE(PlayerDoubleControl::calls().count("playerOpen udp://@127.0.0.1:5004"), 2);
        QTRY_COMPARE(countScripts("telora.didStartVideo();"), startsBefore + 1);
    }

    void hideAndShowGiveAnotherStart()
    {
        auto instance = makeInstance();
        QVERIFY(instance->setWindow(&page, 320, 240) == NPERR_NO_ERROR);
        QVERIFY(instance->invoke("showPlayer"));
        QTRY_COMPARE(countScripts("telora.didStartVideo();"), 1);
        QCOMPARE(countScripts("telora.didSetVideoSize(320,240);"), 1);
        QTRY_COMPARE(session.requestLines("start").size(), 1);

        QVERIFY(instance->invoke("hidePlayer"));
        QCOMPARE(PlayerDoubleControl::calls().last(), QString("playerStop"));
        const long framesWhileHidden = PlayerDoubleControl::poppedFrames();
        QVERIFY(instance->invoke("showPlayer"));
        QCOMPARE(PlayerDoubleControl::calls().last(), QString("playerStart"));
        QTRY_COMPARE(countScripts("telora.didStartVideo();"), 2);
        QVERIFY(PlayerDoubleControl::poppedFrames() > framesWhileHidden);
        QTRY_COMPARE(session.requestLines("start").size(), 2);
        // Same size as before: no new size report.
        QCOMPARE(browser.scriptsStartingWith("telora.didSetVideoSize(").size(), 1);
    }

    void sizeChangesAreReportedBeforeTheFrame()
    {
        qputenv("PLAYERDOUBLE_SIZES", "320x240*3,640x360");
        auto instance = makeInstance();
        instance->setWindow(&page, 320, 240);
        QVERIFY(instance->invoke("showPlayer"));
        QTRY_COMPARE(
            browser.scriptsStartingWith("telora.didSetVideoSize("),
            (QStringList{"telora.didSetVideoSize(320,240);", "telora.didSetVideoSize(640,360);"}));
        QTRY_VERIFY(PlayerDoubleControl::poppedFrames() > 6);
        QCOMPARE(browser.scriptsStartingWith("telora.didSetVideoSize(").size(), 2);
        QCOMPARE(countScripts("telora.didStartVideo();"), 1);
    }

    void eachAnnouncedPictureIsDrawnOnceAndAnIdleStreamCostsNothing()
    {
        qputenv("PLAYERDOUBLE_FRAME_MS", "40");
        qputenv("PLAYERDOUBLE_PICTURES", "12");
        const long drawnBefore = picturesDrawn();
        auto instance = makeInstance();
        instance->setWindow(&page, 320, 240);
        QVERIFY(instance->invoke("showPlayer"));
        QTRY_COMPARE(PlayerDoubleControl::announcedFrames(), 12L);
        // The newest picture always reaches the view; an older one is skipped only when the
        // GUI thread was too busy to fetch it before the next one fell due.
        QTRY_COMPARE(PlayerDoubleControl::lastFrameHandedOut(), 12L);
        // The view asks for pictures only when told, plus once when it is attached.
        const long popCalls = PlayerDoubleControl::popCalls();
        QVERIFY2(popCalls <= 13, qPrintable(QString::number(popCalls)));
        // The stream stands still: no timer fetches or draws anything.
        QTest::qWait(500);
        QCOMPARE(PlayerDoubleControl::popCalls(), popCalls);
        const long fetched = PlayerDoubleControl::poppedFrames();
        // The counters on file include the last picture while it stands still on screen...
        QTRY_COMPARE_WITH_TIMEOUT(picturesDrawn() - drawnBefore, fetched, 3000);
        instance.reset(); // ...and the view writes them again as it goes
        QCOMPARE(picturesDrawn() - drawnBefore, fetched);
    }

    void pictureChangesReachTheScreen_data()
    {
        QTest::addColumn<QString>("frames");
        QTest::addColumn<long>("stallAfter"); // 0: no stall
        QTest::addColumn<QStringList>("sizeReports");
        QTest::addColumn<QRect>("picture"); // where the last picture lands in a 400x300 view
        const QStringList first = {"telora.didSetVideoSize(320,240);"};
        QTest::newRow("size change to a wide picture: letterbox")
            << "320x240@20C040*3,640x360@C02040" << 0L
            << (first + QStringList{"telora.didSetVideoSize(640,360);"}) << QRect(0, 38, 400, 225);
        QTest::newRow("pixel aspect change, same size: no report, letterbox")
            << "320x240@20C040*3,320x240/2@C02040" << 0L << first << QRect(0, 75, 400, 150);
        QTest::newRow("stall and resume")
            << "320x240@20C040*3,320x240@C02040" << 3L << first << QRect(0, 0, 400, 300);
    }

    void pictureChangesReachTheScreen()
    {
        QFETCH(QString, frames);
        QFETCH(long, stallAfter);
        QFETCH(QStringList, sizeReports);
        QFETCH(QRect, picture);
        qputenv("PLAYERDOUBLE_SIZES", frames.toLatin1());
        qputenv("PLAYERDOUBLE_PICTURES", QByteArray::number(qlonglong(stallAfter)));
        auto instance = makeInstance();
        instance->setWindow(&page, 400, 300);
        QVERIFY(instance->invoke("showPlayer"));
        QTRY_COMPARE(countScripts("telora.didStartVideo();"), 1);
        QTRY_COMPARE(movieView()->size(), QSize(400, 300));
        const QColor first(0x20, 0xC0, 0x40);
        const QColor last(0xC0, 0x20, 0x40);
        if (stallAfter) {
            QTRY_COMPARE(PlayerDoubleControl::lastFrameHandedOut(), stallAfter);
            QTRY_VERIFY(near(viewPixels().pixelColor(200, 150), first));
            PlayerDoubleControl::setPictureLimit(0);
        }
        // What is wrong with a look at the view, or nothing. Looked at again while it is wrong:
        // the last picture comes a moment later, and read from the screen, another suite's
        // window may cover the view for a while.
        const auto mismatch = [&](const QImage &image) -> QString {
            for (const QPoint &point : {picture.center(), picture.topLeft() + QPoint(2, 2),
                                        picture.bottomRight() - QPoint(2, 2)}) {
                if (!near(image.pixelColor(point), last))
                    return QString("%1,%2: %3")
                        .arg(point.x())
                        .arg(point.y())
                        .arg(image.pixelColor(point).name());
            }
            for (const QPoint &point :
                 {picture.topLeft() - QPoint(0, 3), picture.bottomRight() + QPoint(0, 3)}) {
                if (QRect(0, 0, 400, 300).contains(point) && image.pixelColor(point) != Qt::black)
                    return QString("%1,%2: not black").arg(point.x()).arg(point.y());
            }
            return QString();
        };
        QString wrong;
        if (!QTest::qWaitFor([&] { return (wrong = mismatch(viewPixels())).isEmpty(); }, 10000))
            QFAIL(qPrintable(wrong));
        // The page hears of the pictures from the event loop, a moment after they are shown.
        QTRY_COMPARE(browser.scriptsStartingWith("telora.didSetVideoSize("), sizeReports);
        QCOMPARE(countScripts("telora.didStartVideo();"), 1);
    }

    // Both ways of drawing (the choice follows the renderer; here both are forced) with both
    // picture formats. The top left quarter has a colour of its own, so that a picture turned
    // upside down or mirrored shows.
    void viewDrawsThePictureWithBars_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QString>("frameSize");
        QTest::addColumn<QString>("pixelAspect");
        QTest::addColumn<QSize>("widget");
        QTest::addColumn<QRect>("picture"); // where the picture lands, in widget pixels
        const struct
        {
            const char *name;
            const char *frameSize;
            const char *pixelAspect;
            QSize widget;
            QRect picture;
        } fits[] = {
            {"pillarbox, 720x576 at 16/15 in 640x360", "720x576", "1.0666667", QSize(640, 360),
             QRect(80, 0, 480, 360)},
            {"letterbox, 1280x720 in 400x400", "1280x720", "1", QSize(400, 400),
             QRect(0, 88, 400, 225)},
            {"exact fit, 320x240 in 400x300", "320x240", "1", QSize(400, 300),
             QRect(0, 0, 400, 300)},
            {"picture at its own size, 400x300", "400x300", "1", QSize(400, 300),
             QRect(0, 0, 400, 300)},
        };
        for (const char *path : {"shader", "scaler", "xshm"}) {
            for (const char *format : {"RGBA", "I420"}) {
                for (const auto &fit : fits) {
                    QTest::addRow("%s, %s, %s", path, format, fit.name)
                        << QByteArray(path) << QByteArray(format) << QString(fit.frameSize)
                        << QString(fit.pixelAspect) << fit.widget << fit.picture;
                }
            }
        }
    }

    void viewDrawsThePictureWithBars()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, format);
        QFETCH(QString, frameSize);
        QFETCH(QString, pixelAspect);
        QFETCH(QSize, widget);
        QFETCH(QRect, picture);
        qputenv("TELORA_VIDEO_PATH", path);
        qputenv("PLAYERDOUBLE_FORMAT", format);
        qputenv("PLAYERDOUBLE_SIZES", frameSize.toLatin1());
        qputenv("PLAYERDOUBLE_ASPECT", pixelAspect.toLatin1());
        qputenv("PLAYERDOUBLE_COLOUR", "20C040");
        qputenv("PLAYERDOUBLE_CORNER", "C02040");
        auto instance = makeInstance();
        instance->setWindow(&page, uint32_t(widget.width()), uint32_t(widget.height()));
        QVERIFY(instance->invoke("showPlayer"));
        QTRY_COMPARE(countScripts("telora.didStartVideo();"), 1);
        QTRY_COMPARE(movieView()->size(), widget);

        const QColor colour(0x20, 0xC0, 0x40);
        const QColor corner(0xC0, 0x20, 0x40);
        const QPoint firstQuarter =
            picture.center() - QPoint(picture.width(), picture.height()) / 4;
        const QPoint lastQuarter = picture.center() + QPoint(picture.width(), picture.height()) / 4;
        const struct
        {
            QPoint point;
            QColor colour;
        } expected[] = {{picture.topLeft() + QPoint(2, 2), corner},
                        {firstQuarter, corner},
                        {lastQuarter, colour},
                        {QPoint(picture.right() - 2, picture.top() + 2), colour},
                        {QPoint(picture.left() + 2, picture.bottom() - 2), colour},
                        {picture.bottomRight() - QPoint(2, 2), colour},
                        {picture.topLeft() - QPoint(3, 3), Qt::black},
                        {picture.bottomRight() + QPoint(3, 3), Qt::black}};
        // What is wrong with a look at the view, or nothing.
        const auto mismatch = [&](const QImage &image) -> QString {
            if (image.size() != widget)
                return QString("a view of %1x%2").arg(image.width()).arg(image.height());
            for (const auto &pixel : expected) {
                if (!QRect(QPoint(), widget).contains(pixel.point))
                    continue;
                const QColor seen = image.pixelColor(pixel.point);
                const bool black = pixel.colour == Qt::black;
                if (black ? seen != Qt::black : !near(seen, pixel.colour))
                    return QString("%1,%2: %3")
                        .arg(pixel.point.x())
                        .arg(pixel.point.y())
                        .arg(seen.name());
            }
            return QString();
        };
        QString wrong;
        if (!QTest::qWaitFor([&] { return (wrong = mismatch(viewPixels())).isEmpty(); }, 10000))
            QFAIL(qPrintable(wrong));
    }

    void doubleClickReachesThePage()
    {
        auto instance = makeInstance(false);
        instance->setWindow(&page, 320, 240);
        QWidget *view = movieView();
        QVERIFY(view);
        QTRY_VERIFY(view->isVisible());
        QTest::mouseDClick(view, Qt::LeftButton, {}, QPoint(100, 100));
        QTRY_COMPARE(countScripts("telora.didDoubleClick();"), 1);
    }

    void soundReachesTheSinkInOrder()
    {
        const QString wav = QDir::temp().filePath("binding-out.wav");
        QFile::remove(wav);
        qputenv("PLAYERDOUBLE_AUDIO", "48000x2");
        qputenv("TELORA_AUDIO_DEVICE", ("wav:" + wav).toLocal8Bit());
        auto instance = makeInstance();
        instance->setWindow(&page, 320, 240);
        QVERIFY(instance->invoke("showPlayer"));
        QTRY_VERIFY(PlayerDoubleControl::calls().contains("audioOpen"));
        // About half a second of sound played past the buffer's first half.
        QTRY_VERIFY(PlayerDoubleControl::renderedSamples() > 48000);
        QVERIFY(instance->invoke("stop"));
        QVERIFY(PlayerDoubleControl::calls().contains("audioClose"));
        qunsetenv("TELORA_AUDIO_DEVICE");

        QFile file(wav);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.size() > 44);
        QCOMPARE(bytes.left(4), QByteArray("RIFF"));
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 4), quint32(bytes.size() - 8));
        QCOMPARE(bytes.mid(8, 8), QByteArray("WAVEfmt "));
        QCOMPARE(qFromLittleEndian<quint16>(bytes.constData() + 22), quint16(2));
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 24), quint32(48000));
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 40), quint32(bytes.size() - 44));
        const int samples = (bytes.size() - 44) / 2;
        QVERIFY(samples > 0 && samples <= PlayerDoubleControl::renderedSamples());
        // The first quarter second was queued before playback began, so it reaches the sink
        // exactly however busy the machine is (the audio suite checks the rest).
        for (int i = 0; i < qMin(samples, 13 * 1024); ++i) {
            const auto sample = qFromLittleEndian<quint16>(bytes.constData() + 44 + 2 * i);
            if (sample != quint16(i))
                QFAIL(qPrintable(QString("sample %1 is %2").arg(i).arg(sample)));
        }
    }
};

TELORA_PLUGIN_TEST_MAIN(PlayerBindingTest)
#include "tst_playerbinding.moc"
