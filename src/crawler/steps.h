#pragma once
// The crawl's step codes. The page scripts report them as decimal text through
// app.updateStep, so every value below is also a number that leaves the program: keep
// each number, and add a new step with a number no script uses yet. The crawl state
// holds any signed 32-bit value a page reports; values without a name do nothing.
//
// A city runs: CityLoading -> (load ends) -> CityReady -> SearchSubmitted ->
// ResultsLoaded, then either the plain list (CollectLinks <-> NextPage) or, when the
// list is capped, the filter-tag walk (ChooseFilterTag, ChoosePopoverTag,
// CollectLinksInTag <-> NextPageInTag, SubTagsUsedUp, ExpandedGroup), and finally
// CityFinished. SiteErrorPage and Recover get a blocked city back on its feet.
// NextFilterTag moves the walk past a tag-empty tag whose list is done.
#include <QString>
#include <QtGlobal>

namespace qu {

enum class Step : qint32 {
    // City page requested (crawl start, city hand-over, reload): nothing to do until a
    // load end. Each frame load end raises the step by one, up to CityReady.
    CityLoading = -2,
    // The three steps at which the city page is ready and the search script runs:
    // one, two and three or more frame load ends after CityLoading.
    CityLoaded = -1,
    CityLoadedTwice = 0,  // also where a retry after the site's error page starts
    CityReady = 1,        // load ends stop raising the step here
    SearchSubmitted = 2,  // search clicked; the result page's load end makes it ResultsLoaded
    CollectLinks = 3,     // report every result link of the page
    NextPage = 4,         // click the next-page arrow, or CityFinished after the last page
    ExpandedGroup = 5,    // filter tags used up: walk the expanded tag group
    ResultsLoaded = 10,   // first result page: decide between the plain list and the tag walk
    ChooseFilterTag = 11,   // click the current tag of the second filter bar
    ChoosePopoverTag = 12,  // click the current sub-tag of the open popover
    SubTagsUsedUp = 13,     // next filter tag through a city reload, or the city ends
    SiteErrorPage = 14,     // the site shows its error element: clear cookies, reload
    Recover = 15,           // switch the browser's proxy, reload with a fresh cookie jar
    CityFinished = 16,      // nothing to do; hand-over once the detail queue is empty
    // A tag-empty tag's list is done and the tag still shows tag-empty: the walk moves
    // on to the next tag of the bar on the page shown.
    NextFilterTag = 17,
    CollectLinksInTag = 33,  // as CollectLinks, inside a filter tag
    NextPageInTag = 44,      // as NextPage, inside a filter tag; back to ChooseFilterTag at the end
};

// The number a step is reported and traced as.
constexpr qint32 stepCode(Step s) { return static_cast<qint32>(s); }
constexpr Step stepFromCode(qint32 code) { return static_cast<Step>(code); }

// Steps -1, 0 and 1: the city page is ready for the search.
constexpr bool isCityReady(Step s) { return s >= Step::CityLoaded && s <= Step::CityReady; }

// A step code as page scripts write it: optional sign and decimal digits, nothing else,
// within the signed 32-bit range. Throws std::runtime_error ("'<text>' is not a valid
// integer value") for anything else.
Step parseStepCode(const QString& text);

// The script statement that reports `s`: app.updateStep("<code>"). Inline, so the
// site's page scripts (sites/) use it without linking the crawler.
inline QString reportStep(Step s)
{
    return QStringLiteral("app.updateStep(\"%1\")").arg(stepCode(s));
}

} // namespace qu
