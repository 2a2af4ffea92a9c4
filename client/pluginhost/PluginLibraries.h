#pragma once

#include "NpLibrary.h"

#include <QString>

#include <memory>
#include <vector>

// The NPAPI libraries of one directory, found once. The client looks in the program's own
// directory, where the build puts the plug-in and the libraries it needs, or, once installed,
// in the package's private folder (lib/<multiarch>/telora beside the program's bin).
class PluginLibraries
{
public:
    explicit PluginLibraries(const QString &directory);
    PluginLibraries(const PluginLibraries &) = delete;
    PluginLibraries &operator=(const PluginLibraries &) = delete;

    // The program's plug-in libraries; never destroyed while the program runs.
    static PluginLibraries &instance();

    QString directory() const { return m_directory; }
    const std::vector<std::unique_ptr<NpLibrary>> &libraries() const { return m_libraries; }
    NpLibrary *libraryFor(const QString &mimeType) const;

private:
    QString m_directory;
    std::vector<std::unique_ptr<NpLibrary>> m_libraries;
};
