#pragma once

#include <QDialog>
#include <QPointer>

class DownloadItem;

namespace Ui {
class DownloadManagerDialog;
}

// A small non-modal window showing one download: file name, progress and state, with
// Cancel while it runs and Open once it has finished whole; a failed download says why.
class DownloadManagerDialog : public QDialog
{
    Q_OBJECT

public:
    explicit DownloadManagerDialog(QWidget *parent = nullptr);
    ~DownloadManagerDialog() override;

    void setDownloadItem(DownloadItem *item);

protected:
    void changeEvent(QEvent *event) override;

private slots:
    void downloadProgress(DownloadItem &item, qint64 bytesReceived, qint64 bytesTotal);
    void downloadFinished(bool ok);
    void action_revealFile();
    void action_cancel();

private:
    Ui::DownloadManagerDialog *ui;
    QPointer<DownloadItem> m_item;
    bool m_canceled = false;
};
