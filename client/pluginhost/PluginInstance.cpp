#include "PluginInstance.h"

#include "BrowserFunctions.h"
#include "NpLibrary.h"
#include "NpVariantCodec.h"
#include "PluginActivity.h"
#include "ScriptInterface.h"

#include <QDebug>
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

void releaseAll(QVector<NPVariant> &variants)
{
    for (NPVariant &variant : variants)
        BrowserFunctions::releaseVariantValue(&variant);
}

} // namespace

PluginInstance::PluginInstance(NpLibrary *library, const QString &mimeType,
                               const QStringList &argumentNames, const QStringList &argumentValues,
                               QList<QWebElement> candidates, FrameFilter accepts, QWidget *parent)
    : ScriptInterface(parent), m_library(library), m_npp(std::make_unique<NPP_t>()),
      m_mimeType(mimeType.toLatin1()), m_names(argumentNames), m_values(argumentValues),
      m_candidates(std::move(candidates)), m_accepts(std::move(accepts)), m_serial(nextSerial())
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

PluginInstance *PluginInstance::fromNpp(NPP npp)
{
    return liveInstances().value(npp, nullptr);
}

bool PluginInstance::startPlugin()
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
        m_deferredScripts.clear();
        return false;
    }
    sendWindow();
    return true;
}

NPError PluginInstance::browserValue(NPNVariable variable, void *value)
{
    switch (variable) {
    case NPNVWindowNPObject:
        // While the plug-in starts, its scripts wait (and the frame is found) until the engine
        // has the widget.
        if (!m_starting && !frame())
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
    // A script must not touch the page while the engine builds the element's widget (the
    // element would ask the engine for that very widget again): it runs once the engine has it,
    // and later ones keep their order behind it. Its result is then void.
    if (m_starting || !m_deferredScripts.isEmpty()) {
        if (m_deferredScripts.isEmpty())
            QTimer::singleShot(0, this, [this] { runDeferredScripts(); });
        m_deferredScripts.append(script);
        return true;
    }
    return runScript(script, result);
}

void PluginInstance::runDeferredScripts()
{
    QPointer<PluginInstance> self(this);
    while (self && !m_deferredScripts.isEmpty()) {
        const QString script = m_deferredScripts.first();
        runScript(script, nullptr);
        if (self)
            m_deferredScripts.removeFirst();
    }
}

bool PluginInstance::runScript(const QString &script, NPVariant *result)
{
    QWebFrame *scriptFrame = frame();
    if (!scriptFrame)
        return false;
    emit PluginActivity::instance()->scriptEvaluated(this, script);
    // Global code, as a browser runs it; failures are reported, not thrown.
    const QString wrapped = QStringLiteral("(function () { %1"
                                           " try { return stringify(enc((0, eval)(%2))); }"
                                           " catch (e) { return ''; } })()")
                                .arg(NpVariantCodec::scriptHelpers(), scriptLiteral(script));
    QPointer<PluginInstance> self(this);
    ++m_callDepth;
    const QString text = scriptFrame->evaluateJavaScript(wrapped).toString();
    if (!self)
        return !text.isEmpty();
    --m_callDepth;
    if (text.isEmpty())
        return false;
    if (result && !NpVariantCodec::decodeValue(text.toUtf8(), result))
        result->type = NPVariantType_Void;
    return true;
}

QWebFrame *PluginInstance::frame()
{
    if (m_element.isNull() && !m_starting)
        findElement();
    QWebFrame *current = m_element.webFrame();
    return current && (!m_accepts || m_accepts(current)) ? current : nullptr;
}

// The element is the candidate whose script object is this widget: it answers with this
// instance's serial number, which only the widget itself serves. Attributes would not do: pages
// change them right after inserting the element. Each candidate is asked in its own frame as it
// is at that moment, and only in frames the filter passes, so no other page's script runs and a
// frame that a script removes is simply not found.
void PluginInstance::findElement()
{
    if (!isLive())
        return;
    const QString isThisInstance = QStringLiteral("this.%1 === %2")
                                       .arg(QLatin1String(ScriptInterface::identityProperty))
                                       .arg(m_serial);
    const QList<QWebElement> candidates = m_candidates;
    QPointer<PluginInstance> self(this);
    for (QWebElement candidate : candidates) {
        QWebFrame *owner = candidate.webFrame();
        if (!owner || (m_accepts && !m_accepts(owner)))
            continue;
        const bool found = candidate.evaluateJavaScript(isThisInstance).toBool();
        if (!self)
            return;
        if (found) {
            m_element = candidate;
            m_candidates.clear();
            return;
        }
    }
}

bool PluginInstance::invoke(const QByteArray &name, const QVector<NPVariant> &arguments,
                            NPVariant *result)
{
    NPObject *object = isLive() ? scriptableObject() : nullptr;
    if (!object || !object->_class || !object->_class->invoke)
        return false;
    // An instance whose element is not (or no longer) in a page that may use it answers no
    // calls: its callbacks would have nowhere to go.
    QPointer<PluginInstance> self(this);
    if (!frame() || !self) {
        if (self)
            qDebug() << "Plug-in call refused: the element is in no page that may use it:" << name;
        return false;
    }
    ++m_callDepth;
    const bool ok =
        object->_class->invoke(object, BrowserFunctions::stringIdentifier(name),
                               arguments.constData(), uint32_t(arguments.size()), result);
    if (self)
        --m_callDepth;
    if (self)
        PluginActivity::instance()->reportInvoked(this, name, arguments);
    return ok;
}

QVariant PluginInstance::invokeMethod(const QByteArray &name, const QVariantList &arguments,
                                      bool *ok)
{
    QVector<NPVariant> npArguments;
    for (const QVariant &argument : arguments)
        npArguments.append(toNPVariant(argument));
    NPVariant result;
    result.type = NPVariantType_Void;
    result.value.objectValue = nullptr;
    const bool invoked = invoke(name, npArguments, &result);
    releaseAll(npArguments);
    if (ok)
        *ok = invoked;
    if (!invoked)
        return QVariant();
    const QVariant value = toVariant(result);
    BrowserFunctions::releaseVariantValue(&result);
    return value;
}

QVariant PluginInstance::readProperty(const QByteArray &name, bool *ok)
{
    NPObject *object = isLive() ? scriptableObject() : nullptr;
    NPVariant result;
    result.type = NPVariantType_Void;
    result.value.objectValue = nullptr;
    const bool read =
        object && object->_class && object->_class->getProperty &&
        object->_class->getProperty(object, BrowserFunctions::stringIdentifier(name), &result);
    if (ok)
        *ok = read;
    if (!read)
        return QVariant();
    const QVariant value = toVariant(result);
    BrowserFunctions::releaseVariantValue(&result);
    return value;
}

// The engine calls the plug-in's methods and reads its properties through here. What the
// widget inherits (deleteLater, close, geometry, ...) is refused to scripts: the engine and the
// host call those directly, never through here.
int PluginInstance::qt_metacall(QMetaObject::Call call, int id, void **arguments)
{
    switch (call) {
    case QMetaObject::InvokeMetaMethod:
        if (id < QWidget::staticMetaObject.methodCount())
            return -1;
        break;
    case QMetaObject::WriteProperty:
    case QMetaObject::ResetProperty:
        return -1;
    default:
        break;
    }
    const int rest = ScriptInterface::qt_metacall(call, id, arguments);
    // The page may have removed the element meanwhile: only the call's own result is read.
    // A call the engine sees as not handled (a non-negative result) gives the page undefined.
    if (call == QMetaObject::InvokeMetaMethod && arguments[0] &&
        isUnanswered(*static_cast<QVariant *>(arguments[0]))) {
        *static_cast<QVariant *>(arguments[0]) = QVariant();
        return id;
    }
    return rest;
}

// Arguments as the engine converted them; the result as the page sees it.
std::optional<QVariant> PluginInstance::callFromScript(const QByteArray &name,
                                                       const QVariantList &arguments)
{
    QVector<NPVariant> npArguments;
    for (const QVariant &argument : arguments)
        npArguments.append(toNPVariant(argument));
    NPVariant result;
    result.type = NPVariantType_Void;
    result.value.objectValue = nullptr;
    const bool ok = invoke(name, npArguments, &result);
    releaseAll(npArguments);
    if (!ok)
        return std::nullopt;
    std::optional<QVariant> answer;
    if (!seenAsUndefined(result))
        answer = toVariant(result);
    BrowserFunctions::releaseVariantValue(&result);
    return answer;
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
