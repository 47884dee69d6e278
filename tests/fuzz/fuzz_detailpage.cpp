// Extraction from a fetched detail page, both forms (page markup and embedded data), the
// embedded-data reader of the crawler browser's pages and the block test, on any page text.
#include "fuzzinput.h"
#include "sites/crawledsite.h"

using namespace qu;
using namespace qu::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const FuzzInput in(data, size);
    const QString body = in.text(0);
    // Lone surrogates are matched as U+FFFD, so only then may a value differ from the page.
    const bool exact = !hasLoneSurrogate(body);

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
    return 0;
}
