#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// A small stand-in for the current user's registry hive. Each key is a folder under
// the XDG config home ("telora-registry/HKEY_CURRENT_USER/<sub key>"); each value is a
// file in it that holds the value's type as a 32-bit little-endian number followed by
// the value's raw bytes, so sizes and terminators behave as they do in a registry.
// Like the user's part of a registry, it is readable by that user alone.
class RegistryKey
{
public:
    enum ValueType : quint32 { None = 0, String = 1 /* REG_SZ */, Binary = 3 };

    // Opens an existing key below HKEY_CURRENT_USER ("Software\\Telora Inc." style,
    // backslash separated). Returns an invalid key when it does not exist.
    static RegistryKey open(const QString &subKey);
    // Opens the key, creating it and its parents when missing.
    static RegistryKey create(const QString &subKey);

    bool isValid() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }

    // Reads a value's type and bytes; false when the value is missing or unreadable.
    bool queryValue(const QString &name, quint32 *type, QByteArray *data) const;
    // Replaces the value atomically; false on failure.
    bool setValue(const QString &name, quint32 type, const QByteArray &data);
    // Removes the value; the key stays. False when there was nothing to remove.
    bool deleteValue(const QString &name);

    // The folder that holds the whole hive (tests point it elsewhere through XDG_CONFIG_HOME).
    static QString hiveRoot();
    // The stand-in's own folder above the hive ("telora-registry"). It and every key are
    // private to the user (mode 0700), values 0600.
    static QString registryFolder();
    // Tightens the stand-in's folder to 0700 when it is there and open to others.
    static bool makeHivePrivate();

private:
    explicit RegistryKey(const QString &path) : m_path(path) {}
    QString valuePath(const QString &name) const;

    QString m_path;
};

} // namespace platform
