#pragma once

#include <QWebView>

// The web view of every client window: the client's page class on the shared network
// access manager, a black background, and geometry remembered under a page-chosen key.
class TWebView : public QWebView
{
    Q_OBJECT

public:
    explicit TWebView(QWidget *parent = nullptr);

    void setAutosaveName(const QString &name);
    QString autosaveName() const { return m_autosaveName; }
    bool restoreAutosavedGeometry();
    void saveAutosavedGeometry();

protected:
    void closeEvent(QCloseEvent *event) override;
    QWebView *createWindow(QWebPage::WebWindowType type) override;

private:
    QString m_autosaveName;
};
