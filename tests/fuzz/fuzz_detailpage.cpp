// Extraction from a fetched detail page, both forms (page markup and embedded data), the
// embedded-data reader of the crawler browser's pages, the block test and the decoders of
// character references and JSON escapes, on any page text.
#include "fuzzinput.h"
#include "sites/crawledsite.h"
#include "util/textdecode.h"

using namespace qu;
using namespace qu::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const FuzzInput in(data, size);
    const QString body = in.text(0);
    // Values are decoded (character references, JSON escapes) and lone surrogates are
    // matched as U+FFFD: without any of these a value is a piece of the page.
    const bool exact = !hasLoneSurrogate(body) && !body.contains(QLatin1Char('&')) && !body.contains(QLatin1Char('\\'));

    const ParsedMerchant page = parseDetailPage(body);
    if (exact) {
        QU_FUZZ_CHECK(body.contains(page.name));
        QU_FUZZ_CHECK(body.contains(page.address));
        QU_FUZZ_CHECK(body.contains(page.phone));
    }
    isBlockedPage(body);
    const std::optional<ParsedMerchant> merchant = parseMerchantJson(body);
    QU_FUZZ_CHECK(merchant.has_value() == (body.size() >= 30));
    if (merchant && exact) {
        QU_FUZZ_CHECK(body.contains(merchant->name));
        QU_FUZZ_CHECK(body.contains(merchant->address));
        QU_FUZZ_CHECK(body.contains(merchant->phone));
    }

    // The decoders on any text: never longer than what they decode, and no lone
    // surrogate that the text did not already hold.
    for (const QString& decoded : {decodeJsonString(body), decodeHtmlText(body)}) {
        QU_FUZZ_CHECK(decoded.size() <= body.size());
        if (!hasLoneSurrogate(body))
            QU_FUZZ_CHECK(!hasLoneSurrogate(decoded));
    }
    return 0;
}
