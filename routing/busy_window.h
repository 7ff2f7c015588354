#pragma once
// The notice window as the busy window of an outside service's calls: shown modally from the
// start of each exchange to its end, with the title, the call's step and the seconds waited out
// of the time-out; its Cancel ends the exchange at once (cairn::EAbort), before anything of the
// reply is used.

#include <string>

#include "routing/http_exchange.h"

namespace bv {

class TDataModule1;

// Empty when the program shows no notice window (tests without one, benchmarks): the exchange
// then takes no user input while it waits.
THttpBusyCallback NoticeBusyWindow(const TDataModule1& Module, std::string Title);

}  // namespace bv
