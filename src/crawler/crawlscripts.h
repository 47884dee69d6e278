#pragma once
// The page scripts the crawl step machine injects into the crawler browser's main
// frame. Each script reports the next step through app.updateStep (and links through
// app.setListId) and relies on the jQuery-style `$` the crawler window injects at
// every load end. The element classes and texts they name are the listing site's.
//
// The texts are fixed; only the keyword and the tag indexes vary. A script that finds
// nothing to act on reports nothing, so the step machine runs it again next tick.
#include <QString>

namespace qu::scripts {

// Escapes text for use inside a double-quoted JavaScript string literal: backslash,
// double quote, line breaks (CR, LF, U+2028, U+2029) and other control characters,
// and "</" as "<\/" so an embedded "</script>" cannot end a surrounding script
// element. Text without any of these comes back unchanged.
QString jsStringContent(const QString& text);

// Steps -1/0/1: reports 14 on the site's error page, else fills the search box with
// the keyword, clicks search and reports 2. The keyword is escaped, so any text
// (quotes, backslashes, line breaks) is searched for literally.
QString search(const QString& keyword);

// Step 10: 14 on the error page; 11 when the last numbered pagination item reads
// "32" (capped list); 3 otherwise.
QString resultSize();

// Step 11, first script: removes the map elements.
QString mapRemoval();

// Step 11, second script: clicks tag `filterTagIndex` of the second filter bar;
// reports 16 (bar has no tags), 33 (tag-empty tag), 12 (tag with sub-tags) or 5
// (index past the last tag).
QString filterTag(int filterTagIndex);

// Step 12: clicks sub-tag `subTagIndex` in the open popover (33), or reports 13.
QString popoverTag(int subTagIndex);

// Step 5: clicks tag `subTagIndex` of the expanded tag group (3), or reports 13.
QString expandedGroupTag(int subTagIndex);

// Step 3 / step 33: reports every result title link, then 4 / 44.
QString collectLinks();
QString collectLinksInTag();

// Step 4 / step 44: clicks the next-page arrow and reports 3 / 33, or after the last
// page reports 16 / 11.
QString nextPage();
QString nextPageInTag();

} // namespace qu::scripts
