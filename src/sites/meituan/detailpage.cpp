#include "detailpage.h"

#include "util/pattern.h"
#include "util/textutil.h"

namespace qu {

namespace {

// A page under this many characters is taken for a block, not a detail page.
constexpr int MinPageChars = 60;
const QString BlockedPageText = QStringLiteral("页面暂时无法访问");

struct CompiledForm {
    explicit CompiledForm(const DetailPatternTexts& t) : name(t.name), address(t.address), phone(t.phone) {}
    Pattern name;
    Pattern address;
    Pattern phone;
};

const CompiledForm& pageForm()
{
    static const CompiledForm form(pageFormPatterns());  // compiled once, shared by all threads
    return form;
}

const CompiledForm& dataForm()
{
    static const CompiledForm form(dataFormPatterns());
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
    static const DetailPatternTexts texts{
        QStringLiteral("\"name\":\"(.*?)\",\"avgScore\""),
        QStringLiteral("\"address\":\"(.*?)\","),
        QStringLiteral("\"phone\":\"(.*?)\""),
    };
    return texts;
}

ParsedMerchant parseDetailPage(const QString& body)
{
    const CompiledForm& form = body.contains(QStringLiteral("seller-name")) ? pageForm() : dataForm();
    ParsedMerchant m;
    m.name = form.name.firstMatch(body).group1;
    m.address = form.address.firstMatch(body).group1;
    m.phone = form.phone.firstMatch(body).group1;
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
        return (m.matched && m.groupCount > 1) ? m.group1 : QString();
    };
    ParsedMerchant out;
    out.name = group1(form.name);
    out.address = group1(form.address);
    out.phone = group1(form.phone);
    return out;
}

bool isBlockedPage(const QString& body)
{
    return body.contains(BlockedPageText) || body.size() < MinPageChars;
}

} // namespace qu
