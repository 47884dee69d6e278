#pragma once
// Intake of one detail-page link reported by a page script (app.setListId). Works on
// qu::crawlState() and qu::site(); main thread only.
//
// The link is trimmed (characters <= U+0020), the first "http://" + SiteHost + "/" and
// then the first "https://" + SiteHost + "/" are removed, and what is left is the path
// below the site root. It is dropped when empty (the home page) or when it still
// contains "http" (another host, a city sub-domain, or "http" in path or query), and
// when it is already in DetailSeenList (DetailQueue is not searched). Otherwise it is
// appended to DetailQueue (with the current city name and keyword) and to
// DetailSeenList, both created on first need.
#include <QString>

namespace qu {

// True when the message counts as handled: stored, a duplicate, or a blank link.
// False for the home page and for links that still contain "http".
bool takeDetailLink(const QString& link);

} // namespace qu
