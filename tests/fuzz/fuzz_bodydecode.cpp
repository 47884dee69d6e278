// Decoding a fetched body by the charset its Content-Type names, for any header value
// and any bytes. Pieces: Content-Type, body.
#include "crawler/httpclient.h"
#include "fuzzinput.h"

using namespace qu;
using namespace qu::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const FuzzInput in(data, size);
    HttpResponse response;
    response.ok = true;
    response.status = 200;
    response.contentType = in.bytes(0);
    response.body = in.bytes(1);
    const QString text = decodeBody(response);
    if (!response.contentType.toLower().contains("charset"))
        QU_FUZZ_CHECK(text == QString::fromUtf8(response.body));
    return 0;
}
