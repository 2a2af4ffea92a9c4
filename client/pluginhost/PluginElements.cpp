#include "PluginElements.h"

#include <QPointer>
#include <QWebFrame>
#include <QWebPage>

namespace {

bool hasParameter(const QWebElement &object, const QString &name, const QString &value)
{
    for (const QWebElement &parameter : object.findAll(QStringLiteral("param"))) {
        if (parameter.attribute(QStringLiteral("name")).compare(name, Qt::CaseInsensitive) == 0 &&
            parameter.attribute(QStringLiteral("value")) == value)
            return true;
    }
    return false;
}

} // namespace

namespace PluginElements {

bool carries(const QWebElement &element, const QStringList &argumentNames,
             const QStringList &argumentValues)
{
    const bool isObject =
        element.tagName().compare(QLatin1String("object"), Qt::CaseInsensitive) == 0;
    for (int i = 0; i < argumentNames.size(); ++i) {
        const QString &name = argumentNames.at(i);
        const QString value = argumentValues.value(i);
        if (element.hasAttribute(name) && element.attribute(name) == value)
            continue;
        if (!isObject)
            return false;
        // An object's parameters come from its param children; the engine also passes its
        // data address as "src" for plug-ins that know only that name.
        if (hasParameter(element, name, value))
            continue;
        if (name.compare(QLatin1String("src"), Qt::CaseInsensitive) == 0 &&
            element.attribute(QStringLiteral("data")) == value)
            continue;
        return false;
    }
    return true;
}

QList<QWebElement> carrying(QWebPage *page, const QStringList &argumentNames,
                            const QStringList &argumentValues, const FrameFilter &accepts)
{
    QList<QWebElement> found;
    if (!page)
        return found;
    // Walking the frame tree and the documents runs no script, so the frames stay as listed.
    QList<QWebFrame *> frames{page->mainFrame()};
    for (int i = 0; i < frames.size(); ++i) {
        QWebFrame *frame = frames.at(i);
        frames.append(frame->childFrames());
        if (accepts && !accepts(frame))
            continue;
        for (const QWebElement &element :
             frame->findAllElements(QStringLiteral("embed, object")).toList()) {
            if (carries(element, argumentNames, argumentValues))
                found.append(element);
        }
    }
    return found;
}

} // namespace PluginElements
