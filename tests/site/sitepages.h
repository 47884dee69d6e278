#pragma once
// HTML of the local listing site, built from small templates. Every function returns a
// whole UTF-8 page; the server (testsite.cpp) decides which page a request gets.
#include "sitedata.h"

#include <string>
#include <utility>
#include <vector>

namespace qu::test::site {

// Replaces every "{{name}}" of the template; inserted values are not scanned again.
std::string fill(const std::string& tmpl, const std::vector<std::pair<std::string, std::string>>& vars);

std::string htmlEscape(const std::string& s);
// JSON string body, safe inside <script>: also escapes "<", U+2028 and U+2029.
std::string jsonEscape(const std::string& s);
// As the browser's encodeURIComponent (UTF-8 bytes, upper-case hex).
std::string urlEncode(const std::string& s);
// %XX decoded; "+" stays "+" (paths and our queries never use it for a blank).
std::string urlDecode(const std::string& s);

struct PageContext {
    Hosts hosts;
    bool error = false;   // show the site's error element (too many searches)
    bool frames = false;  // city page embeds a same-origin and a cross-origin frame
    bool assignsApp = false;      // the site's own scripts assign a global `app`
    bool stickyEmptyTags = false; // a selected tag-empty tag keeps tag-empty (see resultsPage)
    bool definesGlobals = false;  // the site's own scripts define tag, xlen, nxt (and app)
};

// City page: search box and button, the site's own script, optional frames.
std::string cityPage(const City& c, const PageContext& ctx);

// One page of a result list for the keyword (the site's error page when ctx.error).
// On the list of a tag-empty tag of the second filter bar, that tag is shown selected:
// "tag active" leading back to the unfiltered list (clicking it again turns the filter
// off), or with ctx.stickyEmptyTags "tag tag-empty active" leading to its own list again.
std::string resultsPage(const SiteData& data, const City& c, const std::string& keyword,
                        const Filter& f, int page, const PageContext& ctx);

// JSON string body with every character beyond ASCII as \uXXXX (surrogate pairs beyond
// the BMP) and "/" as "\/", as some encoders write it.
std::string jsonEscapeAscii(const std::string& s);
// HTML text with every character beyond ASCII as a decimal character reference and the
// apostrophe as a hexadecimal one.
std::string htmlEscapeNumeric(const std::string& s);

// Detail page in the page form (name heading, address and phone lines) or the
// embedded-data form (a script with JSON). noHeading keeps "seller-name" on the page but
// drops the heading the name is taken from.
//
// escapeVariety: pages differ as real ones do (decided by the merchant's id): about half
// of the page-form pages use numeric character references, about half of the embedded
// pages write their JSON in the \u form, and about half write it on one line with the
// city's "name" before the merchant's and "address" as the last key of its object.
// Without it every page escapes only what its syntax needs, data on two lines.
std::string detailPage(const Merchant& m, const City& c, bool noHeading, bool escapeVariety);

std::string homePage(const SiteData& data, const Hosts& h);
std::string framesPage(const Hosts& h);  // frames from this host and from another
std::string framePage(const std::string& name);
std::string blockedPage();   // carries 页面暂时无法访问
std::string shortPage();     // under 60 characters
std::string notFoundPage();
std::string verifyPage();    // a verification page: no search box, no error element
std::string gatewayTimeoutPage();

} // namespace qu::test::site
