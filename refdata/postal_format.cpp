/*
 * Turns the configuration's postal format code into captions and input masks through a chain of
 * exact, case-sensitive comparisons. The two lookups share the mask constants but hold their own
 * captions, and they part on an unknown code: one answers a default, the other no value.
 */
#include "refdata/postal_format.h"

namespace bv {

namespace {

constexpr const char* USPostal = "#####[-####]";
constexpr const char* NorthAmericanPhone = "###-###-####[ x#][#][#][#][#]";
constexpr const char* UKPostal = "&[&][&][&][#][#][&][ #&&]";
constexpr const char* UKPhone = "{##### ######,#### ### ####,### #### ####}[x#][#][#][#][#]";

}  // namespace

TAddressFormat LocationPostalFormat(std::string_view Format) {
  if (Format == "USA") return {"City/State/ZIP:", USPostal, NorthAmericanPhone};
  if (Format == "CAN")
    return {"City/Prov/Postal:", std::string(CanadianPostalMask), NorthAmericanPhone};
  if (Format == "UK") return {"Town/ /Postcode:", UKPostal, UKPhone};
  if (Format == "OTH") return {"City/State/Postal:", "", ""};
  return {"City/State/ZIP:", "", ""};
}

std::optional<TAddressFormat> FundingPostalFormat(std::string_view Format) {
  if (Format == "USA") return TAddressFormat{"City/State/ZIP:", USPostal, NorthAmericanPhone, true};
  if (Format == "CAN")
    return TAddressFormat{"City/Prov/Postal:", std::string(CanadianPostalMask), NorthAmericanPhone,
                          true};
  if (Format == "UK") return TAddressFormat{"Town / Postcode:", UKPostal, UKPhone, false};
  // "OTH" is still a value, with empty masks that replace earlier ones, whereas an unknown code
  // answers nullopt and changes nothing.
  if (Format == "OTH") return TAddressFormat{"City/State/Zip:", "", "", false};
  return std::nullopt;
}

}  // namespace bv
