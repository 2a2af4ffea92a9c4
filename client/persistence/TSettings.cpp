#include "TSettings.h"

#include "PrivateFile.h"
#include "UserRegistry.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

namespace Key {
const QString alwaysOnTop = QStringLiteral("ALWAYS_ON_TOP");
const QString autoSize = QStringLiteral("AUTO_SIZE");
const QString bindTop = QStringLiteral("BIND_TOP");
const QString bindBottom = QStringLiteral("BIND_BOTTOM");
const QString bindLeft = QStringLiteral("BIND_LEFT");
const QString bindRight = QStringLiteral("BIND_RIGHT");
const QString mainGeometry = QStringLiteral("main-geometry");
const QString watchServer = QStringLiteral("WATCH_SERVER");
const QString developerExtras = QStringLiteral("WebKitDeveloperExtras");
} // namespace Key

const char lastUserKey[] = "Software\\Telora Inc.";
const char lastUserValue[] = "val1";

const QString &edgeKey(TSettings::Edge edge)
{
    switch (edge) {
    case TSettings::Edge::Top:
        return Key::bindTop;
    case TSettings::Edge::Bottom:
        return Key::bindBottom;
    case TSettings::Edge::Left:
        return Key::bindLeft;
    case TSettings::Edge::Right:
        break;
    }
    return Key::bindRight;
}

} // namespace

// Destroyed with the program's static objects, which writes anything still pending.
TSettings *TSettings::instance()
{
    static TSettings settings;
    return &settings;
}

TSettings::TSettings() : store(QStringLiteral("Telora"), QStringLiteral("TeloraWDP"))
{
    // The toolkit writes settings back from the event loop, which has stopped by the
    // time the program ends.
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &TSettings::sync);
    // The settings name the user's service and pages: theirs alone, also when an older
    // client left them open to others.
    platform::makePrivateFolder(QFileInfo(store.fileName()).absolutePath());
    platform::tightenFileIfPresent(store.fileName());
    platform::RegistryKey::makeHivePrivate();
}

// The toolkit writes the file through a temporary one that takes the mode of the file it
// replaces, and a new file gets the umask's. A private empty file in place before the first
// value makes every write private from its first byte.
void TSettings::put(const QString &key, const QVariant &value)
{
    platform::ensurePrivateFile(store.fileName());
    store.setValue(key, value);
}

void TSettings::sync()
{
    store.sync();
}

bool TSettings::alwaysOnTop() const
{
    return store.value(Key::alwaysOnTop, false).toBool();
}

void TSettings::setAlwaysOnTop(bool on)
{
    put(Key::alwaysOnTop, on);
    emit settingChanged(QStringLiteral("alwaysOnTop"));
}

bool TSettings::autoSize() const
{
    return store.value(Key::autoSize, true).toBool();
}

void TSettings::setAutoSize(bool on)
{
    put(Key::autoSize, on);
}

bool TSettings::isBoundTo(Edge edge) const
{
    return store.value(edgeKey(edge), false).toBool();
}

void TSettings::setBoundTo(Edge edge, bool on)
{
    put(edgeKey(edge), on);
}

QByteArray TSettings::mainGeometry() const
{
    return store.value(Key::mainGeometry).toByteArray();
}

void TSettings::setMainGeometry(const QByteArray &geometry)
{
    put(Key::mainGeometry, geometry);
}

bool TSettings::isOwnKey(const QString &name)
{
    static const QStringList ownKeys = {Key::alwaysOnTop,  Key::autoSize,    Key::bindTop,
                                        Key::bindBottom,   Key::bindLeft,    Key::bindRight,
                                        Key::mainGeometry, Key::watchServer, Key::developerExtras};
    return ownKeys.contains(name);
}

QByteArray TSettings::namedGeometry(const QString &name) const
{
    if (name.isEmpty() || isOwnKey(name))
        return QByteArray();
    return store.value(name).toByteArray();
}

void TSettings::setNamedGeometry(const QString &name, const QByteArray &geometry)
{
    if (name.isEmpty() || isOwnKey(name))
        return;
    put(name, geometry);
}

std::optional<QString> TSettings::watchServer() const
{
    if (!store.contains(Key::watchServer))
        return std::nullopt;
    return store.value(Key::watchServer).toString();
}

bool TSettings::developerExtras() const
{
    return store.value(Key::developerExtras, false).toBool();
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
