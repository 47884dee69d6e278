#pragma once
// The program's one HTTP client (libcurl underneath; this header does not expose it).
// One call is one GET on a fresh easy handle: its own connection, its own cookie store,
// nothing reused between calls. Blocking; safe to call from any thread.
//
// Timing: the transfer fails when no byte arrives for `stallTimeoutMs` once the
// connection stands (the clock restarts on every received byte and on every new
// connection of a redirect chain; checked from libcurl's progress callback, which runs
// at least about once a second, so a stall is noticed within stallTimeoutMs + ~1 s).
// The connection itself is bounded by `connectTimeoutMs`, the whole call by
// `totalTimeoutMs` when it is not 0. `cancel`, when set, aborts a running transfer
// within about a second.
//
// Transport: TLS 1.2 or later with certificate and host verification; HTTP/1.1; only
// http and https, also for redirects. An environment proxy variable is never used:
// a request goes through `proxyHost` or goes direct.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <atomic>

namespace qu {

struct HttpRequest {
    QString url;
    // HTTP proxy; empty host: direct connection.
    QString proxyHost;
    int proxyPort = 0;
    // Extra request header lines, "Name: value". A "Cookie:" line here reaches the first
    // host only: libcurl drops it when a redirect moves to another host, port or scheme.
    QList<QByteArray> headers;
    // Cookies of the caller's session. They go, as a browser's would, with every request
    // of the redirect chain whose host is one of `cookieDomains` or a sub-domain of one
    // (any port, http and https alike), and with no request to any other host. Cookies
    // that answers set along the way join them for the rest of the chain.
    QList<QPair<QByteArray, QByteArray>> cookies;
    // Host names without port, e.g. "meituan.com". A name without a dot ("localhost")
    // covers only itself: libcurl never matches sub-domains of a single-label name.
    QStringList cookieDomains;
    int connectTimeoutMs = 10000;
    int stallTimeoutMs = 6000;
    int totalTimeoutMs = 0;       // 0: no limit on the whole call
    int maxRedirects = 10;
    qint64 maxBodyBytes = 16 * 1024 * 1024;
    const std::atomic<bool>* cancel = nullptr;
    // PEM file of an extra trust anchor; empty: the system's certificate store only.
    QString caFile;
};

struct HttpResponse {
    bool ok = false;
    // Why the call failed. For an error status (400 and above) it is the status line
    // as received, e.g. "HTTP/1.1 404 Not Found" (a missing reason phrase is filled
    // in for the common codes).
    QString error;
    // The call failed for lack of an answer in time: the connection, the stall limit or
    // the limit on the whole call.
    bool timedOut = false;
    long status = 0;
    QByteArray statusLine;        // of the final response, without CR LF
    QByteArray contentType;       // of the final response
    QByteArray body;
    // Cookies that answers set (the final one or a redirect on the way), in store order;
    // the request's own cookies only where an answer set them again. With cookieDomains
    // given, only cookies of hosts within those domains.
    QList<QPair<QByteArray, QByteArray>> cookies;
    // The call's cookie store after the transfer, one value per name (a value set along
    // the way wins over the request's): the request's cookies that the chain did not
    // delete, plus `cookies`. Limited to cookieDomains like `cookies`.
    QList<QPair<QByteArray, QByteArray>> cookieJar;
    // Some answer of the chain set or deleted a cookie.
    bool cookiesSet = false;
    // The failure comes from what the address serves, not from the moment: a body over
    // maxBodyBytes or more redirects than maxRedirects. Asking again gets the same.
    bool unusable = false;
};

HttpResponse httpGet(const HttpRequest& request);

// The body decoded by the charset the Content-Type declares; UTF-8 when it declares
// none or one this build cannot decode.
QString decodeBody(const HttpResponse& response);

} // namespace qu
