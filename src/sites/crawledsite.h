#pragma once
// The site this program crawls. Code outside sites/ reaches the site's knowledge only
// through this header: its addresses and source tag (site.h), the page scripts the step
// machine injects (pagescripts.h) and the shape of its detail pages (detailpage.h).
//
// A second site is a folder beside meituan/ that provides the same names; point this
// header and QUILLON_SITE (top-level CMakeLists.txt) at it.
#include "sites/meituan/detailpage.h"
#include "sites/meituan/pagescripts.h"
#include "sites/meituan/site.h"
