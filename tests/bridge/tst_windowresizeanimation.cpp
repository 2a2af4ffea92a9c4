/*
 * Checks WindowResizeAnimation in two ways. First, stepRect is tested as pure interpolation of a
 * start and end rectangle by a time-line value. Then a real shown window is animated, to check
 * that it ends at the target with widths never shrinking between steps, and that deleting the
 * animation midway leaves the window at the last step it set.
 */
#include "TestIsolation.h"
#include "WindowResizeAnimation.h"

#include <QTimeLine>
#include <QWidget>

class TestWindowResizeAnimation : public QObject
{
    Q_OBJECT

private slots:
    void stepRect_data();
    void stepRect();
    void reachesTheEndOnARealWindow();
    void destroyingMidwayStopsChanges();
};

void TestWindowResizeAnimation::stepRect_data()
{
    QTest::addColumn<QRect>("from");
    QTest::addColumn<QRect>("to");
    QTest::addColumn<qreal>("value");
    QTest::addColumn<QRect>("expected");

    const QRect a(100, 100, 400, 300);
    QTest::newRow("start") << a << QRect(0, 0, 200, 100) << 0.0 << a;
    QTest::newRow("end") << a << QRect(0, 0, 200, 100) << 1.0 << QRect(0, 0, 200, 100);
    // Half of each difference: left 0 + 50, top 0 + 25, width 100 + 50, height 100 + 100.
    QTest::newRow("halfway") << QRect(0, 0, 100, 100) << QRect(100, 50, 200, 300) << 0.5
                             << QRect(50, 25, 150, 200);
    // 400 + 0.999 = 400.999 truncates to 400, so a one-pixel size change shows only at the end.
    QTest::newRow("one pixel wider: unchanged before the end")
        << a << QRect(100, 100, 401, 300) << 0.999 << a;
    QTest::newRow("one pixel wider: at the end")
        << a << QRect(100, 100, 401, 300) << 1.0 << QRect(100, 100, 401, 300);
    // -1 * 0.9 = -0.9 truncates toward zero, leaving the start position.
    QTest::newRow("one pixel left: offsets truncate toward the start")
        << a << QRect(99, 99, 400, 300) << 0.9 << a;
    // 400 - 33.3 = 366.7 gives 366, and 300 - 33.3 = 266.7 gives 266.
    QTest::newRow("shrinking sizes round down")
        << a << QRect(100, 100, 300, 200) << 0.333 << QRect(100, 100, 366, 266);
    QTest::newRow("same start and end") << a << a << 0.4 << a;
}

void TestWindowResizeAnimation::stepRect()
{
    QFETCH(QRect, from);
    QFETCH(QRect, to);
    QFETCH(qreal, value);
    QFETCH(QRect, expected);
    QCOMPARE(WindowResizeAnimation::stepRect(from, to, value), expected);
}

void TestWindowResizeAnimation::reachesTheEndOnARealWindow()
{
    QWidget window;
    window.setGeometry(200, 200, 300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect start = window.geometry();
    const QRect end(start.left() + 40, start.top() + 30, 420, 260);

    QList<QRect> steps;
    WindowResizeAnimation animation(&window, 300, start, end);
    // Records the window's geometry after each value change; the lambda holds steps by reference,
    // which lives until the test returns.
    connect(animation.timeLine(), &QTimeLine::valueChanged, this,
            [&] { steps.append(window.geometry()); });
    animation.start();
    QTRY_COMPARE(animation.timeLine()->state(), QTimeLine::NotRunning);
    // The window manager may answer the last steps late.
    QTRY_COMPARE(window.geometry(), end);
    // Every step sets position and size together, moving monotonically toward the end.
    QVERIFY(steps.size() >= 2);
    // The end is wider than the start, so no step may be narrower than the one before.
    for (int i = 1; i < steps.size(); ++i)
        QVERIFY(steps[i].width() >= steps[i - 1].width());
}

void TestWindowResizeAnimation::destroyingMidwayStopsChanges()
{
    QWidget window;
    window.setGeometry(200, 200, 300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect start = window.geometry();
    const QRect end(start.topLeft(), QSize(700, 500));
    auto *animation = new WindowResizeAnimation(&window, 300, start, end);
    animation->start();
    qreal lastValue = 0;
    connect(animation->timeLine(), &QTimeLine::valueChanged, this,
            [&lastValue](qreal value) { lastValue = value; });
    QTRY_VERIFY(lastValue > 0.1);
    delete animation;
    // The window manager answers the last steps late; once it has, the window stays at the
    // last step the animation set.
    const QRect lastStep = WindowResizeAnimation::stepRect(start, end, lastValue);
    QVERIFY(lastStep.width() < 700);
    // Longer than the 300 ms duration, so an animation still running would have reached the end by
    // now.
    QTest::qWait(400);
    QTRY_COMPARE(window.geometry(), lastStep);
    QTest::qWait(200);
    // A second check after a further wait finds no later change.
    QCOMPARE(window.geometry(), lastStep);
}

TELORA_TEST_MAIN(TestWindowResizeAnimation)
#include "tst_windowresizeanimation.moc"
