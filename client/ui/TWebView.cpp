#include "TWebView.h"

#include "AppIcon.h"
#include "SavedGeometry.h"
#include "TNetworkAccessManager.h"
#include "TSettings.h"
#include "TWebPage.h"
#include "WindowController.h"

#include <QCloseEvent>

TWebView::TWebView(QWidget *parent) : QWebView(parent)
{
    auto *page = new TWebPage(this);
    setPage(page);
    page->setNetworkAccessManager(TNetworkAccessManager::instance());

    // Black, not white, before the page has painted.
    setBackgroundRole(QPalette::Window);
    QPalette blackPalette = palette();
    blackPalette.setBrush(QPalette::All, QPalette::Window, QBrush(Qt::black));
    setPalette(blackPalette);

    setWindowIcon(appIcon());
    if (!TSettings::instance()->value(QStringLiteral("WebKitDeveloperExtras"), false).toBool())
        setContextMenuPolicy(Qt::NoContextMenu);
}

void TWebView::setAutosaveName(const QString &name)
{
    m_autosaveName = name;
    if (!m_autosaveName.isEmpty())
        restoreAutosavedGeometry();
}

bool TWebView::restoreAutosavedGeometry()
{
    if (m_autosaveName.isEmpty())
        return false;
    return SavedGeometry::restore(this, TSettings::instance()->value(m_autosaveName).toByteArray());
}

void TWebView::saveAutosavedGeometry()
{
    if (!m_autosaveName.isEmpty())
        TSettings::instance()->setValue(m_autosaveName, saveGeometry());
}

void TWebView::closeEvent(QCloseEvent *event)
{
    saveAutosavedGeometry();
    event->accept();
}

// Tabs, windows and dialogs that a page asks for all become secondary windows.
QWebView *TWebView::createWindow(QWebPage::WebWindowType)
{
    auto *controller = new WindowController;
    QWebView *view = controller->webView();
    view->show();
    return view;
}
