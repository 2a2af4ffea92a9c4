#pragma once

#include <QPointer>
#include <QWebView>

#include "WindowController.h"

// The web view of every client window: the client's page class on the shared network
// access manager, a black background, and geometry remembered under a page-chosen key.
// A view that shows service pages has a controller, which pages see as `teloraWindow`.
class TWebView : public QWebView
{
    Q_OBJECT

public:
    explicit TWebView(QWidget *parent = nullptr);

    // A new top-level window for service pages, deleted when it is closed; null when
    // maximumSecondaryWindows are open already.
    static TWebView *createServiceWindow();
    static constexpr int maximumSecondaryWindows = 5;
    // Gives this view its controller and serves the controller's requests.
    WindowController *serveServicePages();
    WindowController *controller() const { return m_controller; }

    void setAutosaveName(const QString &name);
    QString autosaveName() const { return m_autosaveName; }
    bool restoreAutosavedGeometry();
    void saveAutosavedGeometry();

protected:
    void closeEvent(QCloseEvent *event) override;
    QWebView *createWindow(QWebPage::WebWindowType type) override;

private:
    static void openBrowserWindow(const QUrl &url, bool handleExternalLinks);
    bool mayOpenWindow() const;

    QPointer<WindowController> m_controller;
    QString m_autosaveName;
};
