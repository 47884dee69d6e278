#include "detailpage.h"

#include "util/pattern.h"
#include "util/textdecode.h"
#include "util/textutil.h"

namespace qu {

namespace {

// A page under this many characters is taken for a block, not a detail page.
constexpr int MinPageChars = 60;
const QString BlockedPageText = QStringLiteral("页面暂时无法访问");

struct CompiledForm {
    CompiledForm(const DetailPatternTexts& t, QString (*decoder)(const QString&))
        : name(t.name), address(t.address), phone(t.phone), decode(decoder)
    {
    }
    Pattern name;
    Pattern address;
    Pattern phone;
    QString (*decode)(const QString&);  // the form's escapes undone
};

const CompiledForm& pageForm()
{
    // Compiled once, shared by all threads.
    static const CompiledForm form(pageFormPatterns(), &decodeHtmlText);
    return form;
}

const CompiledForm& dataForm()
{
    static const CompiledForm form(dataFormPatterns(), &decodeJsonString);
    return form;
}

} // namespace

const DetailPatternTexts& pageFormPatterns()
{
    static const DetailPatternTexts texts{
        QStringLiteral("<h1 class=\"seller-name\">(.*?)</h1>"),
        QStringLiteral("<div class=\"item\"><span>地址：</span>.*?<span>(.*?)</span>"),
        QStringLiteral("<div class=\"item\"><span>电话：</span>.*?<span>(.*?)</span>"),
    };
    return texts;
}

const DetailPatternTexts& dataFormPatterns()
{
    // Each capture is one whole JSON string value: a "name" never runs into the next key
    // (the city's "name" comes first on many pages), and an "address" that is the last
    // key of its object stops at its own closing quote.
    static const DetailPatternTexts texts{
        QStringLiteral("\"name\":") + jsonStringCapture() + QStringLiteral(",\"avgScore\""),
        QStringLiteral("\"address\":") + jsonStringCapture(),
        QStringLiteral("\"phone\":") + jsonStringCapture(),
    };
    return texts;
}

ParsedMerchant parseDetailPage(const QString& body)
{
    const CompiledForm& form = body.contains(QStringLiteral("seller-name")) ? pageForm() : dataForm();
    ParsedMerchant m;
    m.name = form.decode(form.name.firstMatch(body).group1);
    m.address = form.decode(form.address.firstMatch(body).group1);
    m.phone = form.decode(form.phone.firstMatch(body).group1);
    return m;
}

std::optional<ParsedMerchant> parseMerchantJson(const QString& src)
{
    if (src.size() < 30)
        return std::nullopt;
    const CompiledForm& form = dataForm();
    const QString text = trimText(src);
    const auto group1 = [&text](const Pattern& p) {
        const FirstMatch m = p.firstMatch(text);
        return (m.matched && m.groupCount > 1) ? decodeJsonString(m.group1) : QString();
    };
    ParsedMerchant out;
    out.name = group1(form.name);
    out.address = group1(form.address);
    out.phone = group1(form.phone);
    return out;
}

bool isBlockedPage(const QString& body)
{
    return body.contains(BlockedPageText) || isShortPage(body);
}

bool isShortPage(const QString& body) { return body.size() < MinPageChars; }

} // namespace qu
