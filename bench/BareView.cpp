// A plain QWebView loading one page: the web engine's own start-up cost, as a baseline
// for the start-up benchmark. It deliberately does nothing beyond what any embedder must.
#include <QApplication>
#include <QTimer>
#include <QUrl>
#include <QWebSettings>
#include <QWebView>

#include <cstdio>

namespace {

// Long enough for the page's own load handler to report, short enough not to linger.
constexpr int exitDelayMs = 200;

bool exitOnLoadRequested()
{
    return qEnvironmentVariable("BENCH_EXIT_ON_LOAD") == QLatin1String("1");
}

QUrl urlFromArguments(const QStringList &arguments)
{
    if (arguments.size() != 2)
        return QUrl();
    const QUrl url(arguments.at(1), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return QUrl();
    return url;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);

    const QUrl url = urlFromArguments(QCoreApplication::arguments());
    if (url.isEmpty()) {
        std::fprintf(stderr, "usage: bench_bareview URL (an absolute URL such as "
                             "http://127.0.0.1:8000/wdp)\n");
        return 2;
    }

    QWebView view;
    view.settings()->setAttribute(QWebSettings::JavascriptEnabled, true);

    bool quitScheduled = false;
    if (exitOnLoadRequested()) {
        QObject::connect(&view, &QWebView::loadFinished, &app, [&app, &quitScheduled](bool ok) {
            if (!ok || quitScheduled)
                return;
            quitScheduled = true;
            QTimer::singleShot(exitDelayMs, &app, &QCoreApplication::quit);
        });
    }

    view.load(url);
    view.show();
    return app.exec();
}
