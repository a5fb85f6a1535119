#pragma once

// The UNIGO ONE lap-timer driver in one include: HTTP endpoints, .uni lap summary,
// file-name grammar and placeholder rule, mDNS discovery and UnigoDriver.

#include "unigo/http_opener.h"
#include "unigo/uni_records.h"
#include "unigo/unigo_driver.h"
#include "unigo/unigo_http.h"
#include "unigo/unigo_mdns.h"
#include "unigo/unigo_names.h"
#include "unigo/unigo_timings.h"
