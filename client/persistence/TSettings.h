#pragma once

#include <QSettings>

// The client's one settings object: window preferences, saved geometries, the two
// switches the client only reads, and the last-user name kept beside them.
class TSettings : public QSettings
{
    Q_OBJECT

public:
    static TSettings *instance();

    bool alwaysOnTop() const;
    // Announces "alwaysOnTop" through settingChanged() on every call.
    void setAlwaysOnTop(bool on);
    bool autoSize() const;
    void setAutoSize(bool on);
    bool bindTop() const;
    void setBindTop(bool on);
    bool bindBottom() const;
    void setBindBottom(bool on);
    bool bindLeft() const;
    void setBindLeft(bool on);
    bool bindRight() const;
    void setBindRight(bool on);

    // The name the page stores for the last user; null when none is stored.
    QString lastUser() const;
    // Stores the name; an empty name deletes the stored one.
    void setLastUser(const QString &name);

signals:
    void settingChanged(const QString &key);

private:
    TSettings();
};
