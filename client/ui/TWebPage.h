#pragma once

#include <QWebPage>

// The page of every client view: decides which navigations stay inside the client.
class TWebPage : public QWebPage
{
    Q_OBJECT

public:
    explicit TWebPage(QObject *parent = nullptr);

    void setOpensExternalLinksInDefaultBrowser(bool on) { opensExternalLinksInDefaultBrowser = on; }

    // Whether `url` leaves the service, seen from a page currently showing `currentUrl`.
    static bool isExternal(const QUrl &url, const QUrl &currentUrl);

    // The engine's own error page is not used: failed loads get the client's page, and
    // loads that end in a download leave the page as it was.
    bool supportsExtension(Extension extension) const override;
    bool extension(Extension extension, const ExtensionOption *option,
                   ExtensionReturn *output) override;

protected:
    bool acceptNavigationRequest(QWebFrame *frame, const QNetworkRequest &request,
                                 NavigationType type) override;

private:
    void openInDefaultBrowser(const QUrl &url);

    bool opensExternalLinksInDefaultBrowser = true;
};
