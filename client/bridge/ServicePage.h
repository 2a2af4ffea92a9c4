#pragma once

class QUrl;
class QWebFrame;

// The line between the service's own pages and everything else a window may reach. Only a
// document of the service's origin gets the page API, player plug-ins and silent downloads.
namespace ServicePage {

// Whether the document that `frame` shows now comes from the service's origin. The document's
// own origin decides, not the address asked for: a redirect elsewhere, a data: document or a
// sandboxed frame each have an origin of their own.
bool isShownIn(QWebFrame *frame);

// Whether a window may load `url` as its page: web pages and blank ones, never local files,
// inline documents or scripts.
bool mayLoadIntoWindow(const QUrl &url);

} // namespace ServicePage
