#include "httpclient.h"

#include <QSet>
#include <QStringDecoder>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace qu {
namespace {

using Clock = std::chrono::steady_clock;

void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    const HttpRequest* request = nullptr;
    HttpResponse* response = nullptr;
    Clock::time_point lastActivity = Clock::now();
    bool connected = false;   // the stall clock runs only while a request is on the wire
    bool stalled = false;
    bool cancelled = false;
    bool tooLarge = false;
    QSet<QByteArray> setCookieNames;  // names of every Set-Cookie header of the chain
    QSet<QByteArray> deletedCookies;  // names whose last Set-Cookie deleted them
};

// Whether a Set-Cookie value ("name=value; attributes") deletes its cookie: Max-Age 0 or
// below, or an Expires date in the past.
bool deletesCookie(const QByteArray& setCookie)
{
    const QList<QByteArray> parts = setCookie.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray attr = parts.at(i).trimmed();
        const qsizetype eq = attr.indexOf('=');
        const QByteArray key = attr.left(eq).trimmed().toLower();
        const QByteArray value = eq < 0 ? QByteArray() : attr.mid(eq + 1).trimmed();
        if (key == "max-age") {
            bool ok = false;
            const qlonglong seconds = value.toLongLong(&ok);
            if (ok && seconds <= 0)
                return true;
        } else if (key == "expires") {
            const time_t when = curl_getdate(value.constData(), nullptr);
            if (when != -1 && when < time(nullptr))
                return true;
        }
    }
    return false;
}

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->lastActivity = Clock::now();
    if (t->response->body.size() + static_cast<qint64>(n) > t->request->maxBodyBytes) {
        t->tooLarge = true;
        return 0;  // ends the transfer with a write error
    }
    t->response->body.append(data, static_cast<qsizetype>(n));
    return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->lastActivity = Clock::now();
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(n)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new response of the chain (redirect hop, interim 1xx): start over.
        t->response->statusLine = line;
        t->response->contentType.clear();
    } else if (line.size() > 13 && line.left(13).toLower() == "content-type:") {
        t->response->contentType = line.mid(13).trimmed();
    } else if (line.size() > 11 && line.left(11).toLower() == "set-cookie:") {
        const QByteArray setCookie = line.mid(11).trimmed();
        const QByteArray name = setCookie.left(setCookie.indexOf('=')).trimmed();
        t->setCookieNames.insert(name);
        if (deletesCookie(setCookie))
            t->deletedCookies.insert(name);
        else
            t->deletedCookies.remove(name);
    }
    return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* t = static_cast<Transfer*>(user);
    if (t->request->cancel && t->request->cancel->load()) {
        t->cancelled = true;
        return 1;
    }
    if (t->connected && t->request->stallTimeoutMs > 0 &&
        Clock::now() - t->lastActivity > std::chrono::milliseconds(t->request->stallTimeoutMs)) {
        t->stalled = true;
        return 1;
    }
    return 0;
}

// Called once the connection (and any proxy tunnel) stands, before each request of
// the chain is sent.
int onConnected(void* user, char*, char*, int, int)
{
    auto* t = static_cast<Transfer*>(user);
    t->connected = true;
    t->lastActivity = Clock::now();
    return CURL_PREREQFUNC_OK;
}

QByteArray reasonPhrase(long status)
{
    switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return QByteArray();
    }
}

QString statusError(const HttpResponse& r)
{
    QByteArray line = r.statusLine;
    if (line.isEmpty())
        line = "HTTP/1.1 " + QByteArray::number(static_cast<qlonglong>(r.status));
    if (line.split(' ').size() < 3) {
        const QByteArray reason = reasonPhrase(r.status);
        if (!reason.isEmpty())
            line += ' ' + reason;
    }
    return QString::fromLatin1(line);
}

// One cookie of the call's store, from libcurl's Netscape cookie-file line: domain
// (with a leading "." when sub-domains match; "#HttpOnly_" before it for HttpOnly
// cookies), sub-domains flag, path, secure, expiry, name, value.
struct StoredCookie {
    QByteArray line;    // as libcurl wrote it
    QByteArray domain;  // lower case, without the leading "." or the HttpOnly mark
    QByteArray name;
    QByteArray value;
};

QList<StoredCookie> storedCookies(CURL* h)
{
    QList<StoredCookie> out;
    curl_slist* list = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_COOKIELIST, &list) != CURLE_OK || !list)
        return out;
    for (curl_slist* c = list; c; c = c->next) {
        const QByteArray line(c->data);
        const QList<QByteArray> f = line.split('\t');
        if (f.size() < 6)
            continue;
        QByteArray domain = f.at(0);
        if (domain.startsWith("#HttpOnly_"))
            domain = domain.mid(10);
        if (domain.startsWith('.'))
            domain = domain.mid(1);
        out.append({line, domain.toLower(), f.at(5), f.size() >= 7 ? f.at(6) : QByteArray()});
    }
    curl_slist_free_all(list);
    return out;
}

// Whether a cookie of `domain` belongs to one of the domains (the domain itself or a
// sub-domain of it). No domains given: every cookie belongs.
bool withinDomains(const QByteArray& domain, const QStringList& domains)
{
    if (domains.isEmpty())
        return true;
    for (const QString& d : domains) {
        const QByteArray want = d.trimmed().toLower().toUtf8();
        if (!want.isEmpty() && (domain == want || domain.endsWith('.' + want)))
            return true;
    }
    return false;
}

// Puts the request's cookies into the call's store: valid for each domain and its
// sub-domains, path "/", not only over TLS, ending with the session. libcurl never lets
// a single-label name (such as "localhost") cover sub-domains, so such a domain gets
// its cookies for the name itself only.
void storeRequestCookies(CURL* h, const HttpRequest& request)
{
    const auto clean = [](const QByteArray& text) {
        return !text.contains('\t') && !text.contains('\r') && !text.contains('\n') && !text.contains(';');
    };
    for (const QString& d : request.cookieDomains) {
        QByteArray domain = d.trimmed().toLower().toUtf8();
        if (domain.startsWith('.'))
            domain = domain.mid(1);
        if (domain.isEmpty() || !clean(domain))
            continue;
        for (const auto& [name, value] : request.cookies) {
            const QByteArray n = name.trimmed();
            if (n.isEmpty() || n.contains('=') || !clean(n) || !clean(value))
                continue;
            const QByteArray line = domain.contains('.') ? '.' + domain + "\tTRUE\t/\tFALSE\t0\t" + n + '\t' + value
                                                         : domain + "\tFALSE\t/\tFALSE\t0\t" + n + '\t' + value;
            curl_easy_setopt(h, CURLOPT_COOKIELIST, line.constData());
        }
    }
}

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

} // namespace

HttpResponse httpGet(const HttpRequest& request)
{
    globalInit();
    HttpResponse response;
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        response.error = QStringLiteral("Could not create an HTTP client");
        return response;
    }
    CURL* h = easy.get();
    Transfer t;
    t.request = &request;
    t.response = &response;

    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const QByteArray& line : request.headers)
        headers.reset(curl_slist_append(headers.release(), line.constData()));

    const QByteArray url = request.url.toUtf8();
    const QByteArray proxy = request.proxyHost.toUtf8();
    char errorText[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(request.maxRedirects));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeoutMs));
    if (request.totalTimeoutMs > 0)
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.totalTimeoutMs));
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray caFile = request.caFile.toLocal8Bit();
    if (!caFile.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, caFile.constData());
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");  // empty store of this call's own
    storeRequestCookies(h, request);
    const QList<StoredCookie> before = storedCookies(h);
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBodyBytes));
    // An empty proxy text turns proxies off, environment variables included.
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.constData());
    if (!proxy.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_PROXYPORT, static_cast<long>(request.proxyPort));
        curl_easy_setopt(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
        curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    }
    if (headers)
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, onConnected);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &t);

    const CURLcode rc = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);

    if (rc != CURLE_OK) {
        response.timedOut = t.stalled || rc == CURLE_OPERATION_TIMEDOUT;
        if (t.cancelled)
            response.error = QStringLiteral("Transfer aborted");
        else if (t.stalled)
            response.error = QStringLiteral("Read timed out: no data for %1 ms").arg(request.stallTimeoutMs);
        else if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
            response.error = QStringLiteral("Response body larger than %1 bytes").arg(request.maxBodyBytes);
        else
            response.error = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(rc));
        response.unusable = !t.cancelled && !t.stalled
                         && (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED || rc == CURLE_TOO_MANY_REDIRECTS);
        return response;
    }
    if (response.status >= 400) {
        response.error = statusError(response);
        return response;
    }

    // Cookies set along the way: every entry the transfer added or changed, and a
    // request cookie that an answer set again unchanged.
    QSet<QByteArray> beforeLines;
    for (const StoredCookie& c : before)
        beforeLines.insert(c.line);
    QList<StoredCookie> after = storedCookies(h);
    after.removeIf([&request](const StoredCookie& c) { return !withinDomains(c.domain, request.cookieDomains); });
    QSet<QByteArray> changedNames;
    for (const StoredCookie& c : after)
        if (!beforeLines.contains(c.line))
            changedNames.insert(c.name);
    // The jar: one value per name, a value set along the way winning; a name the chain
    // deleted is left out even where the store still holds a request cookie of that
    // name (libcurl keeps a host-only cookie and a domain cookie of one name apart).
    QList<const StoredCookie*> jar;
    for (const StoredCookie& c : after) {
        const bool changed = !beforeLines.contains(c.line);
        if (changed || (t.setCookieNames.contains(c.name) && !changedNames.contains(c.name)))
            response.cookies.append({c.name, c.value});
        if (t.deletedCookies.contains(c.name) && !changedNames.contains(c.name))
            continue;
        auto same = std::find_if(jar.begin(), jar.end(), [&c](const StoredCookie* j) { return j->name == c.name; });
        if (same == jar.end())
            jar.append(&c);
        else if (changed)
            *same = &c;
    }
    for (const StoredCookie* c : jar)
        response.cookieJar.append({c->name, c->value});
    response.cookiesSet = !t.setCookieNames.isEmpty();
    response.ok = true;
    return response;
}

QString decodeBody(const HttpResponse& response)
{
    // charset=... parameter of the Content-Type, quotes removed.
    QByteArray charset;
    for (const QByteArray& part : response.contentType.split(';')) {
        const QByteArray p = part.trimmed();
        if (p.size() > 8 && p.left(8).toLower() == "charset=") {
            charset = p.mid(8).trimmed();
            if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
                charset = charset.mid(1, charset.size() - 2);
        }
    }
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(response.body);
    }
    return QString::fromUtf8(response.body);
}

} // namespace qu
