#pragma once
// The address captions and masks by the configuration's postal format ("USA", "CAN", "UK",
// "OTH"), as the locations and funding-source editors apply them. The masks are picture masks
// (app/ui/picture_mask.h); an empty one accepts anything.

#include <optional>
#include <string>
#include <string_view>

namespace bv {

struct TAddressFormat {
  std::string CityCaption;
  std::string PostalMask;
  std::string PhoneMask;
  bool UpperCaseState = false;
};

// Letter, digit, letter, a blank, digit, letter, digit; D, F, I, O, Q, U never, W and Z not
// first.
inline constexpr std::string_view CanadianPostalMask =
    "{A,B,C,E,G,H,J,K,L,M,N,P,R,S,T,V,X,Y}#{A,B,C,E,G,H,J,K,L,M,N,P,R,S,T,V,W,X,Y,Z} "
    "#{A,B,C,E,G,H,J,K,L,M,N,P,R,S,T,V,W,X,Y,Z}#";

// The locations editor: another format keeps "City/State/ZIP:" and no masks.
TAddressFormat LocationPostalFormat(std::string_view Format);
// The funding-source editor: another format leaves the controls as they are (no value).
std::optional<TAddressFormat> FundingPostalFormat(std::string_view Format);

}  // namespace bv
