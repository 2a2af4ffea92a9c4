#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QtTest>

// The bundled demo service, started on a free loopback port for one test process (on
// another loopback address than 127.0.0.1 it is a site of another origin).
// Waits without running the event loop, so it can start before anything else happens.
class DemoServer
{
public:
    explicit DemoServer(const QString &host = QStringLiteral("127.0.0.1")) : m_host(host)
    {
        const QString script =
            qEnvironmentVariable("TELORA_SOURCE_DIR", QStringLiteral(TELORA_SOURCE_DIR_DEFAULT)) +
            QStringLiteral("/demo/server.py");
        m_portFile = m_dir.filePath(QStringLiteral("port"));
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("python3"),
                        {script, QStringLiteral("--host"), m_host, QStringLiteral("--port"),
                         QStringLiteral("0"),
                         QStringLiteral("--port-file"), m_portFile, QStringLiteral("--quiet"),
                         QStringLiteral("--exit-with-parent")});
        m_process.waitForStarted();
        QElapsedTimer timer;
        timer.start();
        while (m_port == 0 && timer.elapsed() < 10000 && m_process.state() == QProcess::Running) {
            QFile file(m_portFile);
            if (file.open(QIODevice::ReadOnly))
                m_port = file.readAll().trimmed().toUShort();
            if (m_port == 0)
                QThread::msleep(20);
        }
    }

    ~DemoServer()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }

    bool isRunning() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    // "127.0.0.1:PORT", the form WATCH_SERVER takes.
    QString hostAndPort() const { return QStringLiteral("%1:%2").arg(m_host).arg(m_port); }
    QUrl url(const QString &pathAndQuery) const
    {
        return QUrl(QStringLiteral("http://") + hostAndPort() + pathAndQuery);
    }

    // What pages reported through "/__events", and the paths requested ("/__log").
    QJsonArray events() const { return getJson(QStringLiteral("/__events")).array(); }
    QStringList requestedPaths() const
    {
        QStringList paths;
        for (const QJsonValue &value : getJson(QStringLiteral("/__log")).array())
            paths.append(value.toString());
        return paths;
    }
    QStringList eventNames(const QString &page = QString()) const
    {
        QStringList names;
        for (const QJsonValue &value : events()) {
            const QJsonObject event = value.toObject();
            if (page.isEmpty() || event.value(QStringLiteral("page")).toString() == page)
                names.append(event.value(QStringLiteral("name")).toString());
        }
        return names;
    }
    void reset() const { getJson(QStringLiteral("/__reset")); }

    // Serves `html` at "/lab/<name>".
    bool storePage(const QString &name, const QString &html) const
    {
        return post(QStringLiteral("/__page"),
                    "name=" + QUrl::toPercentEncoding(name) +
                        "&html=" + QUrl::toPercentEncoding(html)) == "stored\n";
    }

    // Queues a script for the next load of the page at `path` (run after its "loaded").
    void onNextLoad(const QString &path, const QString &script) const
    {
        get(QStringLiteral("/__hook?page=%1&js=%2")
                .arg(path, QString::fromLatin1(QUrl::toPercentEncoding(script))));
    }
    // How many queued scripts the page at `path` has run so far.
    int hooksRun(const QString &path) const
    {
        return eventNames(path).count(QStringLiteral("hook-ran"));
    }

    // A plain GET, waited for in a local event loop.
    QByteArray get(const QString &pathAndQuery) const
    {
        QNetworkAccessManager manager;
        return waitForBody(manager.get(QNetworkRequest(url(pathAndQuery))));
    }

    // A form POST, waited for the same way.
    QByteArray post(const QString &path, const QByteArray &form) const
    {
        QNetworkAccessManager manager;
        QNetworkRequest request(url(path));
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QStringLiteral("application/x-www-form-urlencoded"));
        return waitForBody(manager.post(request, form));
    }

private:
    static QByteArray waitForBody(QNetworkReply *reply)
    {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        const QByteArray body = reply->readAll();
        delete reply;
        return body;
    }

    QJsonDocument getJson(const QString &path) const { return QJsonDocument::fromJson(get(path)); }

    QString m_host;
    QTemporaryDir m_dir;
    QString m_portFile;
    QProcess m_process;
    quint16 m_port = 0;
};
