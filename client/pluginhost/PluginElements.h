#pragma once

#include <QList>
#include <QStringList>
#include <QWebElement>

#include <functional>

class QWebFrame;
class QWebPage;

// Whether the page that a frame shows now may hold plug-ins and hear from them.
using FrameFilter = std::function<bool(QWebFrame *frame)>;

// The embed and object elements of a page that may be the one the engine is making a plug-in
// for, found through the document alone: no script runs, so no page can change the answer
// while it is made. The engine hands a plug-in its element's attributes (and an object's
// parameters) as they stand at that moment, so the element is among those that carry all of
// them. Frames that `accepts` refuses are left out.
namespace PluginElements {

QList<QWebElement> carrying(QWebPage *page, const QStringList &argumentNames,
                            const QStringList &argumentValues, const FrameFilter &accepts);

// Whether `element` carries every name and value, as an attribute or as a parameter child
// of an object element.
bool carries(const QWebElement &element, const QStringList &argumentNames,
             const QStringList &argumentValues);

} // namespace PluginElements
