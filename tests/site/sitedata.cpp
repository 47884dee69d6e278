/*
 * Builds the listing site's data from a seed: cities of generated merchants with names, addresses
 * and telephone texts, and the paged, filtered lists that link to them. The SiteData constructor
 * fills the categories and then calls buildCity once per city, each city drawing from its own Rng
 * seeded through mix, so the same seed, page size and scale give the same merchants on every run.
 * members, pageCount and pageItems turn a city and a Filter into pages of list links. reachable
 * collects every on-site link those pages expose, walking the category and area filters when the
 * unfiltered list reaches kMaxPages. siteRelative maps a list link back to its path on the www
 * host.
 */
#include "sitedata.h"

#include <algorithm>

namespace qu::test::site {

// Spreads every input bit over the output with two xor-shift-multiply rounds; Rng and buildCity
// use it to turn closely related seeds into unrelated ones.
uint64_t mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

namespace {

// A small deterministic generator (std distributions differ between libraries).
struct Rng {
    uint64_t state;
    // Adds a fixed odd step to state and mixes the result, so the sequence depends only on the
    // starting state and never on the standard library's distributions.
    uint64_t next() { return mix(state += 0x632BE59BD9B4E019ull); }
    // Returns 0 without drawing when n is 1 or less, so such calls leave the state as it was;
    // otherwise a value in [0, n) taken by modulo.
    int below(int n) { return n <= 1 ? 0 : int(next() % uint64_t(n)); }
    std::string digits(int count)
    {
        std::string s;
        for (int i = 0; i < count; ++i)
            s += char('0' + below(10));
        return s;
    }
};

// Some names need escaping in HTML and JSON: quotes, an apostrophe, a character beyond
// the BMP (a surrogate pair in JSON's \u form).
const char* const kPrefixes[] = {"老王", "张记", "小李", "阿强's", "福满楼", "金鼎", "好运来",
                                 "悦享", "鑫源", "\"味道\"", "川味", "江南", "东来顺", "𠮷野家"};
const char* const kRoads[] = {"中山路", "人民路", "解放路", "建设路", "和平街", "长安街",
                              "滨海大道", "文化路", "新华路", "朝阳路"};

// An 11-digit mobile: "1", one of five second digits, then nine random digits, e.g. "13812345678".
std::string mobile(Rng& r)
{
    static const char kSecond[] = {'3', '5', '7', '8', '9'};
    return std::string("1") + kSecond[r.below(5)] + r.digits(9);
}

// Digits, parentheses, "+", "-" and blanks in their full-width forms (UTF-8).
std::string fullWidth(const std::string& ascii)
{
    // Each digit maps to the full-width block through its third byte: '5' becomes EF BC 95 (0x90 +
    // 5). Any character without a case passes through unchanged.
    std::string out;
    for (const char c : ascii) {
        if (c >= '0' && c <= '9')
            out += std::string("\xEF\xBC") + char(0x90 + (c - '0'));
        else if (c == '(')
            out += "\xEF\xBC\x88";
        else if (c == ')')
            out += "\xEF\xBC\x89";
        else if (c == '+')
            out += "\xEF\xBC\x8B";
        else if (c == '-')
            out += "\xEF\xBC\x8D";
        else if (c == ' ')
            out += "\xE3\x80\x80";
        else
            out += c;
    }
    return out;
}

// A mobile in one of the forms merchants write it in.
std::string writeMobile(const std::string& m, int form)
{
    // Expects the 11-digit form that mobile() makes: "13812345678" gives "138-1234-5678".
    const std::string grouped = m.substr(0, 3) + "-" + m.substr(3, 4) + "-" + m.substr(7);
    // Only the last digit of form counts, and 0, 8 and 9 fall to the plain number. With forms
    // drawn by below(10), three mobiles in ten are written unchanged.
    switch (form % 10) {
    case 1: return grouped;
    case 2: return m.substr(0, 3) + " " + m.substr(3, 4) + " " + m.substr(7);
    case 3: return "+86 " + m;
    case 4: return "0086-" + m;
    case 5: return "86-" + m;
    case 6: return fullWidth(m);
    case 7: return fullWidth("+86 " + grouped);
    default: return m;
    }
}

// A telephone text as the page shows it, next to the numbers it should yield: mobiles as plain 11
// digits, landlines as "area-number". inWords marks a text that says in words that there is no
// number.
struct PhoneText {
    std::string text;
    std::vector<std::string> mobiles, landlines;
    bool inWords = false;
};

// A landline (or a 400 number) in one of the forms merchants write it in; `real` gets
// its form as the program keeps it.
std::string writeLandline(const std::string& area, const std::string& number, Rng& style, std::string& real)
{
    // real is set before the switch and only cases 5 and 6 change it, so every other written form
    // maps back to "area-number".
    real = area + "-" + number;
    // below(8) has no case 0 or 7, so both of them take the default "(area)number" form.
    switch (style.below(8)) {
    case 1: return "\xEF\xBC\x88" + area + "\xEF\xBC\x89" + number;  // full-width parentheses
    case 2: return area + "-" + number;
    case 3: return area + " " + number;
    case 4: return fullWidth("(" + area + ")" + number);
    // With area 010, number 12345678 and ext 345 the text is "010-12345678转345" and real becomes
    // "010-12345678-345".
    case 5: {
        const std::string ext = std::to_string(100 + style.below(900));
        real += "-" + ext;
        return area + "-" + number + "\xE8\xBD\xAC" + ext;  // 转
    }
    case 6: {
        // Seven digits from style make a 400 number that ignores area and number. It is written
        // either run together as "400" plus the digits, or exactly as real, "400-xxx-xxxx".
        const std::string d = std::to_string(100 + style.below(900)) + std::to_string(1000 + style.below(9000));
        real = "400-" + d.substr(0, 3) + "-" + d.substr(3);
        return style.below(2) ? "400" + d : real;
    }
    default: return "(" + area + ")" + number;
    }
}

// The telephone texts detail pages carry, from plain mobiles to landlines and no number.
// `r` decides the kind and the digits, `style` only the way they are written.
PhoneText phoneText(Rng& r, Rng& style, const std::string& area)
{
    // The drawn index picks the kind from this table. 0 appears four times, so a single mobile
    // (the default case) comes up in 4 draws of 12, and every other kind in 1 of 12.
    static const int kKinds[] = {0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0};
    PhoneText p;
    std::string landline;
    // Draws on style never advance r, so the forms chosen cannot change the kinds and digits of
    // this merchant or of the merchants after it.
    switch (kKinds[r.below(12)]) {
    case 1: {
        const std::string a = mobile(r), b = mobile(r);
        p.text = writeMobile(a, style.below(10)) + "，" + writeMobile(b, style.below(10));
        p.mobiles = {a, b};
        break;
    }
    case 2: {
        const std::string a = mobile(r), b = mobile(r);
        p.text = writeMobile(a, style.below(10)) + "/" + writeMobile(b, style.below(10));
        p.mobiles = {a, b};
        break;
    }
    case 3:
        p.text = writeLandline(area, r.digits(8), style, landline);
        p.landlines = {landline};
        break;
    // The landline is kept exactly as written, so landlines holds the same "area-digits" text that
    // begins the page text.
    case 4: {
        p.text = area + "-" + r.digits(8);
        p.landlines = {p.text};
        const std::string m = mobile(r);
        p.text += " " + writeMobile(m, style.below(10));
        p.mobiles = {m};
        break;
    }
    case 5: {
        const std::string m = mobile(r);
        p.text = "电话：" + writeMobile(m, style.below(10));
        p.mobiles = {m};
        break;
    }
    // No telephone text at all: text and both lists stay empty and inWords stays false.
    case 6: break;
    case 7:
        // Both lists stay empty here too, as in case 6; inWords is the only thing that tells the
        // two apart.
        p.text = "暂无电话";
        p.inWords = true;
        break;
    case 8: {
        const std::string number = r.digits(8);
        const std::string m = mobile(r);
        p.text = "（" + area + "）" + number + "，" + writeMobile(m, style.below(10));
        p.landlines = {area + "-" + number};
        p.mobiles = {m};
        break;
    }
    default: {
        const std::string m = mobile(r);
        p.text = writeMobile(m, style.below(10));
        // One mobile in six is written a second time in another drawn form, but mobiles still
        // holds it once.
        if (style.below(6) == 0)  // written twice, in two forms
            p.text += " " + writeMobile(m, style.below(10));
        p.mobiles = {m};
        break;
    }
    }
    return p;
}

} // namespace

// Only one filter goes into the query, tried in this order: cat with sub, then cat, then area. For
// example {2, 1, -1} gives "?cat=2&sub=1", and all negative values give an empty string.
std::string Filter::query() const
{
    if (cat >= 0 && sub >= 0)
        return "?cat=" + std::to_string(cat) + "&sub=" + std::to_string(sub);
    if (cat >= 0)
        return "?cat=" + std::to_string(cat);
    if (area >= 0)
        return "?area=" + std::to_string(area);
    return "";
}

// pageSize and scale are raised to at least 1, so the divisions in pageCount and the merchant
// counts below never see zero.
SiteData::SiteData(uint64_t seed, int pageSize, bool emptyTagInWalk, bool moreCities, int scale)
    : seed_(seed), pageSize_(std::max(1, pageSize)), scale_(std::max(1, scale))
{
    // Categories 0 and 1 have no sub-tags. In each of the others, subs[0] is the category's own
    // all-entry, and buildCity draws sub indices only from 1 upwards.
    categories_ = {
        {"全部", {}},
        {"热门", {}},
        {"美食", {"全部美食", "火锅", "自助餐", "小吃快餐"}},
        {"休闲娱乐", {"全部休闲娱乐", "KTV", "足疗按摩"}},
        {"丽人", {"全部丽人", "美发", "美甲"}},
        {"生活服务", {"全部生活服务", "家政", "维修", "开锁"}},
    };
    // Clearing index 4 leaves its merchants with sub 0, and reachable then collects that category
    // by itself rather than by sub.
    if (emptyTagInWalk)
        categories_[4].subs.clear();

    // Pages of the unfiltered list: capped (needs the filter walk), about ten, three, one.
    const auto count = [this](int pages) { return ((pages - 1) * pageSize_ + std::max(1, 2 * pageSize_ / 3)) * scale_; };
    // count(pages) leaves the last page about two-thirds full. At page size 15 and scale 1,
    // count(40) is 39*15 + 10 = 595 merchants on 40 pages, and count(1) is 10 merchants on one
    // page; scale multiplies the whole count.
    buildCity(0, "bj", "北京", "010", {"全部", "朝阳区", "海淀区", "东城区", "西城区", "丰台区", "通州区"}, count(40));
    buildCity(1, "xm", "厦门", "0592", {"全部", "思明区", "湖里区", "集美区", "海沧区"}, count(10));
    buildCity(2, "zhoushan", "舟山", "0580", {"全部", "定海区", "普陀区"}, count(3));
    buildCity(3, "lijiang", "丽江", "0888", {"全部", "古城区", "玉龙县"}, count(1));
    // The extra cities take indices 4 and 5, and each city's generator is seeded from its own
    // index, so turning them on leaves the first four cities' merchants unchanged.
    if (moreCities) {
        buildCity(4, "sanya", "三亚", "0898", {"全部", "吉阳区", "天涯区", "海棠区"}, count(4));
        buildCity(5, "dali", "大理", "0872", {"全部", "大理市", "洱源县"}, count(2));
    }
}

void SiteData::buildCity(int index, const char* code, const char* name, const char* areaCode,
                         std::vector<std::string> areas, int merchantCount)
{
    City c{code, name, areaCode, std::move(areas), {}};
    Rng r{mix(seed_ ^ (uint64_t(index + 1) << 40))};
    const int catCount = int(categories_.size());
    for (int k = 0; k < merchantCount; ++k) {
        Merchant m;
        m.city = index;
        m.index = k;
        // One merchant in three is a shop; the rest are deals.
        m.kind = r.below(3) == 0 ? "shop" : "deal";
        // The id carries city and position: merchant 3 of city 1 at scale 1 gets 1100300 plus a
        // draw below 100, so ids rise with k inside a city.
        m.id = 1000000 + long(index) * 100000 * scale_ + long(k) * 100 + r.below(100);
        // One merchant in ten goes into category 1; the rest spread over categories 2 and up,
        // never into 0.
        m.cat = r.below(10) == 0 ? 1 : 2 + r.below(catCount - 2);
        const auto& subs = categories_[size_t(m.cat)].subs;
        // sub is drawn from 1 to subs.size()-1, skipping the all-entry at 0, and is 0 where the
        // category has no subs.
        m.sub = subs.empty() ? 0 : 1 + r.below(int(subs.size()) - 1);
        // One merchant in eight gets a second category. A draw equal to cat is dropped, so cat2 is
        // either 0 or different from cat.
        m.cat2 = r.below(8) == 0 ? 2 + r.below(catCount - 2) : 0;
        if (m.cat2 == m.cat)
            m.cat2 = 0;
        // Areas start at 1, because areas[0] is the city's "全部" entry.
        m.area = 1 + r.below(int(c.areas.size()) - 1);
        const int linkRoll = r.below(10);
        // One roll of ten decides the link form: 0 gives Https, 1 gives HttpQuery, and the other
        // eight give plain Http.
        m.link = linkRoll == 0 ? LinkForm::Https : linkRoll == 1 ? LinkForm::HttpQuery : LinkForm::Http;
        m.embedded = r.below(5) < 2;

        // The core of the name is the sub-tag's name, or the category name with 馆 where sub is 0.
        const std::string core = m.sub > 0 ? subs[size_t(m.sub)] : categories_[size_t(m.cat)].name + "馆";
        const std::string road = kRoads[r.below(10)];
        // One name in 25 takes the prefix with "&", which needs escaping in HTML. Only the chosen
        // branch draws from r.
        const std::string prefix = r.below(25) == 0 ? "张记&李记" : kPrefixes[r.below(14)];
        m.name = prefix + core + "(" + road + "店)";
        m.address = c.areas[size_t(m.area)] + road + std::to_string(1 + r.below(300)) + "号";
        // Every fourth id adds a landmark with quotes and a slash to the address.
        if (m.id % 4 == 0)
            m.address += "(近\"万达\"/地铁1号口)";
        // Seeded by id, the way the phone text is written follows the merchant's id, not its place
        // in r's sequence.
        Rng style{mix(seed_ ^ uint64_t(m.id) ^ 0x5157A7E5ull)};
        // phoneText runs for every merchant, even when the text below replaces its result, so r
        // advances the same way for all of them.
        PhoneText phone = phoneText(r, style, c.areaCode);
        // Every 13th merchant shares the previous one's number (a chain, a franchise).
        if (k % 13 == 12 && !c.merchants.back().phone.empty()) {
            // k is at least 12 here, so back() exists. When the previous merchant has no phone
            // text, this merchant keeps its own.
            const Merchant& prev = c.merchants.back();
            phone = PhoneText{prev.phone, prev.mobiles, prev.landlines, prev.phoneInWords};
        }
        m.phone = phone.text;
        m.mobiles = phone.mobiles;
        m.landlines = phone.landlines;
        m.phoneInWords = phone.inWords;
        c.merchants.push_back(std::move(m));
    }
    cities_.push_back(std::move(c));
}

// Linear search by code; returns nullptr for an unknown code.
const City* SiteData::city(const std::string& code) const
{
    for (const auto& c : cities_)
        if (c.code == code)
            return &c;
    return nullptr;
}

// Searches the cities in order and returns the first merchant whose path() matches, or nullptr.
const Merchant* SiteData::merchantByPath(const std::string& path) const
{
    for (const auto& c : cities_)
        for (const auto& m : c.merchants)
            if (m.path() == path)
                return &m;
    return nullptr;
}

// A filter value of 0 or less counts as unset. cat and sub together must both match; cat alone
// matches cat or cat2; area alone matches area. With nothing set, every merchant is in.
std::vector<const Merchant*> SiteData::members(const City& c, const Filter& f) const
{
    std::vector<const Merchant*> out;
    for (const auto& m : c.merchants) {
        bool in = true;
        if (f.cat > 0 && f.sub > 0)
            in = m.cat == f.cat && m.sub == f.sub;
        else if (f.cat > 0)
            in = m.cat == f.cat || m.cat2 == f.cat;
        else if (f.area > 0)
            in = m.area == f.area;
        if (in)
            out.push_back(&m);
    }
    return out;
}

int SiteData::pageCount(const City& c, const Filter& f) const
{
    const int n = int(members(c, f).size());
    // Rounds up, then caps at kMaxPages: 595 members at 15 per page make 40 pages before the cap,
    // and an empty list makes 0.
    return std::min(kMaxPages, (n + pageSize_ - 1) / pageSize_);
}

std::string SiteData::linkFor(const Merchant& m, const Hosts& h) const
{
    // All three forms point at the www host, so siteRelative maps each of them back to path().
    switch (m.link) {
    case LinkForm::Https: return "https://" + h.www + "/" + m.path();
    case LinkForm::HttpQuery: return "http://" + h.www + "/" + m.path() + "?source=list";
    default: return "http://" + h.www + "/" + m.path();
    }
}

std::vector<ListItem> SiteData::pageItems(const City& c, const Filter& f, int page, const Hosts& h) const
{
    const auto mem = members(c, f);
    std::vector<ListItem> items;
    // This also covers an empty member list, whose page count is 0, so mem[start] below always
    // exists.
    if (page < 1 || page > pageCount(c, f))
        return items;
    // For page 4 at 15 per page, start is 45 and end at most 60, and the repeated entry is
    // mem[44]; start - 1 is valid on any page that is a multiple of 4.
    const size_t start = size_t(page - 1) * size_t(pageSize_);
    const size_t end = std::min(mem.size(), start + size_t(pageSize_));
    // Every fourth page repeats the previous page's last entry at its top.
    if (page % 4 == 0)
        items.push_back({linkFor(*mem[start - 1], h), mem[start - 1]->name});
    for (size_t i = start; i < end; ++i)
        items.push_back({linkFor(*mem[i], h), mem[i]->name});
    // One promoted entry per page points at another host.
    const auto& next = cities_[(size_t(mem[start]->city) + 1) % cities_.size()];
    // Odd pages promote a link on the other. host. Even pages promote the next city's host, using
    // the id of the page's first member. Page 3, for example, links to deal/900003.
    ListItem promo = page % 2 == 1
        ? ListItem{"http://other." + h.domain + "/deal/" + std::to_string(900000 + page), "推广：同城优选"}
        : ListItem{"http://" + next.code + "." + h.domain + "/shop/" + std::to_string(mem[start]->id), "推广：" + next.name + "好店"};
    // The promotion goes third, or last when the page has fewer than two items.
    items.insert(items.begin() + long(std::min<size_t>(2, items.size())), promo);
    return items;
}

std::set<std::string> SiteData::reachable(const City& c, const Hosts& h) const
{
    std::set<std::string> out;
    // Only links on the www host are kept, because siteRelative returns an empty string for the
    // promotions on other hosts.
    const auto collect = [&](const Filter& f) {
        for (int p = 1; p <= pageCount(c, f); ++p)
            for (const auto& item : pageItems(c, f, p, h))
                if (auto rel = siteRelative(item.href, h.www); !rel.empty())
                    out.insert(rel);
    };
    // A list below the cap is complete by itself. At the cap, its later merchants cannot be paged
    // to, so the category filters are walked instead.
    if (pageCount(c, {}) < kMaxPages) {
        collect({});
        return out;
    }
    // Starts at 2, skipping category 0 and category 1, and each sub filter starts at 1, skipping
    // the all-entry.
    for (int i = 2; i < int(categories_.size()); ++i) {
        const auto& subs = categories_[size_t(i)].subs;
        if (subs.empty())
            collect({i, -1, -1});
        for (int s = 1; s < int(subs.size()); ++s)
            collect({i, s, -1});
    }
    // When the city has any area besides "全部", the pages of area 1 are added as well.
    if (c.areas.size() > 1)
        collect({-1, -1, 1});
    return out;
}

std::string siteRelative(const std::string& link, const std::string& www)
{
    size_t b = 0, e = link.size();
    while (b < e && static_cast<unsigned char>(link[b]) <= 0x20)
        ++b;
    while (e > b && static_cast<unsigned char>(link[e - 1]) <= 0x20)
        --e;
    std::string s = link.substr(b, e - b);
    // The www prefix is erased where it first occurs, not only at the start. Whatever still
    // contains "http" afterwards, such as another host or a nested link, yields an empty string.
    for (const std::string& prefix : {"http://" + www + "/", "https://" + www + "/"})
        if (const auto at = s.find(prefix); at != std::string::npos)
            s.erase(at, prefix.size());
    if (s.find("http") != std::string::npos)
        return "";
    return s;
}

} // namespace qu::test::site
