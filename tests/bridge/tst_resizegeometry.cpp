/*
 * Checks ResizeGeometry::target row by row. Each row gives a decorated window, a requested size,
 * an anchor name, edge bindings and the client rectangle expected within a fixed 1280 x 1000 work
 * area. The rows cover the 50 x 25 floor and a window's own minimum, the nine anchors and how they
 * split a change, and the main window's menu bar. They also cover pushing a frame back inside the
 * work area, the work area beating any minimum, and bindings to its edges. target only fetches a
 * row and compares one call.
 */
#include "ResizeGeometry.h"
#include "TestIsolation.h"

#include <climits>

// Lets QTest columns and QFETCH carry these two types.
Q_DECLARE_METATYPE(ResizeGeometry::Window)
Q_DECLARE_METATYPE(ResizeGeometry::Bindings)

namespace {

// A decorated window: 4 px borders and a 24 px title bar around the client area.
const QMargins frameMargins(4, 24, 4, 4);
const QRect workArea(0, 0, 1280, 1000);

ResizeGeometry::Window secondaryWindow(QRect client, QSize minimum = QSize(0, 0))
{
    // The frame adds the 4, 24, 4, 4 margins; the third value, the size of the view, is the whole
    // client area here.
    return {client, client.marginsAdded(frameMargins), client.size(), minimum};
}

// The main window: a 20 px menu bar above its view.
ResizeGeometry::Window mainWindow(QRect client)
{
    // The row "main window adds its menu bar" relies on this: an 800 x 600 request comes back as
    // an 800 x 620 client.
    return {client, client.marginsAdded(frameMargins), client.size() - QSize(0, 20), QSize(0, 0)};
}

ResizeGeometry::Bindings bound(bool left, bool right, bool top, bool bottom)
{
    ResizeGeometry::Bindings b;
    b.left = left;
    b.right = right;
    b.top = top;
    b.bottom = bottom;
    return b;
}

} // namespace

class TestResizeGeometry : public QObject
{
    Q_OBJECT

private slots:
    void target_data();
    void target();
};

void TestResizeGeometry::target_data()
{
    QTest::addColumn<ResizeGeometry::Window>("window");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("anchor");
    QTest::addColumn<ResizeGeometry::Bindings>("bindings");
    QTest::addColumn<QRect>("expected");

    // Default Bindings, passed wherever no edge is meant to be bound.
    const ResizeGeometry::Bindings none;
    const QRect start(300, 300, 600, 400);
    const auto win = secondaryWindow(start);

    // A 10 x 10 request is raised to the 50 x 25 floor while the top-left corner stays.
    QTest::newRow("tiny request clamps to 50 x 25")
        << secondaryWindow(QRect(100, 100, 400, 300)) << 10 << 10 << "topleft" << none
        << QRect(100, 100, 50, 25);
    QTest::newRow("negative sizes clamp to the minimum")
        << secondaryWindow(QRect(100, 100, 400, 300)) << -5 << -700 << "topleft" << none
        << QRect(100, 100, 50, 25);
    // A window minimum of 300 x 200, above the floor, replaces it.
    QTest::newRow("window minimum above 50 x 25 wins")
        << secondaryWindow(QRect(100, 100, 400, 300), QSize(300, 200)) << 100 << 100 << "topleft"
        << none << QRect(100, 100, 300, 200);

    // Shrinking by 101 x 51 keeps the named point where it was.
    QTest::newRow("topleft") << win << 499 << 349 << "topleft" << none << QRect(300, 300, 499, 349);
    // The right edge stays at 900, so the left moves by the full 101, to 401.
    QTest::newRow("topright") << win << 499 << 349 << "topright" << none
                              << QRect(401, 300, 499, 349);
    QTest::newRow("bottomleft") << win << 499 << 349 << "bottomleft" << none
                                << QRect(300, 351, 499, 349);
    QTest::newRow("bottomright") << win << 499 << 349 << "bottomright" << none
                                 << QRect(401, 351, 499, 349);
    // Middle anchors move by half the change: 51 / 2 = 25, so the top becomes 325.
    QTest::newRow("left") << win << 499 << 349 << "left" << none << QRect(300, 325, 499, 349);
    QTest::newRow("right") << win << 499 << 349 << "right" << none << QRect(401, 325, 499, 349);
    QTest::newRow("top") << win << 499 << 349 << "top" << none << QRect(350, 300, 499, 349);
    QTest::newRow("bottom") << win << 499 << 349 << "bottom" << none << QRect(350, 351, 499, 349);
    QTest::newRow("center") << win << 499 << 349 << "center" << none << QRect(350, 325, 499, 349);
    // Growing by 3 x 3 about the centre moves each edge by -3 / 2 = -1, so 300 becomes 299.
    QTest::newRow("growing by an odd amount halves toward zero")
        << win << 603 << 403 << "center" << none << QRect(299, 299, 603, 403);
    // An anchor name that does not match exactly acts like topleft.
    QTest::newRow("anchor names are case-sensitive")
        << win << 499 << 349 << "BottomRight" << none << QRect(300, 300, 499, 349);
    QTest::newRow("unknown anchor is topleft")
        << win << 499 << 349 << "middle" << none << QRect(300, 300, 499, 349);
    QTest::newRow("empty anchor is topleft")
        << win << 499 << 349 << "" << none << QRect(300, 300, 499, 349);

    QTest::newRow("main window adds its menu bar")
        << mainWindow(QRect(100, 100, 640, 480)) << 800 << 600 << "topleft" << none
        << QRect(100, 100, 800, 620);

    // The frame's right edge would be 1000 + 400 + 4 = 1404, so the client moves left to 1280 - 4
    // - 400 = 876 at the same size.
    QTest::newRow("growing past the right edge moves left instead")
        << secondaryWindow(QRect(1000, 100, 200, 200)) << 400 << 200 << "topleft" << none
        << QRect(1280 - 4 - 400, 100, 400, 200);
    QTest::newRow("growing past the bottom edge moves up instead")
        << secondaryWindow(QRect(100, 900, 200, 50)) << 200 << 300 << "topleft" << none
        << QRect(100, 1000 - 4 - 300, 200, 300);
    // Anchored top right, the client's left would be 210 - 400 = -190 and the frame's -194, so the
    // frame is moved to x 0 and the client to 4.
    QTest::newRow("anchored past the left edge moves right")
        << secondaryWindow(QRect(10, 100, 200, 200)) << 400 << 200 << "topright" << none
        << QRect(4, 100, 400, 200);
    // The size is cut to the work area less the frame: 1272 x 972 at 4, 24.
    QTest::newRow("larger than the work area fills it")
        << secondaryWindow(QRect(100, 100, 200, 200)) << 5000 << 5000 << "topleft" << none
        << QRect(4, 24, 1280 - 8, 1000 - 28);
    // INT_MAX with a centre anchor must give the same result as 5000 x 5000.
    QTest::newRow("largest int does not overflow")
        << secondaryWindow(QRect(100, 100, 200, 200)) << INT_MAX << INT_MAX << "center" << none
        << QRect(4, 24, 1280 - 8, 1000 - 28);
    QTest::newRow("the work area wins over the window minimum")
        << secondaryWindow(QRect(100, 100, 200, 200), QSize(3000, 3000)) << 100 << 100 << "topleft"
        << none << QRect(4, 24, 1280 - 8, 1000 - 28);

    QTest::newRow("bound right puts the frame on the right edge")
        << secondaryWindow(QRect(100, 100, 200, 200)) << 200 << 200 << "topleft"
        << bound(false, true, false, false) << QRect(1280 - 4 - 200, 100, 200, 200);
    // With both left and right bound, the right edge decides.
    QTest::newRow("bound right wins over bound left")
        << secondaryWindow(QRect(100, 100, 200, 200)) << 200 << 200 << "topleft"
        << bound(true, true, false, false) << QRect(1280 - 4 - 200, 100, 200, 200);
    QTest::newRow("bound left") << secondaryWindow(QRect(100, 100, 200, 200)) << 300 << 200
                                << "topright" << bound(true, false, false, false)
                                << QRect(4, 100, 300, 200);
    // With both top and bottom bound, top decides: the 24 px title bar puts the client at y 24.
    QTest::newRow("bound top wins over bound bottom")
        << secondaryWindow(QRect(100, 500, 200, 200)) << 200 << 200 << "topleft"
        << bound(false, false, true, true) << QRect(100, 24, 200, 200);
    QTest::newRow("bound bottom") << secondaryWindow(QRect(100, 100, 200, 200)) << 200 << 100
                                  << "topleft" << bound(false, false, false, true)
                                  << QRect(100, 1000 - 4 - 100, 200, 100);
}

void TestResizeGeometry::target()
{
    QFETCH(ResizeGeometry::Window, window);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, anchor);
    QFETCH(ResizeGeometry::Bindings, bindings);
    QFETCH(QRect, expected);

    QCOMPARE(ResizeGeometry::target(window, width, height, anchor, workArea, bindings), expected);
}

TELORA_TEST_MAIN(TestResizeGeometry)
#include "tst_resizegeometry.moc"
