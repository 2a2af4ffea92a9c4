/*
 * Loads an NPAPI library, reads the MIME types it declares and counts its users: open() maps the
 * file and resolves its exports, acquire() runs NP_GetEntryPoints and NP_Initialize for the first
 * user and hands out the one stored function table, and release() runs NP_Shutdown when the last
 * user leaves. Once its entry points have been obtained, the library is never unmapped.
 */
#include "NpLibrary.h"

#include "BrowserFunctions.h"

#include <QDebug>
#include <QFileInfo>

#include <dlfcn.h>

std::unique_ptr<NpLibrary> NpLibrary::open(const QString &path)
{
    // RTLD_NOW resolves every symbol at load, so a library with unresolved imports fails here
    // rather than in the middle of a call.
    void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    std::unique_ptr<NpLibrary> library(new NpLibrary(path, handle));
    const auto mimeDescription =
        reinterpret_cast<NP_GetMIMEDescriptionFunc>(dlsym(handle, "NP_GetMIMEDescription"));
    library->m_getEntryPoints =
        reinterpret_cast<NP_GetEntryPointsFunc>(dlsym(handle, "NP_GetEntryPoints"));
    library->m_initialize = reinterpret_cast<NP_InitializeFunc>(dlsym(handle, "NP_Initialize"));
    library->m_shutdown = reinterpret_cast<NP_ShutdownFunc>(dlsym(handle, "NP_Shutdown"));
    // NP_Shutdown is optional. Returning here destroys an object with no users and an empty table,
    // so its destructor unmaps the library again.
    if (!mimeDescription || !library->m_getEntryPoints || !library->m_initialize)
        return nullptr;
    const char *description = mimeDescription();
    library->m_mimeTypes =
        parseMimeDescription(description ? QByteArray(description) : QByteArray());
    if (library->m_mimeTypes.isEmpty())
        return nullptr;
    return library;
}

NpLibrary::NpLibrary(const QString &path, void *handle) : m_path(path), m_handle(handle) {}

NpLibrary::~NpLibrary()
{
    if (m_users > 0 && m_shutdown)
        m_shutdown();
    // A library that never ran an instance holds no objects of ours and can go.
    if (m_handle && m_funcs.size == 0)
        dlclose(m_handle);
}

QString NpLibrary::name() const
{
    return QFileInfo(m_path).completeBaseName();
}

bool NpLibrary::handles(const QString &mimeType) const
{
    for (const MimeType &type : m_mimeTypes) {
        if (type.name.compare(mimeType, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// "type:extensions:description" entries separated by ';'.
QList<NpLibrary::MimeType> NpLibrary::parseMimeDescription(const QByteArray &description)
{
    QList<MimeType> types;
    // For "application/x-foo:foo, bar:Foo files;" the entry gives the name application/x-foo, the
    // extensions foo and bar, and the description Foo files. The empty entry after the final ';'
    // has no name and is skipped.
    for (const QByteArray &entry : description.split(';')) {
        const QList<QByteArray> fields = entry.split(':');
        const QString name = QString::fromUtf8(fields.value(0)).trimmed();
        if (name.isEmpty())
            continue;
        MimeType type;
        type.name = name;
        for (const QByteArray &extension : fields.value(1).split(',')) {
            if (!extension.trimmed().isEmpty())
                type.extensions.append(QString::fromUtf8(extension.trimmed()));
        }
        type.description = QString::fromUtf8(fields.value(2)).trimmed();
        types.append(type);
    }
    return types;
}

const NPPluginFuncs *NpLibrary::acquire()
{
    if (m_users == 0) {
        NPPluginFuncs funcs = {};
        funcs.size = sizeof(NPPluginFuncs);
        // m_funcs is filled only once both calls succeed. After a failure m_users stays 0 and the
        // table keeps size 0, so a later acquire() tries again.
        if (m_getEntryPoints(&funcs) != NPERR_NO_ERROR) {
            qDebug() << "Plug-in refused its entry points:" << m_path;
            return nullptr;
        }
        if (m_initialize(BrowserFunctions::table(), nullptr) != NPERR_NO_ERROR) {
            qDebug() << "Plug-in failed to initialize:" << m_path;
            return nullptr;
        }
        m_funcs = funcs;
        if (m_funcs.size == 0)
            m_funcs.size = sizeof(NPPluginFuncs);
    }
    ++m_users;
    return &m_funcs;
}

void NpLibrary::release()
{
    if (m_users <= 0)
        return;
    if (--m_users == 0 && m_shutdown)
        m_shutdown();
}
