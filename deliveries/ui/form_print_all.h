#pragma once
// The one-client report holder, never shown: read-only master/detail queries over everything
// recorded about the main window's current client (the client with race and service, service
// applications with their documents and conditions, funding with its rates, standing items,
// relationships, suspensions, history, assessments, counselling, notes, address overrides,
// household, diseases, diet, default route, and the configuration row), each behind the report
// pipeline a template names, and what the client receives on a date for the directions
// printout. A caller creates it for one print, hands Pipelines() to the report port with the
// template, prints and frees it; freeing it closes every query.

#include <QObject>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "schedules/delivery_report_items.h"

namespace cairn {
class TCairnQuery;
class TDataSource;
}  // namespace cairn

namespace bv {

class TDataModule1;
class TDBPipeline;
class TJITPipeline;
class TReportPipeline;

inline constexpr std::string_view PrintAllTemplate = "PrintAll2010.rtm";
inline constexpr std::string_view TransactionActiveText =
    "Stop! Email tech support your CodeSite log file.\r\nA transaction appears to be active where "
    "one should not be.";

// The field name of a visible-field line (label TAB name TAB tag): the text after the first TAB
// (the whole line without one) up to the next TAB, right-trimmed, in upper case.
std::string ExtractTabbedValue(std::string_view Line);
// The assessments' select: the four key columns, then each configured field of the setting's
// lines that the assessments table has (AssessmentFields, upper case) and that is none of the
// key columns, once, as a quoted identifier.
std::string HealthQuerySQL(const std::vector<std::string>& SettingLines,
                           const std::set<std::string>& AssessmentFields);

class TFormPrintAll : public QObject {
  Q_OBJECT
 public:
  // Opens the queries for the current client of the main data module's client table.
  TFormPrintAll(TDataModule1& Module, QObject* Parent = nullptr);
  ~TFormPrintAll() override;

  // Fills the items of the delivery (schedule type "S" or "E", weekday "SUN" .. "SAT"); a
  // request of that date on another service is pointed out.
  void GetItemsForDeliveryReport(int32_t PersonID, std::string_view ScheduleType,
                                 cairn::TDateTime Date, std::string_view Day, int32_t ServiceID);
  const std::vector<TItemRow>& QueryDeliveryDirectionsItems() const { return FItems; }
  void CloseItems() { FItems.clear(); }

  // Every pipeline of the form, for the report port.
  std::vector<TReportPipeline*> Pipelines() const;
  TReportPipeline* Pipeline(std::string_view Name) const;
  cairn::TCairnQuery& Query(std::string_view Name) const;
  // "O" opens, "C" closes, "R" refreshes every query; "P" prepares those not prepared, "U"
  // unprepares those that are.
  void SetAllDataSetsState(std::string_view Action);

  std::string TemplateFileName;
  std::string DeviceType = "Screen";

 private:
  struct TEntry;
  void Build();
  void OpenForPrint();
  void CheckTransaction();
  TEntry& Add(const char* QueryName, const char* PipelineName, std::string SQL, const char* Master);

  TDataModule1& FModule;
  std::vector<std::unique_ptr<TEntry>> FEntries;
  std::unique_ptr<TJITPipeline> FDirectionsItems;
  std::vector<TItemRow> FItems;
  int32_t FItemsServiceID = 0;
  std::string FItemsServiceDesc;
};

}  // namespace bv
