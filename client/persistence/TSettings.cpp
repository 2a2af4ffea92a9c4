#include "TSettings.h"

#include "UserRegistry.h"

namespace {

const char lastUserKey[] = "Software\\Telora Inc.";
const char lastUserValue[] = "val1";

} // namespace

TSettings *TSettings::instance()
{
    static TSettings *settings = new TSettings;
    return settings;
}

TSettings::TSettings() : QSettings(QStringLiteral("Telora"), QStringLiteral("TeloraWDP")) {}

bool TSettings::alwaysOnTop() const
{
    return value(QStringLiteral("ALWAYS_ON_TOP"), false).toBool();
}

void TSettings::setAlwaysOnTop(bool on)
{
    setValue(QStringLiteral("ALWAYS_ON_TOP"), on);
    emit settingChanged(QStringLiteral("alwaysOnTop"));
}

bool TSettings::autoSize() const
{
    return value(QStringLiteral("AUTO_SIZE"), true).toBool();
}

void TSettings::setAutoSize(bool on)
{
    setValue(QStringLiteral("AUTO_SIZE"), on);
}

bool TSettings::bindTop() const
{
    return value(QStringLiteral("BIND_TOP"), false).toBool();
}

void TSettings::setBindTop(bool on)
{
    setValue(QStringLiteral("BIND_TOP"), on);
}

bool TSettings::bindBottom() const
{
    return value(QStringLiteral("BIND_BOTTOM"), false).toBool();
}

void TSettings::setBindBottom(bool on)
{
    setValue(QStringLiteral("BIND_BOTTOM"), on);
}

bool TSettings::bindLeft() const
{
    return value(QStringLiteral("BIND_LEFT"), false).toBool();
}

void TSettings::setBindLeft(bool on)
{
    setValue(QStringLiteral("BIND_LEFT"), on);
}

bool TSettings::bindRight() const
{
    return value(QStringLiteral("BIND_RIGHT"), false).toBool();
}

void TSettings::setBindRight(bool on)
{
    setValue(QStringLiteral("BIND_RIGHT"), on);
}

QString TSettings::lastUser() const
{
    const platform::RegistryKey key = platform::RegistryKey::open(QLatin1String(lastUserKey));
    if (!key.isValid())
        return QString();
    quint32 type = 0;
    QByteArray data;
    // The stored text ends with one UTF-16 NUL; a value of 2 bytes or less holds no text.
    if (!key.queryValue(QLatin1String(lastUserValue), &type, &data) || data.size() <= 2)
        return QString();
    data.chop(2);
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(data.constData()),
                              data.size() / 2);
}

void TSettings::setLastUser(const QString &name)
{
    platform::RegistryKey key = platform::RegistryKey::create(QLatin1String(lastUserKey));
    if (!key.isValid())
        return;
    if (name.isEmpty()) {
        key.deleteValue(QLatin1String(lastUserValue));
        return;
    }
    // UTF-16 in the machine's byte order with its terminating NUL, as a REG_SZ holds it.
    QByteArray data(reinterpret_cast<const char *>(name.utf16()), (name.size() + 1) * 2);
    key.setValue(QLatin1String(lastUserValue), platform::RegistryKey::String, data);
}
