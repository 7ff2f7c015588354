// The fields the client tables add to the stored ones: the calculated fields of the current
// client (suspension today, frequency wording, the clear forms of the scrambled fields), the
// route descriptions looked up in the routes query, and the household members' name forms.
#include <string>

#include "app/data_module1.h"
#include "app/dataset_helpers.h"
#include "app/db_pipeline.h"
#include "app/scramble.h"
#include "app/text_routines.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

using namespace cairn;

namespace {

// Size is set only when it is above 0, so a caller passes 0 for a field type without a length, as
// the Boolean one does. The new field is returned so that callers can bind handlers or lookups to
// it.
template <class T>
T& AddField(TDataSet& DataSet, std::string_view Name, TFieldKind Kind, int32_t Size,
            std::string_view Label) {
  T* Field = DataSet.Fields().Add<T>(Name, Kind);
  if (Size > 0) Field->SetSize(Size);
  Field->SetDisplayLabel(Label);
  return *Field;
}

// A text field added to the stored ones, computed from the stored field Source (the scrambled
// form of a clear form, the route of a route description).
struct TAddedText {
  const char* Field;
  const char* Source;
  int32_t Size;
  const char* Label;
};
// Read twice: CreateClientFields makes one calculated field for each row, and
// TableClientsCalcFields fills it from Source. A row added here therefore needs no further code to
// be shown or edited.
constexpr TAddedText ClearForms[] = {
    {"SSN_Decrypted", "SOCIAL_SECURITY_NUMBER", 12, "SSN"},
    {"CC_Number_Decrypted", "CC_NUMBER", 20, "Card Number"},
    {"CC_Expiration_Decrypted", "CC_EXPIRATION", 5, "Expiration"},
    {"CC_Security_Decrypted", "CC_SECURITY", 4, "Security Code"},
    {"CC_Cardholder_Decrypted", "CC_CARDHOLDER", 30, "Cardholder"},
};

// Unlike the clear forms, these need no calculation code: the lookup binding in CreateClientFields
// finds each value. With MON_RTE holding 12, MonRouteDesc shows the Route_Desc of the QueryRoutes
// row whose Route_ID is 12.
constexpr TAddedText RouteLookups[] = {
    {"MonRouteDesc", "MON_RTE", 25, "Mon Rte Desc"},
    {"TueRouteDesc", "TUE_RTE", 25, "Tue Rte Desc"},
    {"WedRouteDesc", "WED_RTE", 25, "Wed Rte Desc"},
    {"ThuRouteDesc", "THU_RTE", 25, "Thu Rte Desc"},
    {"FriRouteDesc", "FRI_RTE", 25, "Fri Rte Desc"},
    {"SatRouteDesc", "SAT_RTE", 25, "Sat Rte Desc"},
    {"SunRouteDesc", "SUN_RTE", 25, "Sun Rte Desc"},
    {"DefRouteDesc", "DEF_RTE", 35, "Default Rte Desc"},
};

}  // namespace

std::string OngoingFrequencyDesc(std::string_view Frequency) {
  if (Frequency == "A") return "Every Wk";
  if (Frequency == "O") return "Odd Wks";
  if (Frequency == "E") return "Even Wks";
  return "Other";
}

// Only handlers are installed here; the fields themselves are made each time a table is about to
// open. Both tables must already be in FTables, since Table() throws for an unknown name.
void TDataModule1::CreateClientFields() {
  TCairnTable& Clients = Table("TableClients");
  Clients.SetBeforeOpen([this](TDataSet& D) {
    TableClientsBeforeOpen(D);
    auto& T = static_cast<TCairnTable&>(D);
    CreateStoredFields(T);
    AddField<TBooleanField>(T, "CalcSuspended", fkCalculated, 0, "Suspended Boolean");
    AddField<TStringField>(T, "CalcSuspendedText", fkCalculated, 25, "Suspended Text");
    AddField<TStringField>(T, "Ongoing_Frequency_Desc", fkCalculated, 50, "Ongoing Freq");
    for (const TAddedText& C : ClearForms) {
      auto& Field = AddField<TStringField>(T, C.Field, fkCalculated, C.Size, C.Label);
      const std::string Stored = C.Source;
      Field.SetOnChange([this, Stored](TField& Sender) {
        TDataSet& Data = *Sender.DataSet();
        // TableClientsCalcFields writes this same field while a row is calculated. Without this
        // return, showing a row would be taken for an entry, start an edit and rewrite the stored
        // column.
        if (Data.State() == dsCalcFields) return;
        // Edit() runs TableClientsBeforeEdit first, so the write right is checked and the old
        // values are noted before the stored column changes.
        if (Data.State() != dsEdit && Data.State() != dsInsert) Data.Edit();
        SensitiveFields().SetClearText(Data, Stored, Sender.AsString());
      });
    }
    TCairnQuery& Routes = Query("QueryRoutes");
    for (const TAddedText& L : RouteLookups) {
      auto& Field = AddField<TStringField>(T, L.Field, fkLookup, L.Size, L.Label);
      Field.SetKeyFields(L.Source);
      Field.SetLookupDataSet(&Routes);
      Field.SetLookupKeyFields("Route_ID");
      Field.SetLookupResultField("Route_Desc");
    }
    // The lookup fields read from this query, so it has to be open before the clients are; one
    // already open is left as it is.
    if (!Routes.Active()) OpenQuery(Routes);
  });
  Clients.SetOnCalcFields([this](TDataSet& D) { TableClientsCalcFields(D); });
  Clients.SetBeforeInsert([this](TDataSet& D) { TableClientsBeforeInsert(D); });
  Clients.SetAfterInsert([this](TDataSet& D) { ShowIdentityEditorForState(D); });
  Clients.SetBeforeEdit([this](TDataSet& D) { TableClientsBeforeEdit(D); });
  Clients.SetAfterEdit([this](TDataSet& D) { TableClientsAfterEdit(D); });
  Clients.SetBeforeCancel([this](TDataSet& D) { TableClientsBeforeCancel(D); });
  Clients.SetAfterCancel([this](TDataSet& D) { TableClientsAfterCancel(D); });
  Clients.SetAfterScroll([this](TDataSet& D) { TableClientsAfterScroll(D); });
  Clients.SetBeforePost([this](TDataSet& D) { TableClientsBeforePost(D); });
  Clients.SetAfterPost([this](TDataSet& D) { TableClientsAfterPost(D); });
  Clients.SetBeforeScroll([this](TDataSet& D) { TableClientsBeforeScroll(D); });

  TCairnTable& Members = Table("TableHouseholdMembers");
  Members.SetBeforeOpen([](TDataSet& D) {
    CreateStoredFields(static_cast<TCairnTable&>(D));
    AddField<TStringField>(D, "LastFirst", fkCalculated, 42, "");
    AddField<TStringField>(D, "FullName", fkCalculated, 57, "");
  });
  Members.SetOnCalcFields([](TDataSet& D) {
    // Trailing spaces go before joining: last name "Lee  ", first name "Ann" and middle name "M"
    // give "Lee, Ann" and "Ann M Lee".
    const auto Text = [&D](const char* Name) {
      return TrimTrailingSpaces(D.FieldByName(Name)->AsString());
    };
    D.FieldByName("LastFirst")->SetAsString(Text("LAST_NAME") + ", " + Text("FIRST_NAME"));
    D.FieldByName("FullName")
        ->SetAsString(Text("FIRST_NAME") + " " + Text("MID_NAME") + " " + Text("LAST_NAME"));
  });
}

void TDataModule1::TableClientsCalcFields(TDataSet& Clients) {
  // Over the Internet every row read would cost a round trip more.
  if (cConnectionMethod == "Internet") return;
  bool Suspended = false;
  if (Clients.FieldByName("STATUS")->AsString() == "A") {
    TCairnQuery& Filter = Query("QuerySuspendsFilter");
    // The query is shared, so it is closed first for the new Person_ID to take effect, and closed
    // again after the test so that no earlier client's rows stay open.
    Filter.Close();
    Filter.ParamByName("Person_ID").SetValue(Clients.FieldByName("PERSON_ID")->Value());
    Filter.Open();
    // A row counts from its stop date up to the day before its resume date: stopped on the 10th
    // and resumed on the 15th, the client is suspended on the 14th and not on the 15th.
    Suspended = !Filter.IsEmpty();
    Filter.Close();
  }
  Clients.FieldByName("CalcSuspended")->SetAsBoolean(Suspended);
  Clients.FieldByName("CalcSuspendedText")->SetAsString(Suspended ? "Suspended" : "");
  Clients.FieldByName("Ongoing_Frequency_Desc")
      ->SetAsString(OngoingFrequencyDesc(Clients.FieldByName("ONGOING_FREQUENCY")->AsString()));
  for (const TAddedText& C : ClearForms) {
    std::string Clear;
    // Caught for each field apart, so one unreadable value does not keep the remaining ones from
    // being shown.
    try {
      Clear = SensitiveFields().ClearText(Clients, C.Source);
    } catch (const EConvertError&) {
      // Written under another installation key: shown as a workstation without the key does.
      Clear = MaskedValueText;
    }
    Clients.FieldByName(C.Field)->SetAsString(Clear);
  }
}

// Built at the first call. The member is assigned only after TakeNewKeyWhenNone returns, so if
// that throws, the next call starts afresh.
TSensitiveFields& TDataModule1::SensitiveFields() {
  if (!FSensitiveFields) {
    auto Fields = std::make_unique<TSensitiveFields>(*this);
    Fields->TakeNewKeyWhenNone();
    FSensitiveFields = std::move(Fields);
  }
  return *FSensitiveFields;
}

// Needs the two data sources, so CreateDatasets calls it after making them.
void TDataModule1::CreatePipelines() {
  auto Notes = std::make_unique<TDBPipeline>("ppDBPipelineNotes", DataSource("DataSourceNotes"));
  // The screening form prints the current screening only.
  auto Napis = std::make_unique<TDBPipeline>("DBPipelineNSIADLIADL", DataSource("DataSourceNAPIS"));
  Napis->SetRangeBegin(rbCurrentRecord);
  Napis->SetRangeEnd(reCurrentRecord);
  // std::move is only a cast, so Name() still reads a live object whichever argument is evaluated
  // first.
  FPipelines.emplace(Notes->Name(), std::move(Notes));
  FPipelines.emplace(Napis->Name(), std::move(Napis));
  FReportPipelines = std::make_unique<TPipelineRegistry>();
  for (const auto& [Name, Pipeline] : FPipelines) FReportPipelines->Register(*Pipeline);
}

TDBPipeline& TDataModule1::Pipeline(std::string_view Name) const {
  auto It = FPipelines.find(std::string(Name));
  if (It == FPipelines.end()) throw Exception("No pipeline " + std::string(Name));
  return *It->second;
}

}  // namespace bv
