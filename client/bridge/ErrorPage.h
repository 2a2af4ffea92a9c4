#pragma once

#include <QString>
#include <QUrl>

class QWebFrame;

// The built-in page shown when the service cannot be reached, in the system's language.
class ErrorPage
{
public:
    // The resource for a locale name such as "de_CH": the exact name, then its
    // language, then English.
    static QString resourceFor(const QString &localeName);
    // The page's text for the system locale.
    static QString html();

    // The address the page is shown at: a built-in resource, whose origin no web page shares,
    // so that no page can reach into it, whoever opened its window.
    static QUrl url();
    // Whether `frame` shows the built-in page (which calls the page API itself).
    static bool isShownIn(QWebFrame *frame);
};
