#pragma once
// The rules of the agency report options: the 13 built-in reports (client counts, demographics,
// transaction logs and summaries, disease rankings) and the agency's own templates, the labels
// of the dates, the built-in demographic texts a stored statement may replace, the transaction
// SQL with its orders and the client-disease SQL. Dates reach the SQL as parameters.

#include <string>
#include <string_view>
#include <vector>

#include "deliveries/delivery_report_rules.h"

namespace bv {

inline constexpr std::string_view AgencyUserReportPrefix = "USERREPORTAGENCY";
inline constexpr int AgencyBuiltIns = 13;
enum TAgencyReport {
  arClientCount = 0,
  arStartingDemographics = 1,
  arActiveDemographics = 2,
  arFirstTransaction = 3,
  arLastTransaction = 10,
  arDiseasesRanked = 11,
  arDiseasesAlphabetical = 12,
};
// The 13 built-ins in list order.
const std::vector<TDeliveryReportDef>& AgencyReportDefs();
std::string AgencyReportTemplate(int Index, std::string_view Entry, const std::string& Directory);

// The date labels of an entry: "All Active Client Demographics" asks for one date, the stop
// dates' day.
struct TAgencyDateLabels {
  const char* First;
  const char* Second;
  bool SecondShown;
};
TAgencyDateLabels AgencyDateLabels(int Index);

// The seven queries of the client count, in the order they are opened.
const std::vector<const char*>& AgencyClientCountQueries();

// The demographics: the stored statements that replace the built-in texts.
inline constexpr const char* NewClientDemographicsStatement = "NEW_CLIENT_DEMOGRAPHICS";
inline constexpr const char* ActiveClientDemographicsStatement = "ALL_ACTIVE_CLIENT_DEMOGRAPHICS";
std::vector<std::string> NewClientDemographicsLines();
std::vector<std::string> ActiveClientDemographicsLines();

// The transaction reports (3 to 10) over deliveries of dStart to dEnd; 7 to 10 with the county.
// Each delivered item is priced once: by the rate of the delivery's fund, service and item with
// the fixed method, the client's own before the agency-wide one.
std::string AgencyTransactionSQL(int Index);

// The client-disease reports (11, 12) for persons served by counseling (0), deliveries (1) or
// either (2, read from the in-memory table the ClientsWithService statement fills).
std::string ClientsWithServiceSQL();
std::string ClientDiseasesSQL(int Index, int ServiceIndex, bool PrimaryDiseaseOnly);
inline constexpr std::string_view PrimaryDiseaseText = "Primary Disease";
inline constexpr std::string_view AllDiseasesText = "All Diseases";

}  // namespace bv
