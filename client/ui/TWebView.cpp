/*
 * Builds the client's web views and keeps count of the open secondary windows. createServiceWindow
 * refuses a new window once the limit is reached; otherwise it records the view, has it deleted on
 * close and calls serveServicePages. serveServicePages wires the view's WindowController so that
 * page requests reach this view, its page, a new browser window or the main window's relay. Window
 * geometry is kept under a name that the page chooses: it is restored when the name is set and
 * saved when the window closes.
 */
#include "TWebView.h"

#include "AppIcon.h"
#include "MainWindowRequests.h"
#include "SavedGeometry.h"
#include "ServicePage.h"
#include "TNetworkAccessManager.h"
#include "TSettings.h"
#include "TWebPage.h"
#include "UserInput.h"
#include "WindowController.h"

#include <QCloseEvent>
#include <QDebug>
#include <QWebFrame>

namespace {

// The secondary windows open now.
QList<QPointer<TWebView>> &secondaryWindows()
{
    static QList<QPointer<TWebView>> windows;
    // A closed window deletes itself and its guarded pointer turns null, so dropping nulls first
    // leaves only open windows in the count.
    windows.removeAll(nullptr);
    return windows;
}

} // namespace

TWebView::TWebView(QWidget *parent) : QWebView(parent)
{
    auto *page = new TWebPage(this);
    setPage(page);
    // Every view shares this manager, so cookies and cached responses are common to all windows.
    page->setNetworkAccessManager(TNetworkAccessManager::instance());

    // Black, not white, before the page has painted.
    setBackgroundRole(QPalette::Window);
    QPalette blackPalette = palette();
    blackPalette.setBrush(QPalette::All, QPalette::Window, QBrush(Qt::black));
    setPalette(blackPalette);

    setWindowIcon(appIcon());
    if (!TSettings::instance()->developerExtras())
        setContextMenuPolicy(Qt::NoContextMenu);
}

TWebView *TWebView::createServiceWindow()
{
    // With maximumSecondaryWindows (five) already open, the next request gets null, so every
    // caller must check the result.
    if (secondaryWindows().size() >= maximumSecondaryWindows) {
        qDebug() << "Window refused:" << maximumSecondaryWindows << "secondary windows are open";
        return nullptr;
    }
    auto *view = new TWebView;
    secondaryWindows().append(view);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->serveServicePages();
    return view;
}

WindowController *TWebView::serveServicePages()
{
    // Repeated calls return the existing controller, so its signals are connected only once.
    if (m_controller)
        return m_controller;
    m_controller = new WindowController(this);
    // The constructor installs a TWebPage, which is what makes this cast hold.
    auto *page = static_cast<TWebPage *>(this->page());
    MainWindowRequests *mainWindow = MainWindowRequests::instance();
    connect(m_controller, &WindowController::autosaveNameRequested, this,
            &TWebView::setAutosaveName);
    connect(m_controller, &WindowController::externalLinksPolicyRequested, page,
            &TWebPage::setOpensExternalLinksInDefaultBrowser);
    connect(m_controller, &WindowController::browserWindowRequested, this,
            &TWebView::openBrowserWindow);
    connect(m_controller, &WindowController::mainPageRequested, mainWindow,
            &MainWindowRequests::mainPageRequested);
    connect(m_controller, &WindowController::playerPageReady, mainWindow,
            &MainWindowRequests::playerPageReady);
    return m_controller;
}

void TWebView::openBrowserWindow(const QUrl &url, bool handleExternalLinks)
{
    TWebView *view = createServiceWindow();
    if (!view)
        return;
    view->load(url);
    // handleExternalLinks true means the page deals with outside links itself, so handing them to
    // the default browser is switched off.
    static_cast<TWebPage *>(view->page())
        ->setOpensExternalLinksInDefaultBrowser(!handleExternalLinks);
    view->setVisible(true);
}

// A name that is one of the client's own settings would overwrite it with geometry.
void TWebView::setAutosaveName(const QString &name)
{
    if (TSettings::isOwnKey(name)) {
        qDebug() << "Autosave name refused, it names a setting of the client:" << name;
        return;
    }
    m_autosaveName = name;
    // An empty name restores nothing, and closeEvent then saves nothing either.
    if (!m_autosaveName.isEmpty())
        restoreAutosavedGeometry();
}

bool TWebView::restoreAutosavedGeometry()
{
    if (m_autosaveName.isEmpty())
        return false;
    return SavedGeometry::restore(this, TSettings::instance()->namedGeometry(m_autosaveName));
}

void TWebView::saveAutosavedGeometry()
{
    if (!m_autosaveName.isEmpty())
        TSettings::instance()->setNamedGeometry(m_autosaveName, saveGeometry());
}

void TWebView::closeEvent(QCloseEvent *event)
{
    saveAutosavedGeometry();
    event->accept();
}

// Tabs, windows and dialogs that a page asks for all become secondary windows: for the
// service's pages, and for other pages right after the viewer clicked or typed in this window.
QWebView *TWebView::createWindow(QWebPage::WebWindowType)
{
    if (!mayOpenWindow()) {
        qDebug() << "Pop-up window refused: no input from the viewer";
        return nullptr;
    }
    TWebView *view = createServiceWindow();
    // When the window limit is reached the view is null, and returning null means no window is
    // made.
    if (view)
        view->show();
    return view;
}

bool TWebView::mayOpenWindow() const
{
    return ServicePage::isShownIn(page()->mainFrame()) ||
           UserInput::instance()->isRecentIn(window());
}
