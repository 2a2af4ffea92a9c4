/*
 * Checks WindowSnapping::snap. Given a frame's proposed top-left corner, its size and the work
 * area, snap returns an adjusted position and a flag for each edge the frame is bound to. The rows
 * show a 15-pixel reach on both sides of each edge and which edge wins when both are in reach.
 */
#include "TestIsolation.h"
#include "WindowSnapping.h"

class TestWindowSnapping : public QObject
{
    Q_OBJECT

private slots:
    void snap_data();
    void snap();
};

void TestWindowSnapping::snap_data()
{
    QTest::addColumn<QRect>("workArea");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QPoint>("proposed");
    QTest::addColumn<QPoint>("expected");
    QTest::addColumn<QString>("bindings"); // of l, r, t, b

    // A 400×300 frame on this screen is flush right at x 880 and flush bottom at y 700.
    const QRect screen(0, 0, 1280, 1000);
    const QSize frame(400, 300);

    QTest::newRow("free in the middle")
        << screen << frame << QPoint(400, 300) << QPoint(400, 300) << "";
    // The reach is inclusive on both sides: 865 and 895 snap to 880, while 864 and 896 stay where
    // they are.
    QTest::newRow("right edge 10 short snaps flush")
        << screen << frame << QPoint(870, 300) << QPoint(880, 300) << "r";
    QTest::newRow("right edge 15 short snaps")
        << screen << frame << QPoint(865, 300) << QPoint(880, 300) << "r";
    QTest::newRow("right edge 16 short is free")
        << screen << frame << QPoint(864, 300) << QPoint(864, 300) << "";
    QTest::newRow("15 beyond the right edge is pulled back")
        << screen << frame << QPoint(895, 300) << QPoint(880, 300) << "r";
    QTest::newRow("16 beyond the right edge stays")
        << screen << frame << QPoint(896, 300) << QPoint(896, 300) << "";
    QTest::newRow("left edge") << screen << frame << QPoint(12, 300) << QPoint(0, 300) << "l";
    QTest::newRow("left of the left edge")
        << screen << frame << QPoint(-15, 300) << QPoint(0, 300) << "l";
    // At 1270 wide, left flush is 0 and right flush is 10. x 5 is 5 from each, and the right edge
    // is expected to win.
    QTest::newRow("right wins over left")
        << screen << QSize(1270, 300) << QPoint(5, 300) << QPoint(10, 300) << "r";
    QTest::newRow("top edge") << screen << frame << QPoint(400, 9) << QPoint(400, 0) << "t";
    QTest::newRow("bottom edge") << screen << frame << QPoint(400, 693) << QPoint(400, 700) << "b";
    // The vertical tie goes the other way: at 990 tall, bottom flush is 10, and y 5 binds to the
    // top.
    QTest::newRow("top wins over bottom")
        << screen << QSize(400, 990) << QPoint(400, 5) << QPoint(400, 0) << "t";
    // 873 is 7 short of 880 and 690 is 10 short of 700, so each axis snaps on its own.
    QTest::newRow("corner binds both axes")
        << screen << frame << QPoint(873, 690) << QPoint(880, 700) << "rb";
    // Edges are measured from the work area, not the screen: y 40 is 10 below the top at 30.
    QTest::newRow("work area below a top panel")
        << QRect(0, 30, 1280, 970) << frame << QPoint(3, 40) << QPoint(0, 30) << "lt";
}

void TestWindowSnapping::snap()
{
    QFETCH(QRect, workArea);
    QFETCH(QSize, frame);
    QFETCH(QPoint, proposed);
    QFETCH(QPoint, expected);
    QFETCH(QString, bindings);

    const WindowSnapping::Result result = WindowSnapping::snap(proposed, frame, workArea);
    QCOMPARE(result.position, expected);
    // Each flag must match whether its letter is present, so an empty string requires all four
    // flags to be false.
    QCOMPARE(result.bindLeft, bindings.contains(QLatin1Char('l')));
    QCOMPARE(result.bindRight, bindings.contains(QLatin1Char('r')));
    QCOMPARE(result.bindTop, bindings.contains(QLatin1Char('t')));
    QCOMPARE(result.bindBottom, bindings.contains(QLatin1Char('b')));
}

TELORA_TEST_MAIN(TestWindowSnapping)
#include "tst_windowsnapping.moc"
