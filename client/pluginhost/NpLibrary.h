#pragma once

#include "npapi/NpApi.h"

#include <QString>
#include <QStringList>

#include <memory>

// One NPAPI library on disk: its exports, the MIME types it declares and, while instances use
// it, its initialised function table. The library stays mapped once loaded: code of it (timers,
// queued deletions) may still run after its last instance is gone.
class NpLibrary
{
public:
    struct MimeType
    {
        QString name;
        QString description;
        QStringList extensions;
    };

    // The library at `path` when it exports NP_GetEntryPoints, NP_Initialize and
    // NP_GetMIMEDescription; null otherwise.
    static std::unique_ptr<NpLibrary> open(const QString &path);
    ~NpLibrary();
    NpLibrary(const NpLibrary &) = delete;
    NpLibrary &operator=(const NpLibrary &) = delete;

    QString path() const { return m_path; }
    QString name() const;
    const QList<MimeType> &mimeTypes() const { return m_mimeTypes; }
    bool handles(const QString &mimeType) const;

    // Initialises the library on its first user; null when it refuses.
    const NPPluginFuncs *acquire();
    // The last user going calls NP_Shutdown.
    void release();

    static QList<MimeType> parseMimeDescription(const QByteArray &description);

private:
    NpLibrary(const QString &path, void *handle);

    QString m_path;
    void *m_handle = nullptr;
    NP_GetEntryPointsFunc m_getEntryPoints = nullptr;
    NP_InitializeFunc m_initialize = nullptr;
    NP_ShutdownFunc m_shutdown = nullptr;
    QList<MimeType> m_mimeTypes;
    NPPluginFuncs m_funcs = {};
    int m_users = 0;
};
