#pragma once
// The merge-export tests' fixture: the administrator's tools' fixture signed in, a merge file in
// the test's folder read back line by line (every line must end in CR LF), and a client seeder.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/admin/admin_test.h"

namespace bv::testing {

// The bytes of a file, or "" when it cannot be read.
inline std::string FileBytes(const std::string& FileName) {
  std::ifstream File(FileName, std::ios::binary);
  std::ostringstream Text;
  Text << File.rdbuf();
  return Text.str();
}

// The fields of each line split at TAB.
inline std::vector<std::vector<std::string>> ReadMergeLines(const std::string& FileName) {
  const std::string All = FileBytes(FileName);
  std::vector<std::vector<std::string>> Lines;
  size_t Start = 0;
  while (Start < All.size()) {
    const size_t End = All.find("\r\n", Start);
    EXPECT_NE(End, std::string::npos) << "a line without CR LF";
    if (End == std::string::npos) break;
    const std::string Line = All.substr(Start, End - Start);
    EXPECT_EQ(Line.find_first_of("\r\n"), std::string::npos) << "a break inside a line";
    std::vector<std::string> Fields;
    size_t From = 0;
    for (size_t Tab; (Tab = Line.find('\t', From)) != std::string::npos; From = Tab + 1)
      Fields.push_back(Line.substr(From, Tab - From));
    Fields.push_back(Line.substr(From));
    Lines.push_back(Fields);
    Start = End + 2;
  }
  return Lines;
}

class TMergeTest : public TAdminTest {
 protected:
  void SetUp() override {
    SignIn("A");
    MergeFile = TempDirectory + "/merge.txt";
  }
  // A client row: person, code, names, address and the pledge fields.
  struct TClientSeed {
    int Person = 0;
    std::string Code = {}, First = {}, Mid = {}, Last = {};
    std::string Language = "E";
    std::string PledgeMethod = {}, PledgePeriod = {};
    double PledgeAmount = 0;
    std::string Status = "A";
    int Service = 1;
  };
  void Client(const TClientSeed& C) {
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    Query.Close();
    Query.SetSQLText(
        "insert into Clients (Person_ID, Client_ID, First_Name, Mid_Name, Last_Name, Address1, "
        "Address2, City, State, ZIP, Phone, Phone_Desc, Def_Rte, Def_Stop, Svcs_Used, Status, "
        "Language, DOB, Pledge_Method, Pledge_Period, Pledge_Amount) values (:P, :Code, :First, "
        ":Mid, :Last, :A1, '', 'Springfield', 'IL', '62701', '555-0100', 'H', 'R1', 3, :S, "
        ":Status, :Lang, '1940-05-06', :PM, :PP, :PA)");
    Query.ParamByName("P").SetAsInteger(C.Person);
    Query.ParamByName("Code").SetAsString(C.Code);
    Query.ParamByName("First").SetAsString(C.First);
    Query.ParamByName("Mid").SetAsString(C.Mid);
    Query.ParamByName("Last").SetAsString(C.Last);
    Query.ParamByName("A1").SetAsString(std::to_string(C.Person) + " Elm St");
    Query.ParamByName("S").SetAsInteger(C.Service);
    Query.ParamByName("Status").SetAsString(C.Status);
    Query.ParamByName("Lang").SetAsString(C.Language);
    Query.ParamByName("PM").SetAsString(C.PledgeMethod);
    Query.ParamByName("PP").SetAsString(C.PledgePeriod);
    Query.ParamByName("PA").SetAsCurrency(
        cairn::TCurrency::FromScaled(static_cast<int64_t>(C.PledgeAmount * 10000 + 0.5)));
    Query.ExecSQL();
  }
  std::string MergeFile;
};

}  // namespace bv::testing
