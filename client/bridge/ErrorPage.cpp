/*
 * Finds the built-in error page for the system locale and tells whether a frame shows it.
 * resourceFor falls back from the exact locale to its language, then to the default page; url
 * always names the default page's address, whichever language's text html returns.
 */
#include "ErrorPage.h"

#include <QFile>
#include <QLocale>
#include <QWebFrame>
#include <QWebSecurityOrigin>

QString ErrorPage::resourceFor(const QString &localeName)
{
    const QString exact =
        QStringLiteral(":/resources/error_") + localeName + QStringLiteral(".html");
    if (QFile::exists(exact))
        return exact;
    // left(2) keeps the language: "de_CH" tries error_de_CH.html, then error_de.html.
    const QString language =
        QStringLiteral(":/resources/error_") + localeName.left(2) + QStringLiteral(".html");
    if (QFile::exists(language))
        return language;
    return QStringLiteral(":/resources/error.html");
}

QString ErrorPage::html()
{
    QFile page(resourceFor(QLocale::system().name()));
    // A page that cannot be opened yields an empty string.
    if (!page.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(page.readAll());
}

QUrl ErrorPage::url()
{
    return QUrl(QStringLiteral("qrc:/resources/error.html"));
}

bool ErrorPage::isShownIn(QWebFrame *frame)
{
    return frame && frame->url() == url() &&
           frame->securityOrigin().scheme() == QLatin1String("qrc");
}
