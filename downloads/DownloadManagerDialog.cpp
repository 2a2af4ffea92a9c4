#include "DownloadManagerDialog.h"
#include "ui_DownloadManagerDialog.h"

#include "DownloadItem.h"
#include "ProgressDisplay.h"

#include <QDesktopServices>
#include <QUrl>

DownloadManagerDialog::DownloadManagerDialog(QWidget *parent)
    : QDialog(parent), ui(new Ui::DownloadManagerDialog)
{
    ui->setupUi(this);
}

DownloadManagerDialog::~DownloadManagerDialog()
{
    delete ui;
}

void DownloadManagerDialog::setDownloadItem(DownloadItem *item)
{
    m_item = item;
    connect(item, &DownloadItem::downloadComplete, this, &DownloadManagerDialog::downloadComplete);
    connect(item, qOverload<DownloadItem &, qint64, qint64>(&DownloadItem::downloadProgress), this,
            &DownloadManagerDialog::downloadProgress);
    connect(item, &DownloadItem::downloadFail, this, &DownloadManagerDialog::downloadFail);
    connect(ui->openFileButton, &QPushButton::clicked, this,
            &DownloadManagerDialog::action_revealFile);
    connect(ui->cancelButton, &QPushButton::clicked, this, &DownloadManagerDialog::action_cancel);
    ui->filenameLabel->setText(item->fileName());
}

void DownloadManagerDialog::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() != QEvent::LanguageChange)
        return;
    ui->retranslateUi(this);
    ui->filenameLabel->clear();
}

void DownloadManagerDialog::downloadComplete(DownloadItem &)
{
    ProgressDisplay::showFull(ui->progressBar);
    ui->openFileButton->setEnabled(true);
    ui->cancelButton->setEnabled(false);
    ui->progressBar->hide();
    ui->statusLabel->setText(tr("Downloaded"));
}

void DownloadManagerDialog::downloadProgress(DownloadItem &, qint64 bytesReceived,
                                             qint64 bytesTotal)
{
    ProgressDisplay::show(ui->progressBar, bytesReceived, bytesTotal);
}

void DownloadManagerDialog::downloadFail(DownloadItem &)
{
    ui->statusLabel->setText(tr("Download Failed"));
}

void DownloadManagerDialog::action_revealFile()
{
    if (m_item)
        QDesktopServices::openUrl(QUrl::fromLocalFile(m_item->fileName()));
}

void DownloadManagerDialog::action_cancel()
{
    if (m_item) {
        ui->statusLabel->setText(tr("Download Canceled"));
        m_item->abort();
    }
    close();
}
