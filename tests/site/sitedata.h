#pragma once
// The local listing site's data: cities, merchants, the filter bars and the result lists,
// all derived from a seed so every run serves the same pages. No HTTP here: the server
// (testsite.cpp) renders these lists and the reachable-set computation walks them, so
// the two always agree.
//
// Texts are UTF-8. A merchant's detail path is "deal/<id>" or "shop/<id>"; the link a
// result page shows for it may carry another scheme or a query string (see linkFor).
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace qu::test::site {

// Lists longer than this many pages are cut: later items are not listed at all.
constexpr int kMaxPages = 32;

// One tag of the second filter bar. A tag without sub-tags carries the class tag-empty and
// navigates to its list; one with sub-tags opens a popover whose entry 0 is the whole
// category and entries 1.. are the sub-categories.
struct Category {
    std::string name;
    std::vector<std::string> subs;  // empty: tag-empty
};

enum class LinkForm { Http, Https, HttpQuery };

struct Merchant {
    int city = 0;
    int index = 0;          // position in the city's unfiltered list
    std::string kind;       // "deal" or "shop"
    long id = 0;            // unique over the site
    std::string name, address, phone;  // plain texts (the page escapes them as needed)
    // The merchant's real numbers in the program's form (mobiles as 11 digits, landlines
    // as 0592-12345678, 400-123-4567, extensions after one more "-"), each once, in the
    // order the phone text writes them; the phone text may write them in any form.
    std::vector<std::string> mobiles, landlines;
    bool phoneInWords = false;  // the phone text is words ("暂无电话"), no number
    bool embedded = false;  // detail page in the embedded-data form
    int cat = 1;            // index of its tag in the second bar (>= 1)
    int sub = 0;            // its sub-category (>= 1) when the tag has sub-tags, else 0
    int cat2 = 0;           // a second category (only the category list shows it), 0: none
    int area = 1;           // its district (>= 1)
    LinkForm link = LinkForm::Http;

    std::string path() const { return kind + "/" + std::to_string(id); }
};

struct City {
    std::string code, name, areaCode;
    std::vector<std::string> areas;  // expanded district group; entry 0 is "全部"
    std::vector<Merchant> merchants;
};

// Which list a results page shows; -1 means "not filtered by this".
struct Filter {
    int cat = -1, sub = -1, area = -1;
    bool any() const { return cat >= 0 || area >= 0; }
    std::string query() const;  // "" or "?cat=2&sub=1" / "?area=3"
};

// Host names a link needs: "www.localhost:PORT" and "localhost:PORT".
struct Hosts {
    std::string www, domain;
};

struct ListItem {
    std::string href, title;
};

class SiteData {
public:
    // emptyTagInWalk: the fifth tag of the second bar (index 4) has no sub-tags, so a walk
    // from index 2 meets a tag-empty tag; otherwise only indexes 0 and 1 are tag-empty.
    // moreCities: two more small cities after the four (sanya, dali), for runs that
    // share cities out among several processes; the first four stay as they are.
    // scale: every city has this many times its merchants (a bigger site for long runs).
    SiteData(uint64_t seed, int pageSize, bool emptyTagInWalk, bool moreCities = false, int scale = 1);

    int pageSize() const { return pageSize_; }
    const std::vector<City>& cities() const { return cities_; }
    const City* city(const std::string& code) const;
    const std::vector<Category>& categories() const { return categories_; }
    const Merchant* merchantByPath(const std::string& path) const;  // "deal/123"

    std::vector<const Merchant*> members(const City& c, const Filter& f) const;
    // Pages shown for the list (0 when empty), at most kMaxPages.
    int pageCount(const City& c, const Filter& f) const;
    // Title links of one page, in page order: merchants, repeats and links to other hosts.
    std::vector<ListItem> pageItems(const City& c, const Filter& f, int page, const Hosts& h) const;
    std::string linkFor(const Merchant& m, const Hosts& h) const;

    // Site-relative detail paths a rule-following walk of the city collects.
    std::set<std::string> reachable(const City& c, const Hosts& h) const;

private:
    void buildCity(int index, const char* code, const char* name, const char* areaCode,
                   std::vector<std::string> areas, int merchantCount);

    uint64_t seed_;
    int pageSize_;
    int scale_ = 1;
    std::vector<Category> categories_;
    std::vector<City> cities_;
};

// The crawler's intake rule for one reported link: trimmed, the first "http://www/" and then
// the first "https://www/" removed; "" when nothing is left or the rest names another
// host (contains "http").
std::string siteRelative(const std::string& link, const std::string& www);

uint64_t mix(uint64_t x);  // splitmix64 step: deterministic on every platform

} // namespace qu::test::site
