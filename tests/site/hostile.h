#pragma once
// Hostile detail answers of the local site: pages no well-behaved site sends, but a broken
// server, a misconfigured cache or a tarpit does. The server (testsite.cpp) offers every
// detail request to HostileDetails::serve() first; tests switch them through TestSite.
//
//   Huge          200, chunked (no length): the merchant's page padded to 100 MiB
//   Trickle       200, the merchant's page one byte every 2 s (about an hour in all)
//   BadUtf8       the page (charset=utf-8) with invalid UTF-8 in the name: a stray 0xFF,
//                 a lead byte without its continuation, a cut 3-byte sequence, an
//                 overlong "/" and an encoded surrogate
//   BadUtf16      the page in UTF-16LE (charset=utf-16le) with a lone high and a lone low
//                 surrogate in the name and an odd byte at the end
//   RedirectLoop  302 to the same page with "?loop=1", which sends back again, forever
//   NameControls  a name with U+FFFF and NUL in it (raw bytes in the page)
//
// The bad pieces go in after the name's first character and before its last one, so the
// name's own characters are all still there around them.
#include "sitedata.h"
#include "testsite.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace qu::test::site {

constexpr long long kHugeBytes = 100LL * 1024 * 1024;
constexpr int kTrickleMs = 2000;

class HostileDetails {
public:
    void set(HostileDetail kind, const std::string& path, int times);
    void clear();
    HostileAnswers answers() const;
    void stop();  // running answers end at their next byte

    // Answers the request when a hostile answer is set for the path (or for every detail
    // page) and returns true. `page` renders a merchant's ordinary detail page (UTF-8).
    bool serve(const std::string& path, const Merchant* m, const httplib::Request& req, httplib::Response& res,
               const std::function<std::string(const Merchant&)>& page);

private:
    using Clock = std::chrono::steady_clock;
    HostileDetail take(const std::string& path);  // the kind for this answer, counting down its times
    void begin();
    void end(Clock::time_point started, long long bytes);
    bool pause(int ms);

    mutable std::mutex mu_;
    std::condition_variable wake_;
    bool stopping_ = false;
    struct Setting {
        HostileDetail kind = HostileDetail::None;
        int times = -1;  // answers left; -1: until changed
    };
    std::map<std::string, Setting> kinds_;  // "" = every detail page
    HostileAnswers stats_;
};

// The UTF-8 page of the merchant with the name's bad pieces in place (BadUtf8 and
// NameControls; any other kind: the ordinary page).
std::string hostileUtf8Page(HostileDetail kind, const Merchant& m,
                            const std::function<std::string(const Merchant&)>& page);

// The BadUtf16 body: the page as UTF-16LE with lone surrogates in the name, odd length.
std::string hostileUtf16Page(const Merchant& m, const std::function<std::string(const Merchant&)>& page);

} // namespace qu::test::site
