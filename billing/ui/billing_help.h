#pragma once
// The billing module's help. Its help file ("Harvond.hlp") is not part of this program: a
// workstation that has the billing help on a web page gives its address in the setting
// "Corvestra Help Address", which Help opens with the topic's context number appended
// ("...?context=430"); without one, Help says that there is none.

#include <cstdint>
#include <string>
#include <string_view>

namespace bv {

class TDataModule1;

inline constexpr std::string_view BillingHelpAddressSetting = "Corvestra Help Address";
inline constexpr std::string_view NoBillingHelpText =
    "The Corvestra help is not installed on this workstation.";

// Context 0: the contents.
void ShowBillingHelp(TDataModule1& Module, int32_t Context);

}  // namespace bv
