#include "UserRegistry.h"

#include "PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtEndian>

namespace platform {

namespace {

// Size of the type word in front of a value's bytes.
constexpr int typeSize = 4;

// A key or value name must stay inside its folder: no separators, no dot names.
bool isSafeName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// Maps "Software\\Telora Inc." to "<hive>/Software/Telora Inc."; empty when a part of
// the sub key is not a usable folder name.
QString keyFolder(const QString &subKey)
{
    const QStringList parts = subKey.split(QLatin1Char('\\'));
    for (const QString &part : parts) {
        if (!isSafeName(part))
            return QString();
    }
    return RegistryKey::hiveRoot() + QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

// The key's folder and the stand-in's folder above it, all private; false on failure.
bool makeKeyFolder(const QString &folder)
{
    return makePrivateFolder(RegistryKey::registryFolder()) && makePrivateFolder(folder);
}

} // namespace

QString RegistryKey::registryFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/telora-registry");
}

QString RegistryKey::hiveRoot()
{
    return registryFolder() + QStringLiteral("/HKEY_CURRENT_USER");
}

bool RegistryKey::makeHivePrivate()
{
    return tightenFolderIfPresent(registryFolder());
}

RegistryKey RegistryKey::open(const QString &subKey)
{
    const QString folder = keyFolder(subKey);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return RegistryKey(QString());
    return RegistryKey(folder);
}

RegistryKey RegistryKey::create(const QString &subKey)
{
    const QString folder = keyFolder(subKey);
    if (folder.isEmpty() || !makeKeyFolder(folder))
        return RegistryKey(QString());
    return RegistryKey(folder);
}

QString RegistryKey::valuePath(const QString &name) const
{
    if (!isValid() || !isSafeName(name))
        return QString();
    return m_path + QLatin1Char('/') + name;
}

bool RegistryKey::queryValue(const QString &name, quint32 *type, QByteArray *data) const
{
    const QString path = valuePath(name);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray contents = file.readAll();
    // Without a whole type word the file is not a value.
    if (contents.size() < typeSize)
        return false;
    if (type)
        *type = qFromLittleEndian<quint32>(contents.constData());
    if (data)
        *data = contents.mid(typeSize);
    return true;
}

bool RegistryKey::setValue(const QString &name, quint32 type, const QByteArray &data)
{
    const QString path = valuePath(name);
    if (path.isEmpty() || !makeKeyFolder(m_path))
        return false;
    char typeWord[typeSize];
    qToLittleEndian(type, typeWord);
    // Written beside the old value and renamed over it, so a reader never sees half a value
    // and a full disk leaves the old one.
    return replaceFilePrivately(path, QByteArray(typeWord, typeSize) + data);
}

bool RegistryKey::deleteValue(const QString &name)
{
    const QString path = valuePath(name);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    return QFile::remove(path);
}

} // namespace platform
