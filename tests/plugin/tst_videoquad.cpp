// The letterbox/pillarbox arithmetic of the video view and the part of the texture it shows.

#include "VideoQuad.h"

#include <QtTest>

// The rows check videoQuad's device-coordinate rectangle and its texture extent.
class VideoQuadTest : public QObject
{
    Q_OBJECT

private slots:
    void quads_data()
    {
        QTest::addColumn<QSize>("video");
        QTest::addColumn<float>("aspect");
        QTest::addColumn<QSize>("widget");
        QTest::addColumn<QRectF>("quad"); // left, bottom, width, height in device coordinates
        QTest::addColumn<QPointF>("extent");
        // 720 × 16/15 = 768 wide by 576 is 4:3, inside a 16:9 widget. The quad's width is
        // (4/3)/(16/9) = 0.75 of the widget, from -0.75 to 0.75. The extent is (width-1)/width and
        // (height-1)/height in every row.
        QTest::newRow("pillarbox 720x576 at 16/15 in 640x360")
            << QSize(720, 576) << 16.0f / 15 << QSize(640, 360) << QRectF(-0.75, -1, 1.5, 2)
            << QPointF(719.0 / 720, 575.0 / 576);
        // 16:9 video in a square widget fills 9/16 = 0.5625 of the height above and below the
        // centre.
        QTest::newRow("letterbox 1280x720 in 400x400")
            << QSize(1280, 720) << 1.0f << QSize(400, 400) << QRectF(-1, -0.5625, 2, 1.125)
            << QPointF(1279.0 / 1280, 719.0 / 720);
        // 320x240 and 400x300 are both 4:3, so the quad fills the widget.
        QTest::newRow("exact fit is treated as pillarbox")
            << QSize(320, 240) << 1.0f << QSize(400, 300) << QRectF(-1, -1, 2, 2)
            << QPointF(319.0 / 320, 239.0 / 240);
        // An aspect of 2 makes 100x100 display as 200x100, half the height of the square widget.
        QTest::newRow("wide pixels in a square widget")
            << QSize(100, 100) << 2.0f << QSize(200, 200) << QRectF(-1, -0.5, 2, 1)
            << QPointF(99.0 / 100, 99.0 / 100);
        // An aspect of 0 is treated as 1, so 200x100 fills half of the square.
        QTest::newRow("no usable aspect: square pixels")
            << QSize(200, 100) << 0.0f << QSize(100, 100) << QRectF(-1, -0.5, 2, 1)
            << QPointF(199.0 / 200, 99.0 / 100);
        // A 0x0 widget gives the full -1..1 quad rather than dividing by its size.
        QTest::newRow("empty widget draws the full area")
            << QSize(200, 100) << 1.0f << QSize(0, 0) << QRectF(-1, -1, 2, 2)
            << QPointF(199.0 / 200, 99.0 / 100);
    }

    // QRectF's top() is its smaller y, which here is the quad's bottom. That is why bottom is
    // compared with top() and top with bottom().
    void quads()
    {
        QFETCH(QSize, video);
        QFETCH(float, aspect);
        QFETCH(QSize, widget);
        QFETCH(QRectF, quad);
        QFETCH(QPointF, extent);
        const VideoQuad q =
            videoQuad(video.width(), video.height(), aspect, widget.width(), widget.height());
        // QCOMPARE on floats compares fuzzily, so small rounding differences pass.
        QCOMPARE(q.left, float(quad.left()));
        QCOMPARE(q.right, float(quad.right()));
        QCOMPARE(q.bottom, float(quad.top()));
        QCOMPARE(q.top, float(quad.bottom()));
        QCOMPARE(q.u, float(extent.x()));
        QCOMPARE(q.v, float(extent.y()));
    }
};

// The tests need no application object.
QTEST_APPLESS_MAIN(VideoQuadTest)
#include "tst_videoquad.moc"
