/*
 * Checks keeping a window above others, observing the result from outside with xprop: the window's
 * _NET_WM_STATE for the above flag and the root's _NET_CLIENT_LIST_STACKING for the order. The
 * window manager applies requests in its own time, so most checks poll with the QTRY macros. A
 * running EWMH window manager is verified first.
 */
#include "TestIsolation.h"
#include "WindowStacking.h"

#include <QProcess>
#include <QWidget>

namespace {

// The window's _NET_WM_STATE as another X client sees it.
QString netWmState(const QWidget &window)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window.winId()),
                                          QStringLiteral("_NET_WM_STATE")});
    // On timeout, the empty result reads as no above state.
    if (!xprop.waitForFinished(10000))
        return QString();
    return QString::fromLocal8Bit(xprop.readAllStandardOutput());
}

bool hasAboveState(const QWidget &window)
{
    return netWmState(window).contains(QLatin1String("_NET_WM_STATE_ABOVE"));
}

// Client windows from bottom to top, as the window manager stacks them.
QList<WId> stackingOrder()
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    if (!xprop.waitForFinished(10000))
        return {};
    const QString output = QString::fromLocal8Bit(xprop.readAllStandardOutput());
    QList<WId> order;
    // Takes the comma-separated ids after the first '#' and parses each as hexadecimal.
    const QStringList ids = output.section(QLatin1Char('#'), 1).split(QLatin1Char(','));
    for (const QString &id : ids)
        order.append(WId(id.trimmed().toULongLong(nullptr, 16)));
    return order;
}

// Whether the window manager stacks `upper` above `lower`.
bool isStackedAbove(const QWidget &upper, const QWidget &lower)
{
    const QList<WId> order = stackingOrder();
    const int upperIndex = order.indexOf(upper.winId());
    const int lowerIndex = order.indexOf(lower.winId());
    // A window missing from the list is never above or below anything; a higher index is higher in
    // the stack.
    return upperIndex >= 0 && lowerIndex >= 0 && upperIndex > lowerIndex;
}

void showAndWait(QWidget &window)
{
    // A fixed geometry lets shownWindowGoesAboveAndBack prove that the stacking requests move
    // nothing.
    window.setGeometry(120, 140, 320, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
}

} // namespace

class TestWindowStacking : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void shownWindowGoesAboveAndBack();
    void stateSetBeforeShowHoldsAfterMapping();
    void unmappedWindowIsNotOnTop();
};

void TestWindowStacking::initTestCase()
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
    // _NET_SUPPORTING_WM_CHECK on the root shows a window id only while an EWMH window manager
    // runs.
    QVERIFY(xprop.waitForFinished(10000));
    QVERIFY2(xprop.readAllStandardOutput().contains("window id"),
             "these tests need a running EWMH window manager");
}

void TestWindowStacking::shownWindowGoesAboveAndBack()
{
    QWidget window;
    showAndWait(window);
    QTRY_COMPARE(window.geometry(), QRect(120, 140, 320, 200));
    QVERIFY(!hasAboveState(window));
    QVERIFY(!platform::staysOnTop(&window));
    const QRect frame = window.frameGeometry();

    platform::setStaysOnTop(&window, true);
    QTRY_VERIFY(hasAboveState(window));
    QVERIFY(platform::staysOnTop(&window));
    // A second request changes nothing.
    platform::setStaysOnTop(&window, true);
    QTRY_VERIFY(platform::staysOnTop(&window));

    // The window manager keeps it above a window that is shown and raised later.
    QWidget later;
    showAndWait(later);
    later.raise();
    // Raising the later window must not bring it over the window kept on top.
    QTRY_VERIFY(isStackedAbove(window, later));

    platform::setStaysOnTop(&window, false);
    QTRY_VERIFY(!hasAboveState(window));
    QVERIFY(!platform::staysOnTop(&window));
    later.raise();
    // Once the state is cleared, raising works normally again.
    QTRY_VERIFY(isStackedAbove(later, window));

    // Neither request moves or resizes the window.
    QTest::qWait(200);
    QCOMPARE(window.geometry(), QRect(120, 140, 320, 200));
    QCOMPARE(window.frameGeometry(), frame);
}

void TestWindowStacking::stateSetBeforeShowHoldsAfterMapping()
{
    QWidget window;
    // Requested before the window is on screen, the state is applied when it is mapped.
    platform::setStaysOnTop(&window, true);
    showAndWait(window);
    QTRY_VERIFY(platform::staysOnTop(&window));
    QVERIFY(hasAboveState(window));
    QWidget later;
    showAndWait(later);
    later.raise();
    QTRY_VERIFY(isStackedAbove(window, later));
    later.hide();

    // Taken back before the window is shown again, the state is gone after mapping.
    window.hide();
    platform::setStaysOnTop(&window, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // An absence cannot be polled for, so a fixed wait gives the window manager time before
    // checking.
    QTest::qWait(200);
    QVERIFY(!hasAboveState(window));
    QVERIFY(!platform::staysOnTop(&window));
}

void TestWindowStacking::unmappedWindowIsNotOnTop()
{
    QWidget window;
    // A window never shown reports false even after a request, and a null window is ignored by
    // both calls.
    QVERIFY(!platform::staysOnTop(&window));
    platform::setStaysOnTop(&window, true);
    QVERIFY(!platform::staysOnTop(&window));
    platform::setStaysOnTop(nullptr, true);
    QVERIFY(!platform::staysOnTop(nullptr));
}

TELORA_TEST_MAIN(TestWindowStacking)
#include "tst_windowstacking.moc"
