#pragma once
// The kept crawl (crawlkeeper.h) in the SQLite file of the store, dwz.db, in two tables
// of its own that older stores simply lack (made on first use; the store's tables are
// never touched):
//   resumeCrawl  one row: keyword, the two filter choices, the city in progress, the city
//                queue (a JSON array of code@name), the start time
//   resumePath   one row per gathered detail path: path (unique), city, keyword,
//                finished (0/1), in gathering order (seq)
// Like the store it opens the file for every call and closes it again, and it writes
// with synchronous = OFF as the store does: a killed process loses nothing that a call
// finished. Throws StoreError on failure. Main thread.
#include "session/crawlkeeper.h"

namespace qu {

class SqliteCrawlKeeper : public CrawlKeeper {
public:
    explicit SqliteCrawlKeeper(QString path);

    std::optional<KeptCrawl> load() override;
    void begin(const KeptCrawl& crawl) override;
    void update(const KeptChanges& changes) override;
    void discard() override;

private:
    QString path_;
};

} // namespace qu
