/*
 * Drives one download's dialog: setDownloadItem wires the item's progress and finish signals and
 * both buttons, then progress reports feed the bar and the finish chooses between enabling Open
 * and showing why it failed. The item is held through a guarded pointer, so the slots leave it
 * alone once it is gone, and m_canceled keeps a cancel's own status text from being replaced by a
 * later failure.
 */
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
    connect(item, &DownloadItem::downloadProgress, this, &DownloadManagerDialog::downloadProgress);
    connect(item, &DownloadItem::finished, this, &DownloadManagerDialog::downloadFinished);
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

void DownloadManagerDialog::downloadFinished(bool ok)
{
    ui->cancelButton->setEnabled(false);
    ui->progressBar->hide();
    if (ok) {
        ProgressDisplay::showFull(ui->progressBar);
        ui->openFileButton->setEnabled(true);
        ui->statusLabel->setText(tr("Downloaded"));
        return;
    }
    // The file is gone: there is nothing to open. A cancel keeps its own text.
    ui->openFileButton->setEnabled(false);
    // Without the item there is no reason to show, so the status label keeps whatever it said
    // before.
    if (!m_canceled && m_item)
        ui->statusLabel->setText(tr("%1: %2", "a download's failure and its reason")
                                     .arg(tr("Download Failed"), m_item->errorString()));
}

void DownloadManagerDialog::downloadProgress(DownloadItem &, qint64 bytesReceived,
                                             qint64 bytesTotal)
{
    ProgressDisplay::show(ui->progressBar, bytesReceived, bytesTotal);
}

void DownloadManagerDialog::action_revealFile()
{
    if (m_item)
        QDesktopServices::openUrl(QUrl::fromLocalFile(m_item->fileName()));
}

void DownloadManagerDialog::action_cancel()
{
    if (m_item) {
        // Set before abort, so that a failed finish reported during or after the abort keeps the
        // canceled text.
        m_canceled = true;
        ui->statusLabel->setText(tr("Download Canceled"));
        m_item->abort();
    }
    close();
}
