// The HTTPS directory, which tells a client where a PBX is served.
#pragma once

#include "standin/relay/ledger.h"

namespace quorin::standin {

void serve_directory(Ledger& ledger, Connection& connection, bool test_endpoint);

}  // namespace quorin::standin
