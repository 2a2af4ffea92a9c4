#pragma once

#include <QObject>
#include <QSettings>

#include <optional>

// The client's one settings store: window preferences, saved geometries, the two
// switches the client only reads, and the last-user name kept beside them. Everything
// set here is on disk by the time the program has ended, in a file (and folder) that only
// the user may read.
class TSettings : public QObject
{
    Q_OBJECT

public:
    enum class Edge { Top, Bottom, Left, Right };

    static TSettings *instance();

    bool alwaysOnTop() const;
    // Announces "alwaysOnTop" through settingChanged() on every call.
    void setAlwaysOnTop(bool on);
    bool autoSize() const;
    void setAutoSize(bool on);

    // Whether the window was last snapped to that edge of the work area.
    bool isBoundTo(Edge edge) const;
    void setBoundTo(Edge edge, bool on);
    bool bindTop() const { return isBoundTo(Edge::Top); }
    void setBindTop(bool on) { setBoundTo(Edge::Top, on); }
    bool bindBottom() const { return isBoundTo(Edge::Bottom); }
    void setBindBottom(bool on) { setBoundTo(Edge::Bottom, on); }
    bool bindLeft() const { return isBoundTo(Edge::Left); }
    void setBindLeft(bool on) { setBoundTo(Edge::Left, on); }
    bool bindRight() const { return isBoundTo(Edge::Right); }
    void setBindRight(bool on) { setBoundTo(Edge::Right, on); }

    QByteArray mainGeometry() const;
    void setMainGeometry(const QByteArray &geometry);
    // Geometries saved under names that pages choose; a name that is one of the
    // client's own keys is never read or written here.
    QByteArray namedGeometry(const QString &name) const;
    void setNamedGeometry(const QString &name, const QByteArray &geometry);
    static bool isOwnKey(const QString &name);

    // Read-only switches: the stored service host (present even when empty), and
    // whether the web engine's developer extras are on.
    std::optional<QString> watchServer() const;
    bool developerExtras() const;

    // The name the page stores for the last user; null when none is stored.
    QString lastUser() const;
    // Stores the name; an empty name deletes the stored one.
    void setLastUser(const QString &name);

    // Writes what was set so far; also done when the application quits.
    void sync();
    QString fileName() const { return store.fileName(); }

signals:
    void settingChanged(const QString &key);

private:
    TSettings();
    void put(const QString &key, const QVariant &value);

    QSettings store;
};
