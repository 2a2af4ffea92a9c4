#include "PluginInstance.h"

#include "BrowserFunctions.h"
#include "NpLibrary.h"
#include "NpVariantCodec.h"
#include "PluginActivity.h"
#include "PluginScriptObject.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QX11Info>

#include <vector>

namespace {

// The page's window object as the plug-in sees it: a handle without behaviour of its own;
// NPN_Evaluate runs scripts in the instance's frame whatever object it is given.
NPClass windowClass = {NP_CLASS_STRUCT_VERSION_3,
                       nullptr,
                       nullptr,
                       nullptr,
                       nullptr,
                       nullptr,
                       nullptr,
                       nullptr,
                       nullptr,
                       nullptr,
                       nullptr,
                       nullptr,
                       nullptr};

QHash<NPP, PluginInstance *> &liveInstances()
{
    static QHash<NPP, PluginInstance *> instances;
    return instances;
}

// A JavaScript string literal of `text`.
QString scriptLiteral(const QString &text)
{
    QString literal =
        QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    literal = literal.mid(1, literal.size() - 2);
    literal.replace(QChar(0x2028), QLatin1String("\\u2028"));
    literal.replace(QChar(0x2029), QLatin1String("\\u2029"));
    return literal;
}

QString scriptList(const QStringList &names)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact));
}

struct EndedInstance
{
    NpLibrary *library;
    const NPPluginFuncs *funcs;
    std::unique_ptr<NPP_t> npp;
    NPObject *scriptable;
};

void endInstance(EndedInstance &ended)
{
    if (ended.funcs->destroy && ended.npp->pdata) {
        NPSavedData *saved = nullptr;
        ended.funcs->destroy(ended.npp.get(), &saved);
    }
    // The page's reference goes after the plug-in's, as in a browser.
    BrowserFunctions::releaseObject(ended.scriptable);
    ended.library->release();
}

int nextSerial()
{
    static int serial = 0;
    return ++serial;
}

} // namespace

PluginInstance::PluginInstance(NpLibrary *library, const QString &mimeType,
                               const QStringList &argumentNames, const QStringList &argumentValues,
                               QWidget *parent)
    : QWidget(parent), m_library(library), m_npp(std::make_unique<NPP_t>()),
      m_mimeType(mimeType.toLatin1()), m_names(argumentNames), m_values(argumentValues)
{
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    m_npp->pdata = nullptr;
    m_npp->ndata = this;
    for (int i = 0; i < argumentNames.size(); ++i) {
        m_argumentNames.append(argumentNames.at(i).toUtf8());
        m_argumentValues.append(argumentValues.value(i).toUtf8());
    }
    m_hostName = QStringLiteral("__teloraPluginHost%1").arg(nextSerial());
    emit PluginActivity::instance()->instanceCreated(this);
}

PluginInstance::~PluginInstance()
{
    emit PluginActivity::instance()->instanceEnding(this);
    if (!isLive())
        return;
    liveInstances().remove(m_npp.get());
    auto ended = std::make_shared<EndedInstance>(
        EndedInstance{m_library, m_funcs, std::move(m_npp), m_scriptable});
    m_funcs = nullptr;
    if (m_callDepth == 0) {
        endInstance(*ended);
        return;
    }
    // The plug-in is still on the stack (a page callback removed its element): it is
    // destroyed once it has returned.
    QTimer::singleShot(0, [ended] { endInstance(*ended); });
}

void PluginInstance::setElement(const QWebElement &element)
{
    m_element = element;
    m_frame = element.webFrame();
}

PluginInstance *PluginInstance::fromNpp(NPP npp)
{
    return liveInstances().value(npp, nullptr);
}

bool PluginInstance::start()
{
    m_funcs = m_library->acquire();
    if (!m_funcs || !m_funcs->newp) {
        if (m_funcs)
            m_library->release();
        m_funcs = nullptr;
        return false;
    }
    liveInstances().insert(m_npp.get(), this);
    std::vector<char *> names;
    std::vector<char *> values;
    for (int i = 0; i < m_argumentNames.size(); ++i) {
        names.push_back(m_argumentNames[i].data());
        values.push_back(m_argumentValues[i].data());
    }
    m_starting = true;
    ++m_callDepth;
    const NPError error =
        m_funcs->newp(m_mimeType.data(), m_npp.get(), NP_EMBED, int16_t(names.size()), names.data(),
                      values.data(), nullptr);
    --m_callDepth;
    m_starting = false;
    if (error != NPERR_NO_ERROR) {
        liveInstances().remove(m_npp.get());
        m_library->release();
        m_funcs = nullptr;
        return false;
    }
    if (NPObject *object = scriptableObject()) {
        readNamesOf(object);
        bindElement();
    }
    sendWindow();
    return true;
}

NPError PluginInstance::browserValue(NPNVariable variable, void *value)
{
    switch (variable) {
    case NPNVWindowNPObject:
        if (!m_frame)
            return NPERR_GENERIC_ERROR;
        *static_cast<NPObject **>(value) = BrowserFunctions::createObject(npp(), &windowClass);
        return NPERR_NO_ERROR;
    case NPNVxDisplay:
        if (!QX11Info::isPlatformX11())
            return NPERR_GENERIC_ERROR;
        *static_cast<void **>(value) = QX11Info::display();
        return NPERR_NO_ERROR;
    case NPNVjavascriptEnabledBool:
        *static_cast<NPBool *>(value) = true;
        return NPERR_NO_ERROR;
    default:
        return NPERR_GENERIC_ERROR;
    }
}

bool PluginInstance::evaluate(const QString &script, NPVariant *result)
{
    if (result) {
        result->type = NPVariantType_Void;
        result->value.objectValue = nullptr;
    }
    if (!m_frame)
        return false;
    emit PluginActivity::instance()->scriptEvaluated(this, script);
    // Global code, as a browser runs it; failures are reported, not thrown.
    const QString wrapped = QStringLiteral("(function () { %1"
                                           " try { return stringify(enc((0, eval)(%2))); }"
                                           " catch (e) { return ''; } })()")
                                .arg(NpVariantCodec::scriptHelpers(), scriptLiteral(script));
    QPointer<PluginInstance> self(this);
    ++m_callDepth;
    const QString text = m_frame->evaluateJavaScript(wrapped).toString();
    if (!self)
        return !text.isEmpty();
    --m_callDepth;
    if (text.isEmpty())
        return false;
    if (result && !NpVariantCodec::decodeValue(text.toUtf8(), result))
        result->type = NPVariantType_Void;
    return true;
}

void PluginInstance::objectCreated(NPObject *object)
{
    // The plug-in builds its scriptable object while NPP_New runs and may call the page
    // before it returns; the page then finds the element's functions already there.
    if (object->_class == &windowClass || !m_starting || m_bound)
        return;
    readNamesOf(object);
    bindElement();
}

QString PluginInstance::invokeMethod(const QByteArray &name, const QByteArray &encodedArguments)
{
    NPObject *object = isLive() ? scriptableObject() : nullptr;
    if (!object || !object->_class || !object->_class->invoke)
        return NpVariantCodec::encodeError(QStringLiteral("plug-in is not running"));
    const NPIdentifier identifier = BrowserFunctions::stringIdentifier(name);
    QVector<NPVariant> arguments;
    if (!NpVariantCodec::decodeArguments(encodedArguments, &arguments))
        return NpVariantCodec::encodeError(QStringLiteral("unreadable arguments"));
    NPVariant result;
    result.type = NPVariantType_Void;
    result.value.objectValue = nullptr;
    QPointer<PluginInstance> self(this);
    ++m_callDepth;
    const bool ok = object->_class->invoke(object, identifier, arguments.constData(),
                                           uint32_t(arguments.size()), &result);
    if (self)
        --m_callDepth;
    if (self)
        emit PluginActivity::instance()->methodInvoked(this, name, encodedArguments);
    NpVariantCodec::release(arguments);
    const QString text =
        ok ? NpVariantCodec::encodeResult(result)
           : NpVariantCodec::encodeError(
                 QStringLiteral("Error calling method %1").arg(QString::fromUtf8(name)));
    if (ok)
        BrowserFunctions::releaseVariantValue(&result);
    return text;
}

QString PluginInstance::readProperty(const QByteArray &name)
{
    NPObject *object = isLive() ? scriptableObject() : nullptr;
    if (!object || !object->_class || !object->_class->getProperty)
        return NpVariantCodec::encodeError(QStringLiteral("plug-in is not running"));
    NPVariant result;
    result.type = NPVariantType_Void;
    result.value.objectValue = nullptr;
    if (!object->_class->getProperty(object, BrowserFunctions::stringIdentifier(name), &result))
        return NpVariantCodec::encodeError(
            QStringLiteral("Error reading property %1").arg(QString::fromUtf8(name)));
    const QString text = NpVariantCodec::encodeResult(result);
    BrowserFunctions::releaseVariantValue(&result);
    return text;
}

// The inherited slots and properties (deleteLater, close, geometry, ...) reach the widget
// behind the engine's back; the engine and the host call them directly, never through here.
int PluginInstance::qt_metacall(QMetaObject::Call call, int id, void **arguments)
{
    if (call == QMetaObject::InvokeMetaMethod || call == QMetaObject::WriteProperty ||
        call == QMetaObject::ResetProperty)
        return -1;
    return QWidget::qt_metacall(call, id, arguments);
}

void PluginInstance::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    sendWindow();
}

void PluginInstance::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    sendWindow();
}

void PluginInstance::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    sendWindow();
}

// The plug-in's window: this widget's X window, placed relative to the top-level window. The
// native window is made only once the engine has placed the widget in its view, so that its
// id stays the same from then on.
void PluginInstance::sendWindow()
{
    if (!isLive() || !m_funcs->setwindow || !parentWidget() || !m_npp->pdata)
        return;
    NPWindow window = {};
    window.window = reinterpret_cast<void *>(quintptr(winId()));
    const QPoint position = mapTo(this->window(), QPoint(0, 0));
    window.x = position.x();
    window.y = position.y();
    window.width = uint32_t(qMax(0, width()));
    window.height = uint32_t(qMax(0, height()));
    window.clipRect.right = uint16_t(qMin(width(), 0xFFFF));
    window.clipRect.bottom = uint16_t(qMin(height(), 0xFFFF));
    window.type = NPWindowTypeWindow;
    if (window.window == m_window.window && window.x == m_window.x && window.y == m_window.y &&
        window.width == m_window.width && window.height == m_window.height)
        return;
    m_window = window;
    ++m_callDepth;
    m_funcs->setwindow(m_npp.get(), &m_window);
    --m_callDepth;
}

NPObject *PluginInstance::scriptableObject()
{
    if (m_scriptable || !isLive() || !m_funcs->getvalue || !m_npp->pdata)
        return m_scriptable;
    NPObject *object = nullptr;
    if (m_funcs->getvalue(m_npp.get(), NPPVpluginScriptableNPObject, &object) == NPERR_NO_ERROR)
        m_scriptable = object;
    return m_scriptable;
}

// The class cannot list its names; every name the plug-in interned is a candidate.
void PluginInstance::readNamesOf(NPObject *object)
{
    NPClass *aClass = object ? object->_class : nullptr;
    if (!aClass)
        return;
    m_methods.clear();
    m_properties.clear();
    for (NPIdentifier identifier : BrowserFunctions::stringIdentifiers()) {
        const QString name = QString::fromUtf8(BrowserFunctions::identifierName(identifier));
        if (aClass->hasMethod && aClass->hasMethod(object, identifier))
            m_methods.append(name);
        if (aClass->hasProperty && aClass->hasProperty(object, identifier))
            m_properties.append(name);
    }
}

void PluginInstance::bindElement()
{
    if (m_bound || !m_frame || m_element.isNull())
        return;
    m_bound = true;
    m_frame->addToJavaScriptWindowObject(m_hostName, new PluginScriptObject(this));
    const QString script =
        QStringLiteral("(function (host, methods, properties) { %1"
                       " var element = this;"
                       " function encodeAll(list) {"
                       "   var out = [];"
                       "   for (var i = 0; i < list.length; ++i) out.push(enc(list[i]));"
                       "   return stringify(out);"
                       " }"
                       " methods.forEach(function (name) {"
                       "   element[name] = function () {"
                       "     return dec(host.invokeMethod(name, encodeAll(arguments)));"
                       "   };"
                       " });"
                       " properties.forEach(function (name) {"
                       "   Object.defineProperty(element, name, {configurable: true,"
                       "     get: function () { return dec(host.readProperty(name)); }});"
                       " });"
                       "}).call(this, window.%2, %3, %4);"
                       // Only the element's functions keep the host object.
                       "delete window.%2;")
            .arg(NpVariantCodec::scriptHelpers(), m_hostName, scriptList(m_methods),
                 scriptList(m_properties));
    ++m_callDepth;
    m_element.evaluateJavaScript(script);
    --m_callDepth;
}
