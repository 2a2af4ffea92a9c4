#pragma once

#include "NpLibrary.h"

#include <QString>

#include <memory>
#include <vector>

// The NPAPI libraries of one directory, found once. The program's own directory is where
// the client looks: the plug-in and the libraries it needs lie beside the program.
class PluginLibraries
{
public:
    explicit PluginLibraries(const QString &directory);
    PluginLibraries(const PluginLibraries &) = delete;
    PluginLibraries &operator=(const PluginLibraries &) = delete;

    // The libraries beside the program; never destroyed while the program runs.
    static PluginLibraries &instance();

    QString directory() const { return m_directory; }
    const std::vector<std::unique_ptr<NpLibrary>> &libraries() const { return m_libraries; }
    NpLibrary *libraryFor(const QString &mimeType) const;

private:
    QString m_directory;
    std::vector<std::unique_ptr<NpLibrary>> m_libraries;
};
