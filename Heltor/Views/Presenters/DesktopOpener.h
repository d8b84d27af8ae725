#pragma once

class QUrl;

namespace heltor {

// Opens a web address or a folder in the desktop's application for it: xdg-open, started as
// every child of ours is (`startDetachedProcess`, so it and what it opens begin with the default
// signal dispositions), or Qt's own opener where no xdg-open is installed. False when it could
// not be started (logged).
bool openOnDesktop(const QUrl& url);

}  // namespace heltor
