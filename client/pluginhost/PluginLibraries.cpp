#include "PluginLibraries.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// An installed program finds its plug-ins in the package's private folder, at a fixed place
// relative to the program; in the build tree they lie beside the program.
QString programPluginDirectory()
{
    const QDir program(QCoreApplication::applicationDirPath());
    const QString installed =
        QDir::cleanPath(program.filePath(QStringLiteral(TELORA_PKGLIBDIR_FROM_PROGRAM)));
    return QFileInfo(installed).isDir() ? installed : program.path();
}

} // namespace

PluginLibraries::PluginLibraries(const QString &directory) : m_directory(directory)
{
    const QDir dir(directory);
    const QStringList files =
        dir.entryList({QStringLiteral("*.so")}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QString &file : files) {
        if (std::unique_ptr<NpLibrary> library = NpLibrary::open(dir.filePath(file)))
            m_libraries.push_back(std::move(library));
    }
}

PluginLibraries &PluginLibraries::instance()
{
    // Left alive at exit: plug-in code may still be reachable from objects of other libraries.
    static auto *libraries = new PluginLibraries(programPluginDirectory());
    return *libraries;
}

NpLibrary *PluginLibraries::libraryFor(const QString &mimeType) const
{
    for (const auto &library : m_libraries) {
        if (library->handles(mimeType))
            return library.get();
    }
    return nullptr;
}
