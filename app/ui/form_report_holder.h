#pragma once
// What the program start needs of the daily-run and report subsystem until it lands: the second
// and third data modules, the report holder and the delivery report options form, each created
// once for the whole run.

#include <QDialog>
#include <QObject>
#include <QWidget>

namespace bv {

class TDataModule2 : public QObject {
  Q_OBJECT
 public:
  explicit TDataModule2(QObject* Parent = nullptr);
};

class TDataModule3 : public QObject {
  Q_OBJECT
 public:
  explicit TDataModule3(QObject* Parent = nullptr);
};

class TFormReportHolder : public QWidget {
  Q_OBJECT
 public:
  explicit TFormReportHolder(QWidget* Parent = nullptr);
};

class TFormDeliveryReportChoice : public QDialog {
  Q_OBJECT
 public:
  explicit TFormDeliveryReportChoice(QWidget* Parent = nullptr);
};

}  // namespace bv
