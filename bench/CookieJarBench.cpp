// Cookie file costs: load and save of a file filled to the jar's bounds against a small
// one, and a page that sets cookies one by one in a loop (one save at the end instead of
// one per cookie). Runs in a temporary data folder; prints the median of several rounds.
//
// Usage: build/bin/bench_cookiejar [--rounds N]
#include "TCookieJar.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkCookie>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

class BenchJar : public TCookieJar
{
public:
    using QNetworkCookieJar::allCookies;
    using QNetworkCookieJar::setAllCookies;
};

// count persistent cookies spread over hosts as the jar's per-host bound allows.
QList<QNetworkCookie> makeCookies(int count)
{
    QList<QNetworkCookie> cookies;
    const QDateTime expiry = QDateTime::currentDateTimeUtc().addDays(30);
    for (int i = 0; i < count; ++i) {
        QNetworkCookie cookie("session_" + QByteArray::number(i),
                              QByteArray(32, char('a' + i % 26)));
        cookie.setDomain(QStringLiteral(".h%1.telora.test").arg(i / TCookieJar::MaxCookiesPerHost));
        cookie.setPath(QStringLiteral("/"));
        cookie.setExpirationDate(expiry);
        cookies << cookie;
    }
    return cookies;
}

double medianMs(int rounds, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void measureFile(const char *label, int cookies, int rounds)
{
    // setAllCookies passes the bounds by, as the unbounded jar of older versions did.
    {
        BenchJar filler;
        filler.setAllCookies(makeCookies(cookies));
        filler.save();
    }
    const double load = medianMs(rounds, [] { BenchJar jar; });
    BenchJar jar;
    const double save = medianMs(rounds, [&jar] { jar.save(); });
    std::printf("%-28s %6d records  load %8.2f ms (%d kept)  save %8.2f ms\n", label, cookies, load,
                int(jar.allCookies().size()), save);
}

// What a page does with document.cookie in a loop: one cookie per call.
void measureBurst(int cookies, int rounds)
{
    const QList<QNetworkCookie> all = makeCookies(cookies);
    const double burst = medianMs(rounds, [&all] {
        BenchJar jar;
        for (const QNetworkCookie &cookie : all) {
            const QUrl url(QStringLiteral("http://www") + cookie.domain() + QStringLiteral("/"));
            jar.setCookiesFromUrl({cookie}, url);
        }
        jar.flush();
    });
    std::printf("%-28s %6d cookies  %8.2f ms in all, one save\n", "burst, one cookie per call",
                cookies, burst);
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    QCoreApplication app(argc, argv);
    int rounds = 9;
    const QStringList arguments = app.arguments();
    const int at = arguments.indexOf(QStringLiteral("--rounds"));
    if (at >= 0 && at + 1 < arguments.size())
        rounds = std::max(1, arguments.at(at + 1).toInt());

    measureFile("small file", 5, rounds);
    measureFile("full file", TCookieJar::MaxCookies, rounds);
    measureFile("unbounded file, older jar", 10 * TCookieJar::MaxCookies, std::max(1, rounds / 3));
    measureBurst(TCookieJar::MaxCookies, std::max(1, rounds / 3));
    return 0;
}
