#pragma once

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>

// Gives a test process a home and XDG folders of its own, so that no test reads or
// writes the user's settings, cookies, caches or desktop.
class TestIsolation
{
public:
    TestIsolation()
    {
        const QByteArray root = m_root.path().toUtf8();
        setenv("HOME", root.constData(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);
        setenv("XDG_DATA_HOME", (root + "/data").constData(), 1);
        setenv("XDG_CACHE_HOME", (root + "/cache").constData(), 1);
        setenv("XDG_DESKTOP_DIR", (root + "/Desktop").constData(), 1);
        setenv("TMPDIR", (root + "/tmp").constData(), 1);
        QDir(m_root.path()).mkpath(QStringLiteral("Desktop"));
        QDir(m_root.path()).mkpath(QStringLiteral("tmp"));
        QStandardPaths::setTestModeEnabled(true);
    }

    QString root() const { return m_root.path(); }

private:
    QTemporaryDir m_root{QDir::tempPath() + QStringLiteral("/telora-test-XXXXXX")};
};

// Like QTEST_MAIN, with the process isolated from the user's files before the
// application object exists.
#define TELORA_TEST_MAIN(TestObject)                                                               \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        TestIsolation isolation;                                                                   \
        QApplication app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
