#pragma once

#include "npapi/NpApi.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <initializer_list>
#include <set>
#include <utility>

class QWidget;

// The browser side of the plug-in interface, as a test drives it: the browser functions
// (objects, identifiers, memory, the page's window object, script evaluation recorded instead
// of run) and the loaded npteloraplugin.so with its entry points.
class FakeBrowser
{
public:
    static FakeBrowser &instance();

    // The plug-in library, loaded once per process.
    NPPluginFuncs pluginFuncs = {};
    NP_GetEntryPointsFunc getEntryPoints = nullptr;
    NP_InitializeFunc initialize = nullptr;
    NP_ShutdownFunc shutdown = nullptr;
    NP_GetMIMEDescriptionFunc mimeDescription = nullptr;
    NPNetscapeFuncs browserFuncs = {};

    // Faults to show.
    bool failCreateObject = false;
    bool noWindowObject = false;
    bool failEvaluate = false;

    // Called with each script the plug-in evaluates, after it is recorded and before the
    // evaluation returns: a page that calls back into the plug-in from its callback.
    std::function<void(const QString &script)> onEvaluate;

    // What the plug-in did.
    QStringList scripts;
    std::set<NPObject *> liveObjects;
    int outstandingAllocations = 0;
    NPObject windowObject = {};

    NPIdentifier identifier(const char *name);
    QString identifierName(NPIdentifier identifier) const;
    void resetRecords();
    // Scripts evaluated so far that begin with `prefix`.
    QStringList scriptsStartingWith(const QString &prefix) const;

private:
    FakeBrowser();
    void loadPlugin();
};

// One plug-in instance created through the plug-in's NPP_New.
class TestInstance
{
public:
    using Attribute = std::pair<QByteArray, QByteArray>;

    // Attributes in document order.
    TestInstance(std::initializer_list<Attribute> attributes, uint16_t mode = NP_EMBED);
    explicit TestInstance(const QVector<Attribute> &attributes, uint16_t mode = NP_EMBED);
    ~TestInstance();
    Q_DISABLE_COPY(TestInstance)

    NPError newResult() const { return m_newResult; }
    NPP npp() { return &m_npp; }

    // The scriptable object (retained for the caller, who releases it).
    NPObject *scriptable();
    bool invoke(const char *method, const QVector<NPVariant> &args = {},
                NPVariant *result = nullptr);
    int volume();
    NPError setWindow(QWidget *widget, uint32_t width, uint32_t height,
                      NPWindowType type = NPWindowTypeWindow);
    NPError destroy();

private:
    NPP_t m_npp = {};
    NPError m_newResult = NPERR_GENERIC_ERROR;
    bool m_destroyed = false;
};

NPVariant intVariant(int32_t value);
NPVariant doubleVariant(double value);
NPVariant boolVariant(bool value);
NPVariant nullVariant();
NPVariant voidVariant();
// The variant points into `text`, which must outlive it.
NPVariant stringVariant(const QByteArray &text);
