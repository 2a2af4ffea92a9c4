#pragma once

#include "npapi/NpApi.h"

#include <QByteArray>
#include <QVariant>
#include <QVariantList>
#include <QWidget>

#include <optional>

// One slot per count of arguments, from none to eight, so that the plug-in gets as many as the
// page passed: the engine picks the overload of that count, and drops what is beyond eight.
#define TELORA_SCRIPT_METHOD(name)                                                                 \
    QVariant name()                                                                                \
    {                                                                                              \
        return answer(#name, {});                                                                  \
    }                                                                                              \
    QVariant name(const QVariant &a)                                                               \
    {                                                                                              \
        return answer(#name, {a});                                                                 \
    }                                                                                              \
    QVariant name(const QVariant &a, const QVariant &b)                                            \
    {                                                                                              \
        return answer(#name, {a, b});                                                              \
    }                                                                                              \
    QVariant name(const QVariant &a, const QVariant &b, const QVariant &c)                         \
    {                                                                                              \
        return answer(#name, {a, b, c});                                                           \
    }                                                                                              \
    QVariant name(const QVariant &a, const QVariant &b, const QVariant &c, const QVariant &d)      \
    {                                                                                              \
        return answer(#name, {a, b, c, d});                                                        \
    }                                                                                              \
    QVariant name(const QVariant &a, const QVariant &b, const QVariant &c, const QVariant &d,      \
                  const QVariant &e)                                                               \
    {                                                                                              \
        return answer(#name, {a, b, c, d, e});                                                     \
    }                                                                                              \
    QVariant name(const QVariant &a, const QVariant &b, const QVariant &c, const QVariant &d,      \
                  const QVariant &e, const QVariant &f)                                            \
    {                                                                                              \
        return answer(#name, {a, b, c, d, e, f});                                                  \
    }                                                                                              \
    QVariant name(const QVariant &a, const QVariant &b, const QVariant &c, const QVariant &d,      \
                  const QVariant &e, const QVariant &f, const QVariant &g)                         \
    {                                                                                              \
        return answer(#name, {a, b, c, d, e, f, g});                                               \
    }                                                                                              \
    QVariant name(const QVariant &a, const QVariant &b, const QVariant &c, const QVariant &d,      \
                  const QVariant &e, const QVariant &f, const QVariant &g, const QVariant &h)      \
    {                                                                                              \
        return answer(#name, {a, b, c, d, e, f, g, h});                                            \
    }

// The plug-in's scriptable methods and its "version" property as the page finds them on the
// embed element.
//
// The engine gives the page the widget of an embed element as the element's script object, and
// finds a widget's callables through its meta-object. The host serves one plug-in, whose
// methods are known, so they are slots of this class and "version" a read-only property: they
// are there as soon as the engine has the widget, and a page's load handler can call them. Each
// forwards to the plug-in's scriptable object through callFromScript and readFromScript.
class ScriptInterface : public QWidget
{
    Q_OBJECT
    // The instance's serial number, by which the host finds the element's frame.
    Q_PROPERTY(QVariant __teloraPluginInstance READ identity)
    Q_PROPERTY(QVariant version READ version)

public:
    static constexpr const char *identityProperty = "__teloraPluginInstance";

    // JavaScript values as the engine hands them to a slot, and back. The engine gives null
    // and undefined alike as an invalid variant; both become void. Numbers become doubles.
    static NPVariant toNPVariant(const QVariant &value);
    static QVariant toVariant(const NPVariant &value);
    // Results that have no variant and reach the page as undefined: void, and objects, which
    // this host does not hand to pages. Null is an invalid variant, which the page sees as null.
    static bool seenAsUndefined(const NPVariant &value)
    {
        return value.type == NPVariantType_Void || value.type == NPVariantType_Object;
    }

    // What a slot returns for a call that went unanswered (a void result, or a failure). The
    // engine has no value for undefined: the widget's qt_metacall reports such a call as not
    // handled, which the engine gives the page as undefined.
    struct Unanswered
    {
    };
    static bool isUnanswered(const QVariant &result);

public slots:
    TELORA_SCRIPT_METHOD(getPluginVersion)
    TELORA_SCRIPT_METHOD(setCname)
    TELORA_SCRIPT_METHOD(setVolume)
    TELORA_SCRIPT_METHOD(getVolume)
    TELORA_SCRIPT_METHOD(showPlayer)
    TELORA_SCRIPT_METHOD(hidePlayer)
    TELORA_SCRIPT_METHOD(start)
    TELORA_SCRIPT_METHOD(stop)
    TELORA_SCRIPT_METHOD(enterFullscreen)
    TELORA_SCRIPT_METHOD(exitFullscreen)
    TELORA_SCRIPT_METHOD(hideControls)

protected:
    explicit ScriptInterface(QWidget *parent) : QWidget(parent) {}

    // A page's call of the plug-in's method `name`; no value when the call goes unanswered.
    virtual std::optional<QVariant> callFromScript(const QByteArray &name,
                                                   const QVariantList &arguments) = 0;
    virtual QVariant readFromScript(const QByteArray &name) = 0;
    virtual QVariant identity() const = 0;

private:
    QVariant answer(const QByteArray &name, const QVariantList &arguments);
    QVariant version() { return readFromScript("version"); }
};

#undef TELORA_SCRIPT_METHOD

Q_DECLARE_METATYPE(ScriptInterface::Unanswered)
