// The real program on a desktop of two screens side by side: weston with two outputs (its X11
// backend, inside the test's X server) and XWayland, where each output is a screen of its own.
// The main window starts where its saved geometry puts it; the page's enterFullscreen puts the
// picture over the screen that shows the element, not over the first one.
#include "ClientProcess.h"
#include "DemoServer.h"
#include "TestIsolation.h"
#include "WestonSession.h"

#include <QDataStream>
#include <QRegularExpression>
#include <QSettings>

namespace {

const QString waylandSocket = QStringLiteral("wayland-telora-screens");
constexpr int screenWidth = 800;
constexpr int screenHeight = 600;

// A geometry as the program saves it on a desktop whose screen `screenNumber` (of the test's
// screen width) holds `frame`. QWidget::saveGeometry() names the screen a widget is on and
// that screen's width; this test's own X server has one screen of another width, so both are
// written in their places.
QByteArray savedGeometryOn(int screenNumber, const QRect &frame)
{
    QWidget widget;
    widget.setGeometry(frame);
    QByteArray saved = widget.saveGeometry();
    // The magic number, the version and two rectangles; then the screen's number, two flags
    // and the screen's width.
    constexpr int screenNumberAt = 4 + 2 + 2 + 16 + 16;
    constexpr int screenWidthAt = screenNumberAt + 4 + 1 + 1;
    const auto field = [](qint32 value) {
        QByteArray bytes;
        QDataStream(&bytes, QIODevice::WriteOnly) << value;
        return bytes;
    };
    saved.replace(screenNumberAt, 4, field(screenNumber));
    saved.replace(screenWidthAt, 4, field(screenWidth));
    return saved;
}

} // namespace

class TestTwoScreens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fullScreenCoversTheScreenOfTheElement_data();
    void fullScreenCoversTheScreenOfTheElement();

private:
    QStringList windowGeometries(qint64 pid) const;

    WestonSession m_weston;
    QString m_xDisplay;
    std::unique_ptr<DemoServer> m_server;
};

void TestTwoScreens::initTestCase()
{
    QVERIFY(m_weston.start({QStringLiteral("--backend=x11-backend.so"),
                            QStringLiteral("--use-pixman"), QStringLiteral("--output-count=2"),
                            QStringLiteral("--width=%1").arg(screenWidth),
                            QStringLiteral("--height=%1").arg(screenHeight)},
                           waylandSocket));
    m_xDisplay = m_weston.xDisplay();
    m_server = std::make_unique<DemoServer>();
    QVERIFY(m_server->isRunning());
}

// "WIDTHxHEIGHT+X+Y" of every visible window of the process on XWayland's display.
QStringList TestTwoScreens::windowGeometries(qint64 pid) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_xDisplay);
    QProcess search;
    search.setProcessEnvironment(environment);
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                  QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"),
                  QStringLiteral("Telora")});
    if (!search.waitForFinished(5000))
        return {};
    QStringList geometries;
    const QStringList windows =
        QString::fromLatin1(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    for (const QString &window : windows) {
        QProcess info;
        info.setProcessEnvironment(environment);
        info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
        if (!info.waitForFinished(5000))
            continue;
        const QRegularExpression geometry(QStringLiteral("-geometry (\\d+x\\d+)[+-]\\S*"));
        const QString text = QString::fromLatin1(info.readAllStandardOutput());
        const QRegularExpression corner(QStringLiteral(
            "Absolute upper-left X:\\s+(-?\\d+)\\s+Absolute upper-left Y:\\s+(-?\\d+)"));
        const QRegularExpressionMatch at = corner.match(text);
        const QRegularExpressionMatch size = geometry.match(text);
        if (at.hasMatch() && size.hasMatch())
            geometries.append(
                QStringLiteral("%1+%2+%3").arg(size.captured(1), at.captured(1), at.captured(2)));
    }
    return geometries;
}

void TestTwoScreens::fullScreenCoversTheScreenOfTheElement_data()
{
    QTest::addColumn<int>("screen");
    QTest::newRow("the first screen") << 0;
    QTest::newRow("the second screen") << 1;
}

void TestTwoScreens::fullScreenCoversTheScreenOfTheElement()
{
    QFETCH(int, screen);
    m_server->reset();
    QTemporaryDir profile;
    ClientProcess client(profile.path(), m_server->hostAndPort());
    {
        QSettings settings(client.settingsFile(), QSettings::IniFormat);
        const QRect frame(screen * screenWidth + 40, 20, 720, 540);
        settings.setValue(QStringLiteral("main-geometry"), savedGeometryOn(screen, frame));
    }
    QProcessEnvironment environment = client.processEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_xDisplay);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(PLAYERDOUBLE_DIR));
    environment.insert(QStringLiteral("PLAYERDOUBLE_BUFFERING"), QStringLiteral("1:50,0"));
    environment.insert(QStringLiteral("TELORA_AUDIO_DEVICE"),
                       QStringLiteral("wav:") + profile.filePath(QStringLiteral("audio.wav")));
    environment.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
    client.setProcessEnvironment(environment);
    m_server->onNextLoad(QStringLiteral("/wdp"),
                         QStringLiteral("location.href = '/player?remote=1';"));
    QVERIFY(client.startClient());
    QTRY_VERIFY_WITH_TIMEOUT(m_server->eventNames(QStringLiteral("/player"))
                                 .contains(QStringLiteral("plugin:didStartVideo")),
                             30000);

    QCOMPARE(
        m_server->get(QStringLiteral("/__hook?page=/player/remote&js=") +
                      QUrl::toPercentEncoding(QStringLiteral("playerCall('enterFullscreen');"))),
        QByteArray("queued\n"));
    QTRY_VERIFY_WITH_TIMEOUT(m_server->eventNames(QStringLiteral("/player"))
                                 .contains(QStringLiteral("plugin:didEnterFullscreen")),
                             10000);
    const QString covered =
        QStringLiteral("%1x%2+%3+0").arg(screenWidth).arg(screenHeight).arg(screen * screenWidth);
    QTRY_VERIFY2_WITH_TIMEOUT(windowGeometries(client.processId()).contains(covered),
                              qPrintable(windowGeometries(client.processId()).join(' ')), 10000);
    client.kill();
    QVERIFY(client.waitForFinished(5000));
}

TELORA_TEST_MAIN(TestTwoScreens)
#include "tst_twoscreens.moc"
