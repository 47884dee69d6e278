#pragma once
// The page scripts the crawl step machine injects into the crawler browser's main
// frame. Each script reports the next step (crawler/steps.h) through app.updateStep
// (and links through app.setListId) and relies on the jQuery-style `$` the crawler
// window injects at every load end. The element classes and texts they name are the listing site's.
//
// Each script runs in a function of its own, so its variables never touch the page's
// globals of the same names (pages do define tag, nxt and the like).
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

// City page ready (CityLoaded .. CityReady): reports SiteErrorPage on the site's error
// page, else fills the search box with the keyword, clicks search and reports
// SearchSubmitted. The keyword is escaped, so any text (quotes, backslashes, line
// breaks) is searched for literally.
QString search(const QString& keyword);

// ResultsLoaded: SiteErrorPage on the error page; ChooseFilterTag when the last numbered
// pagination item reads "32" (capped list); CollectLinks otherwise.
QString resultSize();

// ChooseFilterTag, first script: removes the map elements.
QString mapRemoval();

// ChooseFilterTag, second script: clicks tag `filterTagIndex` of the second filter bar;
// reports CityFinished (bar has no tags), CollectLinksInTag (tag-empty tag),
// ChoosePopoverTag (tag with sub-tags) or ExpandedGroup (index past the last tag).
QString filterTag(int filterTagIndex);

// ChooseFilterTag on the return from the list of tag-empty tag `filterTagIndex`: when
// the tag still shows tag-empty (a site whose selected tags keep the class), reports
// NextFilterTag; otherwise acts as filterTag (a tag that toggled off when selected is
// clicked again, which turns the filter off).
QString filterTagAfterItsList(int filterTagIndex);

// ChoosePopoverTag: clicks sub-tag `subTagIndex` in the open popover
// (CollectLinksInTag), or reports SubTagsUsedUp.
QString popoverTag(int subTagIndex);

// ExpandedGroup: clicks tag `subTagIndex` of the expanded tag group (CollectLinks), or
// reports SubTagsUsedUp.
QString expandedGroupTag(int subTagIndex);

// CollectLinks / CollectLinksInTag: reports every result title link, then NextPage /
// NextPageInTag.
QString collectLinks();
QString collectLinksInTag();

// NextPage / NextPageInTag: clicks the next-page arrow and reports CollectLinks /
// CollectLinksInTag, or after the last page CityFinished / ChooseFilterTag.
QString nextPage();
QString nextPageInTag();

} // namespace qu::scripts
