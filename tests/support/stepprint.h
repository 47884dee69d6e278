#pragma once
// Crawl steps print as their code in test failure messages.
#include "crawler/steps.h"

#include <ostream>

namespace qu {
inline void PrintTo(Step s, std::ostream* os) { *os << "Step(" << stepCode(s) << ')'; }
} // namespace qu
