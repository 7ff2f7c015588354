#pragma once
// The statements of the synchronisation of billing customers and items with the core tables,
// one per query of the billing data module (which makes the queries from them). Values reach
// them only as parameters.
//
// Names are joined from their parts that hold anything: a client "Smith, Jane" (or "Smith"
// alone), its contact "Jane Smith". A Bill-To individual's contact is the first and last name,
// else the last name, else "% " and the organisation, else "In Care Of"; its first address line
// is the organisation (then the second holds Address1 and Address2), else Address1. The
// engine stores an empty text as no value and drops trailing blanks, and cuts a text to its
// column's size.
//
// A billing item mirrors the core item whose Item_ID is its number read as an integer (a number
// that is no integer, such as the seeded "B" or "PO", reads as no value and matches nothing);
// its pledge twin has "P" and the same number. The item type follows the core meal code, blanks
// trimmed: "B" 1, "L" 2, "D" 3, "MF" 4, "SM" 5, anything else 6. An empty core price is 0.00.
//
// The engine holds two empty values equal: every join on a code or number says that the core's
// is not empty, or a customer without a number would take the name of a client without a code.

#include <string_view>

namespace bv::sync_sql {

#define BV_CLIENT_NAME(T)                               \
  "IF(" T ".First_Name IS NULL, " T ".Last_Name, IF(" T \
  ".Last_Name IS NULL, "                                \
  "" T ".First_Name, " T ".Last_Name + ', ' + " T ".First_Name))"
#define BV_CLIENT_CONTACT(T)                            \
  "IF(" T ".First_Name IS NULL, " T ".Last_Name, IF(" T \
  ".Last_Name IS NULL, "                                \
  "" T ".First_Name, " T ".First_Name + ' ' + " T ".Last_Name))"
#define BV_BILL_TO_CONTACT                                                   \
  "IF(I.First_Name IS NOT NULL, I.First_Name + ' ' + I.Last_Name, "          \
  "IF(I.Last_Name IS NOT NULL, I.Last_Name, IF(I.Organization IS NOT NULL, " \
  "'% ' + I.Organization, 'In Care Of')))"
#define BV_BILL_TO_LINE1 "IF(I.Organization IS NOT NULL, I.Organization, I.Address1)"
#define BV_BILL_TO_LINE2 "IF(I.Organization IS NOT NULL, I.Address1 + ' ' + I.Address2, I.Address2)"
#define BV_MEAL_TYPE                                                                    \
  "CASE WHEN TRIM(BOTH ' ' FROM I.Meal) = 'B' THEN 1 "                                  \
  "WHEN TRIM(BOTH ' ' FROM I.Meal) = 'L' THEN 2 WHEN TRIM(BOTH ' ' FROM I.Meal) = 'D' " \
  "THEN 3 WHEN TRIM(BOTH ' ' FROM I.Meal) = 'MF' THEN 4 "                               \
  "WHEN TRIM(BOTH ' ' FROM I.Meal) = 'SM' THEN 5 ELSE 6 END"
#define BV_CORE_PRICE "IFNULL(I.Billed_Amount, 0, I.Billed_Amount)"
#define BV_PLEDGE_DESCRIPTION "SUBSTRING(I.Meal_Item + ', Pledge' FROM 1 FOR 40)"
#define BV_PLEDGE_NO "'P' + CAST(I.Item_ID AS VARCHAR(20))"

// ---- Customers

inline constexpr std::string_view GetLastCustomerIDUsed =
    "SELECT MAX(CustomerID) AS LastCustomerID FROM Customer";

inline constexpr std::string_view UpdateCustomersFromClients =
    "UPDATE Customer SET CustomerName = " BV_CLIENT_NAME("C") ", AddressLine1 = C.Address1, "
    "AddressLine2 = C.Address2, City = C.City, StateProv = C.State, ZipCode = C.ZIP, "
    "Contact = " BV_CLIENT_CONTACT("C") ", Phone = C.Phone, EMail = C.EMail, "
    "ShipToName = " BV_CLIENT_CONTACT("C") ", ShipToAddressLine1 = C.Address1, "
    "ShipToAddressLine2 = C.Address2, ShipToCity = C.City, ShipToStateProv = C.State, "
    "ShipToZipCode = C.ZIP, CustomerType = 'C' "
    "FROM Customer INNER JOIN Clients C ON Customer.CustomerNo = C.Client_ID "
    "WHERE C.Client_ID IS NOT NULL";

// The Bill-To contacts by client code, in a memory table of the workstation's own with an index
// on the code, so that the customers join them by index (Relationships has none by person). The
// table is dropped before it is made, and by DropBillToContacts after the run.
#define BV_BILL_TO_TABLE "\"\\Memory\\BillToContacts\""
inline constexpr std::string_view UpdateBillToFromIndividuals =
    "DROP TABLE IF EXISTS " BV_BILL_TO_TABLE
    "; "
    "SELECT C.Client_ID, " BV_BILL_TO_CONTACT " AS Contact, " BV_BILL_TO_LINE1
    " AS AddressLine1, " BV_BILL_TO_LINE2
    " AS AddressLine2, I.City, I.State, I.ZIP, I.Phone1, "
    "I.Phone2, I.Email INTO " BV_BILL_TO_TABLE
    " "
    "FROM Relationships R INNER JOIN Individuals I ON I.Indiv_ID = R.Indiv_ID "
    "INNER JOIN Clients C ON C.Person_ID = R.Person_ID "
    "WHERE R.Relationship = 'Bill-To' AND C.Client_ID IS NOT NULL; "
    "CREATE INDEX Client_ID ON " BV_BILL_TO_TABLE
    " (Client_ID); "
    "UPDATE Customer SET Contact = B.Contact, AddressLine1 = B.AddressLine1, "
    "AddressLine2 = B.AddressLine2, City = B.City, StateProv = B.State, ZipCode = B.ZIP, "
    "Phone = B.Phone1, Fax = B.Phone2, EMail = B.Email "
    "FROM Customer INNER JOIN " BV_BILL_TO_TABLE " B ON Customer.CustomerNo = B.Client_ID";
inline constexpr std::string_view DropBillToContacts = "DROP TABLE IF EXISTS " BV_BILL_TO_TABLE;

// Clients, then funders: a number "PRI" or beginning with a digit is a client's.
inline constexpr std::string_view UpdateBlankCustomerType =
    "UPDATE Customer SET CustomerType = 'C' WHERE CustomerType IS NULL AND "
    "(CustomerNo = 'PRI' OR SUBSTRING(CustomerNo FROM 1 FOR 1) BETWEEN '0' AND '9'); "
    "UPDATE Customer SET CustomerType = 'F' WHERE CustomerType IS NULL";

inline constexpr std::string_view GetClientsNotCustomers =
    "SELECT C.Person_ID, C.Client_ID, " BV_CLIENT_NAME("C") " AS CustomerName, "
    BV_CLIENT_CONTACT("C") " AS Contact, C.Address1, C.Address2, C.City, C.State, C.ZIP, "
    "C.Phone, C.EMail "
    "FROM Clients C LEFT OUTER JOIN Customer B ON B.CustomerNo = C.Client_ID "
    "WHERE C.Client_ID IS NOT NULL AND B.CustomerID IS NULL ORDER BY C.Client_ID";

// Every Bill-To relationship of a client, by person.
inline constexpr std::string_view GetBillingContact =
    "SELECT R.Person_ID, " BV_BILL_TO_CONTACT " AS Contact, " BV_BILL_TO_LINE1
    " AS AddressLine1, " BV_BILL_TO_LINE2
    " AS AddressLine2, I.City, I.State, I.ZIP, "
    "I.Phone1, I.Phone2, I.Email "
    "FROM Relationships R INNER JOIN Individuals I ON I.Indiv_ID = R.Indiv_ID "
    "WHERE R.Relationship = 'Bill-To' ORDER BY R.Person_ID";

inline constexpr std::string_view InsertCustomer =
    "INSERT INTO Customer (CustomerID, CustomerNo, CustomerName, AddressLine1, AddressLine2, "
    "City, StateProv, ZipCode, Country, Contact, Phone, Fax, EMail, CurrencyID, NetDays, COD, "
    "Suspended, PrintStatement, AllowBackorders, ShipToName, ShipToAddressLine1, "
    "ShipToAddressLine2, ShipToCity, ShipToStateProv, ShipToZipCode, ShipToCountry, "
    "CustomerType) VALUES (:CustomerID, :CustomerNo, :CustomerName, :AddressLine1, "
    ":AddressLine2, :City, :StateProv, :ZipCode, :Country, :Contact, :Phone, :Fax, :EMail, "
    ":CurrencyID, :NetDays, :COD, :Suspended, :PrintStatement, :AllowBackorders, :ShipToName, "
    ":ShipToAddressLine1, :ShipToAddressLine2, :ShipToCity, :ShipToStateProv, :ShipToZipCode, "
    ":ShipToCountry, :CustomerType)";

inline constexpr std::string_view UpdateCustomersFromFunders =
    "UPDATE Customer SET CustomerName = F.Fund_Srce, AddressLine1 = F.Address1, "
    "AddressLine2 = F.Address2, City = F.City, StateProv = F.State, ZipCode = F.ZIP, "
    "Contact = F.Contact, Phone = F.Phone, Fax = F.Fax, EMail = F.EMail, CustomerType = 'F' "
    "FROM Customer INNER JOIN Fundsrcs F ON Customer.CustomerNo = F.Fund_CD "
    "WHERE F.Fund_CD IS NOT NULL; "
    "UPDATE Customer SET Contact = CustomerName "
    "WHERE Contact IS NULL AND CustomerName IS NOT NULL";

inline constexpr std::string_view GetFundersNotCustomers =
    "SELECT F.Fund_CD, F.Fund_Srce, IF(F.Contact IS NULL, F.Fund_Srce, F.Contact) AS Contact, "
    "F.Address1, F.Address2, F.City, F.State, F.ZIP, F.Phone, F.Fax, F.EMail "
    "FROM Fundsrcs F LEFT OUTER JOIN Customer B ON B.CustomerNo = F.Fund_CD "
    "WHERE F.Fund_CD IS NOT NULL AND B.CustomerID IS NULL ORDER BY F.Fund_CD";

// A number with a "." is a client's; a customer without one is a funder.
inline constexpr std::string_view UpdateClientType =
    "UPDATE Customer SET CustomerType = 'C' WHERE POS('.' IN CustomerNo) > 0; "
    "UPDATE Customer SET CustomerType = 'F' WHERE CustomerNo IS NULL";

// ---- Items

inline constexpr std::string_view UpdateItemFromItems =
    "UPDATE Item SET ItemDescription = I.Meal_Item, UnitPrice = " BV_CORE_PRICE
    ", ItemTypeID = " BV_MEAL_TYPE
    " "
    "FROM Item INNER JOIN Items I ON CAST(Item.ItemNo AS INTEGER) = I.Item_ID "
    "WHERE I.Item_ID IS NOT NULL AND (Item.ItemDescription <> I.Meal_Item OR "
    "IFNULL(Item.UnitPrice, 0, Item.UnitPrice) <> " BV_CORE_PRICE ")";

inline constexpr std::string_view UpdatePledgeItemFromItems =
    "UPDATE Item SET ItemDescription = " BV_PLEDGE_DESCRIPTION ", UnitPrice = " BV_CORE_PRICE
    ", ItemTypeID = " BV_MEAL_TYPE
    " "
    "FROM Item INNER JOIN Items I ON Item.ItemNo = " BV_PLEDGE_NO
    " "
    "WHERE I.Item_ID IS NOT NULL AND (Item.ItemDescription <> " BV_PLEDGE_DESCRIPTION
    " OR "
    "IFNULL(Item.UnitPrice, 0, Item.UnitPrice) <> " BV_CORE_PRICE ")";

inline constexpr std::string_view GetItemsNotItem =
    "SELECT I.Item_ID, I.Meal_Item AS ItemDescription, " BV_CORE_PRICE
    " AS UnitPrice, " BV_MEAL_TYPE
    " AS ItemTypeID "
    "FROM Items I LEFT OUTER JOIN Item B ON CAST(B.ItemNo AS INTEGER) = I.Item_ID "
    "WHERE I.Item_ID IS NOT NULL AND B.ItemID IS NULL ORDER BY I.Item_ID";

inline constexpr std::string_view GetItemsNotPledgeItem =
    "SELECT I.Item_ID, " BV_PLEDGE_DESCRIPTION " AS ItemDescription, " BV_CORE_PRICE
    " AS UnitPrice, " BV_MEAL_TYPE
    " AS ItemTypeID "
    "FROM Items I LEFT OUTER JOIN Item B ON B.ItemNo = " BV_PLEDGE_NO
    " "
    "WHERE I.Item_ID IS NOT NULL AND B.ItemID IS NULL ORDER BY I.Item_ID";

inline constexpr std::string_view InsertItem =
    "INSERT INTO Item (ItemID, ItemNo, ItemDescription, UnitPrice, ItemTypeID, Suspended) "
    "VALUES (:ItemID, :ItemNo, :ItemDescription, :UnitPrice, :ItemTypeID, :Suspended)";

#undef BV_CLIENT_NAME
#undef BV_CLIENT_CONTACT
#undef BV_BILL_TO_CONTACT
#undef BV_BILL_TO_LINE1
#undef BV_BILL_TO_LINE2
#undef BV_MEAL_TYPE
#undef BV_CORE_PRICE
#undef BV_PLEDGE_DESCRIPTION
#undef BV_PLEDGE_NO
#undef BV_BILL_TO_TABLE

}  // namespace bv::sync_sql
